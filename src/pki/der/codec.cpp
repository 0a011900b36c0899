// The DER element codec shared by the flat layer and the tree.
#include "pki/der/codec.h"

namespace kx::der {

uint32_t read_header(const uint8_t* data, size_t avail, unsigned maxLenBytes, Header& h) noexcept {
    size_t pos = 0;
    if (avail < 2) return KX_ERR_INVALID_DATA;
    const uint8_t first = data[pos++];
    uint16_t tag = first;
    if ((first & Tag::kHighNumber) == Tag::kHighNumber) {
        // High tag number: the 16-bit form holds exactly one further byte.
        const uint8_t second = data[pos++];
        if ((second & 0x80) != 0) return KX_ERR_INVALID_DATA;
        tag = static_cast<uint16_t>(first << 8 | second);
        if (pos >= avail) return KX_ERR_INVALID_DATA;
    }
    const uint8_t lb = data[pos++];
    uint32_t len = lb;
    if (lb & 0x80) {
        const unsigned n = lb & 0x7Fu;
        if (n == 0 || n > maxLenBytes) return KX_ERR_INVALID_DATA;
        if (avail - pos < n) return KX_ERR_INVALID_DATA;
        len = 0;
        for (unsigned i = 0; i < n; ++i) len = len << 8 | data[pos++];
    }
    if (avail - pos < len) return KX_ERR_INVALID_DATA;
    h.tag = tag;
    h.contentLen = len;
    h.headerLen = static_cast<uint32_t>(pos);
    h.constructed = (first & Tag::kConstructed) != 0;
    return KX_OK;
}

bool tag_is_valid(uint32_t tag) noexcept {
    if (tag < 0x100) return (tag & Tag::kHighNumber) != Tag::kHighNumber;
    if (tag > 0xFFFF) return false;
    return ((tag >> 8) & Tag::kHighNumber) == Tag::kHighNumber && (tag & 0x80) == 0;
}

size_t write_header(uint8_t* out, uint16_t tag, uint32_t len) noexcept {
    size_t pos = 0;
    if (tag >= 0x100) out[pos++] = static_cast<uint8_t>(tag >> 8);
    out[pos++] = static_cast<uint8_t>(tag);
    const unsigned n = length_size(len) - 1;
    if (n == 0) {
        out[pos++] = static_cast<uint8_t>(len);
        return pos;
    }
    out[pos++] = static_cast<uint8_t>(0x80 | n);
    for (unsigned i = n; i > 0; --i) out[pos++] = static_cast<uint8_t>(len >> (8 * (i - 1)));
    return pos;
}

IntegerForm integer_form(const uint8_t* value, uint32_t len) noexcept {
    uint32_t skip = 0;
    while (len - skip > 1 && value[skip] == 0) ++skip;
    const uint8_t* digits = value + skip;
    return {digits, len - skip, (digits[0] & 0x80) != 0};
}

}  // namespace kx::der
