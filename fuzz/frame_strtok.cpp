// The tokeniser: byte 0 gives the number of delimiter bytes that follow;
// the rest is the text. Tokens are non-empty, free of delimiters, and appear
// in order in the text.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const size_t k = data[0] % 8 < size - 1 ? data[0] % 8 : size - 1;
    const std::string delims(reinterpret_cast<const char*>(data + 1), k);
    std::string text(reinterpret_cast<const char*>(data + 1 + k), size - 1 - k);
    const std::string original = text;
    const std::string dset = delims.c_str();  // the delimiter set ends at a NUL

    char* ctx = nullptr;
    size_t pos = 0;
    for (char* t = KxStrTok(text.data(), delims.c_str(), &ctx); t != nullptr;
         t = KxStrTok(nullptr, delims.c_str(), &ctx)) {
        const size_t len = std::strlen(t);
        const size_t at = static_cast<size_t>(t - text.data());
        if (len == 0 || at < pos || at + len > text.size()) std::abort();
        if (std::strpbrk(t, dset.c_str()) != nullptr && !dset.empty()) std::abort();
        if (original.compare(at, len, t) != 0) std::abort();
        pos = at + len;
    }
    return 0;
}
