// SM2 ciphertext DER. What decodes has 96 + C2 bytes, the same C1 in both
// layouts and C2 and C3 swapped between them, and encodes to DER that
// decodes to the same raw form; any input above 96 bytes, taken as a raw
// ciphertext, encodes and decodes back to itself.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> run(uint32_t (*f)(const uint8_t*, uint32_t, uint32_t, uint8_t*, uint32_t*),
                         const std::vector<uint8_t>& in, uint32_t layout, uint32_t& rc) {
    uint32_t len = 0;
    rc = f(in.data(), static_cast<uint32_t>(in.size()), layout, nullptr, &len);
    if (rc != KX_OK) return {};
    std::vector<uint8_t> out(len);
    if (f(in.data(), static_cast<uint32_t>(in.size()), layout, out.data(), &len) != KX_OK ||
        len != out.size())
        std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 14) return 0;
    const std::vector<uint8_t> in(data, data + size);
    uint32_t rc = 0, rc2 = 0;
    const std::vector<uint8_t> a = run(KxDerDecodeSm2Cipher, in, KX_SM2_C1C3C2, rc);
    const std::vector<uint8_t> b = run(KxDerDecodeSm2Cipher, in, KX_SM2_C1C2C3, rc2);
    if (rc != rc2) std::abort();
    if (rc == KX_OK) {
        if (a.size() <= 96 || a.size() != b.size()) std::abort();
        const size_t c2 = a.size() - 96;
        if (std::memcmp(a.data(), b.data(), 64) != 0 ||
            std::memcmp(a.data() + 64, b.data() + 64 + c2, 32) != 0 ||
            std::memcmp(a.data() + 96, b.data() + 64, c2) != 0)
            std::abort();
        const std::vector<uint8_t> der = run(KxDerEncodeSm2Cipher, a, KX_SM2_C1C3C2, rc);
        if (rc != KX_OK || run(KxDerDecodeSm2Cipher, der, KX_SM2_C1C3C2, rc) != a) std::abort();
    } else if (rc != KX_ERR_INVALID_DATA) {
        std::abort();
    }
    if (size > 96) {
        for (uint32_t layout : {KX_SM2_C1C3C2, KX_SM2_C1C2C3}) {
            const std::vector<uint8_t> der = run(KxDerEncodeSm2Cipher, in, layout, rc);
            if (rc != KX_OK || run(KxDerDecodeSm2Cipher, der, layout, rc) != in) std::abort();
        }
    }
    return 0;
}
