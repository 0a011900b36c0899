// Conversions between the W functions' UTF-16 text and the locale charset,
// through the exported KxWChar2Char / KxChar2WChar and their length query.
#include "os/wide_text.h"

#include <kxcommon/str.h>

#include <cerrno>

namespace kx::os {

uint32_t narrow(const KX_WCHAR* text, std::string& out) {
    if (text == nullptr) return EINVAL;
    int32_t count = 0;
    if (uint32_t rc = KxWChar2Char(text, nullptr, &count)) return rc;
    std::string buf(static_cast<size_t>(count), '\0');
    if (uint32_t rc = KxWChar2Char(text, buf.data(), &count)) return rc;
    buf.resize(static_cast<size_t>(count) - 1);  // the count includes the terminator
    out = std::move(buf);
    return 0;
}

uint32_t widen(const char* text, std::u16string& out) {
    if (text == nullptr) return EINVAL;
    int32_t count = 0;
    if (uint32_t rc = KxChar2WChar(text, nullptr, &count)) return rc;
    std::u16string buf(static_cast<size_t>(count), u'\0');
    if (uint32_t rc = KxChar2WChar(text, buf.data(), &count)) return rc;
    buf.resize(static_cast<size_t>(count) - 1);
    out = std::move(buf);
    return 0;
}

}  // namespace kx::os
