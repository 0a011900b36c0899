// Glob matching on fuzzed pattern and text: byte 0 chooses noCase, the rest
// is split at its first 0xFF into pattern and text. Counted and terminated
// forms must agree.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const int noCase = data[0] & 1;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t cut = rest.find('\xFF');
    const std::string pattern = rest.substr(0, cut);
    const std::string text = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    const uint32_t counted = KxStrMatchLen(pattern.data(), static_cast<int32_t>(pattern.size()), text.data(),
                                           static_cast<int32_t>(text.size()), noCase);
    if (pattern.find('\0') == std::string::npos && text.find('\0') == std::string::npos &&
        KxStrMatch(pattern.c_str(), text.c_str(), noCase) != counted)
        std::abort();
    // A text always matches itself once every special character is escaped.
    std::string escaped;
    for (char c : text) {
        escaped += '\\';
        escaped += c;
    }
    if (KxStrMatchLen(escaped.data(), static_cast<int32_t>(escaped.size()), text.data(),
                      static_cast<int32_t>(text.size()), noCase) != 1)
        std::abort();
    return 0;
}
