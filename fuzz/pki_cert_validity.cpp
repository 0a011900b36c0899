// KxCertParseValidity on untrusted Validity elements: only the documented
// codes, texts that are terminated and as long as reported, and the same
// text for a time whether it is asked for alone or with the other.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Longest text: a century, 31 content bytes, seconds and three fraction digits.
constexpr size_t kMaxText = 2 + 31 + 2 + 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 12) return 0;
    const auto len = static_cast<uint32_t>(size);
    char before[64], after[64], alone[64];
    uint32_t beforeLen = sizeof before, afterLen = sizeof after;
    const uint32_t rc = KxCertParseValidity(data, len, before, &beforeLen, after, &afterLen);
    check(rc == KX_OK || rc == KX_ERR_INVALID_DATA);
    if (rc != KX_OK) return 0;
    for (const auto& [text, n] : {std::pair{before, beforeLen}, {after, afterLen}})
        check(n >= 1 && n <= kMaxText + 1 && std::strlen(text) + 1 == n);
    uint32_t aloneLen = sizeof alone;
    check(KxCertParseValidity(data, len, alone, &aloneLen, nullptr, nullptr) == KX_OK &&
          std::strcmp(alone, before) == 0);
    aloneLen = sizeof alone;
    check(KxCertParseValidity(data, len, nullptr, nullptr, alone, &aloneLen) == KX_OK &&
          std::strcmp(alone, after) == 0);
    return 0;
}
