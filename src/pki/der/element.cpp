// The flat element layer: writer, header reader, element length and skip.
#include <kxcommon/der.h>

#include <cstring>

#include "pki/der/codec.h"
#include "pki/oid.h"

namespace {

using kx::der::Tag;

// Dotted text beyond this many characters is refused rather than cut.
constexpr size_t kMaxOidText = 255;
// The writer's length forms reach 0x82 (two bytes).
constexpr uint32_t kMaxContent = 0xFFFF;

// Returns the bytes written, or 0 for empty, overlong or unparsable text. KxDerEncode hands that 0
// straight on as its own failure.
uint32_t encode_oid(const char* text, uint8_t* out) noexcept {
    // The scan stops one character past the limit, so 255 characters pass, while longer text gives
    // n = 256 and is refused.
    const size_t n = strnlen(text, kMaxOidText + 1);
    if (n == 0 || n > kMaxOidText) return 0;
    // Parsing goes to a local buffer first, so bad text leaves out untouched.
    uint8_t content[kx::oid::kMaxContent];
    size_t len = 0;
    if (kx::oid::from_text({text, n}, content, sizeof content, len) != KX_OK) return 0;
    out[0] = kx::der::Tag::kOid;
    out[1] = static_cast<uint8_t>(len);
    std::memcpy(out + 2, content, len);
    return static_cast<uint32_t>(len + 2);
}

}  // namespace

// Returns the element's size, or 0 when nothing was encoded. There is no capacity argument, so the
// caller must size out for the header, the content and a possible extra zero byte.
KX_API uint32_t KxDerEncode(uint32_t tag, const void* content, uint32_t contentLen, uint8_t* out) {
    if (out == nullptr) return 0;
    const auto t = static_cast<uint8_t>(tag);
    if ((t & Tag::kHighNumber) == Tag::kHighNumber) return 0;  // would read back as a two-byte tag
    if (content == nullptr) {
        if (contentLen != 0) return 0;
        out[0] = t;
        // An empty BIT STRING still needs its count of unused bits, hence 03 01 00 rather than a
        // zero length.
        if (t == Tag::kBitString) {
            out[1] = 1;
            out[2] = 0;
            return 3;
        }
        out[1] = 0;
        return 2;
    }
    // For an OID the content is dotted text ending in a zero byte, and contentLen is not looked
    // at.
    if (t == Tag::kOid) return encode_oid(static_cast<const char*>(content), out);
    if (contentLen == 0 || contentLen > kMaxContent) return 0;

    // The content is moved into place before the header is written, so
    // content and out may overlap.
    const auto* src = static_cast<const uint8_t*>(content);
    uint32_t lead = 0;  // bytes put in front of the content
    uint32_t body = contentLen;
    // For example, the value 00 00 80 shrinks to the digit 80 and gets one zero in front, which
    // gives 02 02 00 80.
    if (t == Tag::kInteger) {
        const kx::der::IntegerForm f = kx::der::integer_form(src, contentLen);
        src = f.digits;
        body = f.digitLen;
        lead = f.zeroPrefix ? 1 : 0;
    } else if (t == Tag::kBitString) {
        // The extra byte is the count of unused bits. It is written as 0, so the content is taken
        // as whole bytes.
        lead = 1;
    }
    // Tested again because lead can push the size over: a BIT STRING of 65535 bytes would need
    // 65536.
    if (lead + body > kMaxContent) return 0;
    const uint32_t hdr = kx::der::length_size(lead + body) + 1;
    std::memmove(out + hdr + lead, src, body);
    if (lead != 0) out[hdr] = 0;
    kx::der::write_header(out, t, lead + body);
    return hdr + lead + body;
}

// Each output pointer may be null when the caller does not need that value, and nothing is written
// on failure.
KX_API uint32_t KxDerGetTagAndLen(const uint8_t* data, uint32_t len, uint16_t* tag, uint32_t* contentLen,
                                  uint32_t* headerLen) {
    if (data == nullptr || len == 0) return KX_ERR_INVALID_PARAMETER;
    kx::der::Header h;
    const uint32_t rc = kx::der::read_header(data, len, kx::der::kFlatLengthBytes, h);
    if (rc != KX_OK) return rc;
    if (tag != nullptr) *tag = h.tag;
    if (contentLen != nullptr) *contentLen = h.contentLen;
    if (headerLen != nullptr) *headerLen = h.headerLen;
    return KX_OK;
}

KX_API uint32_t KxDerGetElementLen(const uint8_t* data, uint32_t* lenFieldSize) {
    if (data == nullptr || lenFieldSize == nullptr) return 0;
    const uint8_t lb = data[1];
    if ((lb & 0x80) == 0) {
        *lenFieldSize = 1;
        return 2u + lb;
    }
    const unsigned n = lb & 0x7Fu;
    if (n == 0 || n > 4) return 0;
    uint64_t len = 0;
    for (unsigned i = 0; i < n; ++i) len = len << 8 | data[2 + i];
    // The sum is made in 64 bits, since a length of FFFFFFFF plus its 6 header bytes would wrap in
    // 32.
    const uint64_t total = 2 + n + len;
    if (total > UINT32_MAX) return 0;
    *lenFieldSize = n + 1;
    return static_cast<uint32_t>(total);
}

// Moves past one element only when its tag matches. On an error both cursor and remaining keep
// their values, so the caller can try another tag at the same place. The subtraction cannot wrap,
// because the header reader has already checked that header and content fit in what remains.
KX_API uint32_t KxDerSkipTlv(const uint8_t** cursor, uint32_t* remaining, uint16_t expectedTag) {
    if (cursor == nullptr || remaining == nullptr) return KX_ERR_INVALID_PARAMETER;
    uint16_t tag = 0;
    uint32_t content = 0;
    uint32_t header = 0;
    const uint32_t rc = KxDerGetTagAndLen(*cursor, *remaining, &tag, &content, &header);
    if (rc != KX_OK) return rc;
    if (tag != expectedTag) return KX_ERR_INVALID_DATA;
    *cursor += header + content;
    *remaining -= header + content;
    return KX_OK;
}
