// OBJECT IDENTIFIER content -> dotted decimal text (the other way is
// constexpr, in the header).
#include "pki/oid.h"

#include <charconv>

namespace kx::oid {

uint32_t to_text(const uint8_t* content, size_t len, std::string& text) {
    if (len == 0 || (content[len - 1] & 0x80) != 0) return KX_ERR_INVALID_DATA;
    text.clear();
    uint64_t arc = 0;
    bool start = true;
    bool firstArc = true;
    char digits[24];
    for (size_t i = 0; i < len; ++i) {
        const uint8_t b = content[i];
        if (start && b == 0x80) return KX_ERR_INVALID_DATA;  // not the shortest form
        if ((arc >> 57) != 0) return KX_ERR_INVALID_DATA;    // beyond 64 bits
        arc = arc << 7 | (b & 0x7F);
        start = (b & 0x80) == 0;
        if (!start) continue;
        if (firstArc) {
            // The first subidentifier carries two arcs: 40 * first + second.
            const uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
            text += static_cast<char>('0' + top);
            text += '.';
            arc -= top * 40;
            firstArc = false;
        } else {
            text += '.';
        }
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, arc);
        text.append(digits, end);
        arc = 0;
    }
    return KX_OK;
}

}  // namespace kx::oid
