// Padding removal on arbitrary blocks (byte 0 picks the type, byte 1 the
// block length), and padding followed by removal.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    static const uint32_t kTypes[] = {KX_PAD_ZERO,  KX_PAD_PKCS1_TYPE1, KX_PAD_PKCS1_TYPE2,
                                      KX_PAD_PKCS5, KX_PAD_TYPE9,       KX_PAD_ISO9797_M2};
    const uint32_t type = kTypes[data[0] % 6];
    const uint32_t b = data[1] + 1u;
    const uint8_t* body = data + 2;
    const auto n = static_cast<uint32_t>(size - 2);

    std::vector<uint8_t> out(n + 1);
    uint32_t len = n;
    if (KxPaddingRemove(body, n, type, b, out.data(), &len) == KX_OK && len > n) std::abort();

    uint32_t padded = 0;
    if (KxPadding(body, n, type, b, nullptr, &padded) != KX_OK) return 0;
    std::vector<uint8_t> p(padded);
    if (KxPadding(body, n, type, b, p.data(), &padded) != KX_OK || padded != p.size()) std::abort();
    std::vector<uint8_t> back(padded);
    len = padded;
    const uint32_t rc = KxPaddingRemove(p.data(), padded, type, b, back.data(), &len);
    // Zero padding loses leading zeros of the data, ISO 9797 a final 80 00..
    // of aligned data, and PKCS#5 with b = 256 pads with byte 0: the others
    // must give the data back.
    const bool exact =
        type != KX_PAD_ZERO && type != KX_PAD_ISO9797_M2 && !(type == KX_PAD_PKCS5 && b == 256);
    if (exact && (rc != KX_OK || len != n || std::memcmp(back.data(), body, n) != 0)) std::abort();
    return 0;
}
