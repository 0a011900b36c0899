// OBJECT IDENTIFIER content <-> dotted decimal text.
#pragma once

#include <kxcommon/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::oid {

// Largest content of an OID: its length is written in the short form.
constexpr size_t kMaxContent = 127;

namespace detail {

// Appends one arc base 128, most significant group first.
constexpr bool put_arc(uint64_t arc, uint8_t* out, size_t cap, size_t& pos) noexcept {
    unsigned groups = 1;
    while (groups < 10 && (arc >> (7 * groups)) != 0) ++groups;
    if (cap - pos < groups) return false;
    for (unsigned g = groups; g > 0; --g) {
        const auto bits = static_cast<uint8_t>((arc >> (7 * (g - 1))) & 0x7F);
        out[pos++] = static_cast<uint8_t>(g > 1 ? bits | 0x80 : bits);
    }
    return true;
}

// A decimal number of at most 64 bits filling all of digits.
constexpr bool read_arc(std::string_view digits, uint64_t& arc) noexcept {
    arc = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;  // no signs or blanks
        const auto d = static_cast<uint64_t>(c - '0');
        if (arc > (UINT64_MAX - d) / 10) return false;
        arc = arc * 10 + d;
    }
    return true;
}

}  // namespace detail

// Dotted text to OID content. Pieces are separated by dots (a run of dots is
// one separator) and must be decimal numbers of at most 64 bits; there must
// be at least two, the first 0, 1 or 2, the second below 40 under 0 and 1,
// and the two must fit one byte (first * 40 + second < 128). Content above
// `cap` bytes is refused. Returns KX_OK or KX_ERR_INVALID_DATA. Usable at
// compile time (the OID registry encodes its table with it).
constexpr uint32_t from_text(std::string_view text, uint8_t* out, size_t cap, size_t& outLen) noexcept {
    size_t pos = 0;
    size_t arcs = 0;
    uint64_t first = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '.') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != '.') ++end;
        uint64_t arc = 0;
        if (!detail::read_arc(text.substr(i, end - i), arc)) return KX_ERR_INVALID_DATA;
        i = end;
        if (arcs == 0) {
            if (arc > 2) return KX_ERR_INVALID_DATA;
            first = arc;
        } else if (arcs == 1) {
            if ((first < 2 && arc >= 40) || arc > 127 - first * 40) return KX_ERR_INVALID_DATA;
            if (cap == 0) return KX_ERR_INVALID_DATA;
            out[pos++] = static_cast<uint8_t>(first * 40 + arc);
        } else if (!detail::put_arc(arc, out, cap, pos)) {
            return KX_ERR_INVALID_DATA;
        }
        ++arcs;
    }
    if (arcs < 2) return KX_ERR_INVALID_DATA;
    outLen = pos;
    return KX_OK;
}

// OID content to dotted text. Empty content, a last byte with its top bit
// set, a group starting with 0x80 and arcs beyond 64 bits are
// KX_ERR_INVALID_DATA.
uint32_t to_text(const uint8_t* content, size_t len, std::string& text);

}  // namespace kx::oid
