// Base64: decoding arbitrary text stays within its bound; encoding then
// decoding gives the input back.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const auto n = static_cast<int32_t>(size);
    // Exactly the documented bound, so ASan sees any write beyond it.
    std::vector<uint8_t> out((size + 3) / 4 * 3 + 1);
    const uint32_t got = KxBase64Decode(reinterpret_cast<const char*>(data), n, out.data());
    if (got >= out.size() || out[got] != 0) std::abort();

    std::vector<char> text((size + 2) / 3 * 4 + 1);
    const uint32_t chars = KxBase64Encode(data, n, text.data(), static_cast<uint32_t>(text.size()));
    if (size == 0) return 0;
    if (chars != text.size() - 1) std::abort();
    std::vector<uint8_t> back(chars / 4 * 3 + 1);
    const uint32_t m = KxBase64Decode(text.data(), static_cast<int32_t>(chars), back.data());
    if (m != size || std::memcmp(back.data(), data, size) != 0) std::abort();
    return 0;
}
