// The DER element codec shared by the flat KxDer* layer and the ASN.1 tree:
// header reading with every length checked against what remains, the
// writer's tag and length forms, and the INTEGER content rule.
#pragma once

#include <kxcommon/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace kx::der {

using Bytes = std::span<const uint8_t>;

// Tags of the 16-bit form (one tag byte, or first * 256 + second).
struct Tag {
    static constexpr uint16_t kBoolean = 0x01;
    static constexpr uint16_t kInteger = 0x02;
    static constexpr uint16_t kBitString = 0x03;
    static constexpr uint16_t kOctetString = 0x04;
    static constexpr uint16_t kNull = 0x05;
    static constexpr uint16_t kOid = 0x06;
    static constexpr uint16_t kEnumerated = 0x0A;
    static constexpr uint16_t kUtf8String = 0x0C;
    static constexpr uint16_t kNumericString = 0x12;
    static constexpr uint16_t kPrintableString = 0x13;
    static constexpr uint16_t kT61String = 0x14;
    static constexpr uint16_t kIa5String = 0x16;
    static constexpr uint16_t kUtcTime = 0x17;
    static constexpr uint16_t kGeneralizedTime = 0x18;
    static constexpr uint16_t kVisibleString = 0x1A;
    static constexpr uint16_t kUniversalString = 0x1C;
    static constexpr uint16_t kBmpString = 0x1E;
    static constexpr uint16_t kSequence = 0x30;
    static constexpr uint16_t kSet = 0x31;

    // Bits of the first tag byte.
    static constexpr uint8_t kConstructed = 0x20;
    static constexpr uint8_t kContextClass = 0x80;
    static constexpr uint8_t kHighNumber = 0x1F;  // low five bits all set: a second tag byte follows

    // Context-specific [n], n below 128: constructed for EXPLICIT tagging and
    // for IMPLICIT tagging of a constructed type (SEQUENCE, SET OF).
    static constexpr uint16_t context(unsigned n) noexcept { return context_tag(n, kConstructed); }
    // [n] IMPLICIT over a primitive type (OCTET STRING, BIT STRING, ...).
    static constexpr uint16_t context_primitive(unsigned n) noexcept { return context_tag(n, 0); }

private:
    static constexpr uint16_t context_tag(unsigned n, uint8_t form) noexcept {
        const unsigned first = kContextClass | form;
        return static_cast<uint16_t>(n < kHighNumber ? first | n : (first | kHighNumber) << 8 | (n & 0x7F));
    }
};

// First byte of an uncompressed elliptic-curve point 04 || X || Y, the form
// public points take in keys and certificates.
constexpr uint8_t kUncompressedPoint = 0x04;

// A parsed element header. Two-byte tags (low five bits of the first byte
// all set) are first byte * 256 + second byte.
struct Header {
    uint16_t tag = 0;
    uint32_t contentLen = 0;
    uint32_t headerLen = 0;  // tag bytes + length bytes as found in the input
    bool constructed = false;
};

// Long length forms read: the flat KxDer* layer takes 81 to 84, the ASN.1
// tree 81 to 83. 80 (indefinite) and longer forms are refused by both.
constexpr unsigned kFlatLengthBytes = 4;
constexpr unsigned kTreeLengthBytes = 3;

// Reads the header at data[0, avail). The long length forms 0x81 up to
// 0x80 + maxLenBytes are accepted (kFlatLengthBytes or kTreeLengthBytes);
// 0x80 (indefinite) and longer forms are refused, as is a high tag number
// that needs more than one further byte. The content must fit in what
// remains. Returns KX_OK or KX_ERR_INVALID_DATA.
inline uint32_t read_header(const uint8_t* data, size_t avail, unsigned maxLenBytes, Header& h) noexcept {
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

// True for a tag the 16-bit form can carry and a reader reads back as the
// same value: a one-byte tag whose low five bits are not all set, or a
// two-byte tag whose first byte has them all set and whose second byte has
// its top bit clear.
bool tag_is_valid(uint32_t tag) noexcept;

// The constructed bit of a tag (0x20 of a one-byte tag, 0x2000 of a two-byte tag).
inline bool tag_is_constructed(uint16_t tag) noexcept {
    return ((tag < 0x100 ? tag : tag >> 8) & Tag::kConstructed) != 0;
}

inline unsigned tag_size(uint16_t tag) noexcept { return tag < 0x100 ? 1 : 2; }

// Length bytes of the shortest definite form: 1 below 128, then 0x81 to
// 0x84 followed by one to four big-endian bytes.
inline unsigned length_size(uint32_t len) noexcept {
    if (len < 0x80) return 1;
    if (len < 0x100) return 2;
    if (len < 0x10000) return 3;
    if (len < 0x1000000) return 4;
    return 5;
}

// Writes the tag and length; returns the number of bytes written.
inline size_t write_header(uint8_t* out, uint16_t tag, uint32_t len) noexcept {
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

// The INTEGER content rule for a non-empty unsigned big-endian value:
// leading zero bytes go while more than one byte remains, and a zero byte
// goes in front of a first byte with its top bit set.
struct IntegerForm {
    const uint8_t* digits;  // the significant bytes inside the given value
    uint32_t digitLen;
    bool zeroPrefix;
    uint32_t contentLen() const noexcept { return digitLen + (zeroPrefix ? 1u : 0u); }
};
inline IntegerForm integer_form(const uint8_t* value, uint32_t len) noexcept {
    uint32_t skip = 0;
    while (len - skip > 1 && value[skip] == 0) ++skip;
    const uint8_t* digits = value + skip;
    return {digits, len - skip, (digits[0] & 0x80) != 0};
}

// True when all bytes are zero (also for none).
inline bool is_zero(Bytes b) noexcept {
    uint8_t acc = 0;
    for (const uint8_t x : b) acc |= x;
    return acc == 0;
}

}  // namespace kx::der
