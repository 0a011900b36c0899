// Base58 encoding of arbitrary bytes: the text fits the documented bound,
// uses the alphabet, and starts with one '1' per leading zero byte.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 2048) return 0;
    size_t zeros = 0;
    while (zeros < size && data[zeros] == 0) ++zeros;
    const size_t bound = zeros + (size - zeros) * 138 / 100 + 2;
    std::vector<char> out(bound);
    uint32_t len = static_cast<uint32_t>(bound - 1);
    if (KxBase58Encode(data, static_cast<uint32_t>(size), out.data(), &len) != KX_ERR_BUFFER_TOO_SMALL)
        std::abort();
    len = static_cast<uint32_t>(bound);
    if (KxBase58Encode(data, static_cast<uint32_t>(size), out.data(), &len) != KX_OK) std::abort();
    if (len == 0 || len > bound || out[len - 1] != 0 || std::strlen(out.data()) != len - 1) std::abort();
    static const char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    for (size_t i = 0; i + 1 < len; ++i)
        if (std::strchr(kAlphabet, out[i]) == nullptr || (i < zeros && out[i] != '1')) std::abort();
    if (len - 1 > zeros && out[zeros] == '1') std::abort();  // the number itself has no leading zero
    return 0;
}
