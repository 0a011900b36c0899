// ECC and SM2 signatures: raw r || s <-> SEQUENCE { INTEGER r, INTEGER s }.
//
// The reader is lenient the way tokens need it: one leading zero byte of an
// INTEGER is dropped whether or not it was needed, and bytes after the
// SEQUENCE are ignored (callers often pass a fixed-size buffer).
#include <kxcommon/der.h>

#include <cstring>
#include <vector>

#include "internal/guard.h"
#include "internal/output.h"
#include "pki/der/codec.h"

namespace {

// Largest INTEGER content accepted for r or s.
constexpr uint32_t kMaxIntContent = 257;

struct Value {
    uint8_t bytes[kMaxIntContent];
    uint32_t len = 0;
};

// Reads one INTEGER of 1 to 257 content bytes at p (rem bytes left) and
// drops a single leading zero byte.
uint32_t read_value(const uint8_t*& p, uint32_t& rem, Value& v) noexcept {
    kx::der::Header h;
    if (kx::der::read_header(p, rem, 4, h) != KX_OK) return KX_ERR_INVALID_DATA;
    if (h.tag != 0x02 || h.contentLen == 0 || h.contentLen > kMaxIntContent) return KX_ERR_INVALID_DATA;
    const uint8_t* c = p + h.headerLen;
    uint32_t n = h.contentLen;
    if (c[0] == 0) {
        ++c;
        --n;
    }
    std::memcpy(v.bytes, c, n);
    v.len = n;
    p += h.headerLen + h.contentLen;
    rem -= h.headerLen + h.contentLen;
    return KX_OK;
}

// r and s of a DER signature, copied out (so the output may overlap the input).
uint32_t read_signature(const uint8_t* der, uint32_t derLen, Value& r, Value& s) noexcept {
    uint16_t tag = 0;
    uint32_t content = 0;
    uint32_t header = 0;
    const uint32_t rc = KxDerGetTagAndLen(der, derLen, &tag, &content, &header);
    if (rc != KX_OK) return rc;
    if (tag != 0x30) return KX_ERR_INVALID_DATA;
    const uint8_t* p = der + header;
    uint32_t rem = content;
    if (read_value(p, rem, r) != KX_OK || read_value(p, rem, s) != KX_OK) return KX_ERR_INVALID_DATA;
    return KX_OK;
}

// Writes r and s right-aligned in two halves of `half` bytes each.
void lay_out(const Value& r, const Value& s, uint32_t half, uint8_t* out) noexcept {
    std::memset(out, 0, 2 * static_cast<size_t>(half));
    std::memcpy(out + half - r.len, r.bytes, r.len);
    std::memcpy(out + 2 * static_cast<size_t>(half) - s.len, s.bytes, s.len);
}

bool overlaps(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) noexcept {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y + bn && y < x + an;
}

}  // namespace

KX_API uint32_t KxDerEncodeEccSignature(const uint8_t* sig, uint32_t sigLen, uint8_t* out,
                                        uint32_t* outLen) {
    if (outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (sig == nullptr || sigLen == 0 || sigLen % 2 != 0) return KX_ERR_INVALID_DATA;
    return kx::guarded([&]() -> uint32_t {
        const uint32_t half = sigLen / 2;
        const uint32_t rLen = kx::der::integer_form(sig, half).contentLen();
        const uint32_t sLen = kx::der::integer_form(sig + half, half).contentLen();
        const uint64_t body = uint64_t{1} + kx::der::length_size(rLen) + rLen + 1 +
                              kx::der::length_size(sLen) + sLen;
        if (body > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
        const auto seq = static_cast<uint32_t>(body);
        kx::out::Slot slot = kx::out::reserve(out, outLen, 1 + kx::der::length_size(seq) + uint64_t{seq});
        if (!slot) return slot.rc;
        // Writing in place over the raw signature needs a copy of it first.
        std::vector<uint8_t> copy;
        if (overlaps(sig, sigLen, slot.data, *outLen)) {
            copy.assign(sig, sig + sigLen);
            sig = copy.data();
        }
        size_t pos = kx::der::write_header(slot.data, 0x30, seq);
        pos += kx::der::write_integer(slot.data + pos, sig, half);
        kx::der::write_integer(slot.data + pos, sig + half, half);
        return KX_OK;
    });
}

KX_API uint32_t KxDerDecodeEccSignature(const uint8_t* der, uint32_t derLen, uint8_t* out,
                                        uint32_t* outLen) {
    if (outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    Value r;
    Value s;
    const uint32_t rc = read_signature(der, derLen, r, s);
    if (rc != KX_OK) return rc;
    const uint32_t half = r.len > s.len ? r.len : s.len;
    kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * size_t{half});
    if (!slot) return slot.rc;
    lay_out(r, s, half, slot.data);
    return KX_OK;
}

KX_API uint32_t KxDerDecodeEccSignatureEx(const uint8_t* der, uint32_t derLen, uint32_t halfLen,
                                          uint8_t* out, uint32_t* outLen) {
    if (halfLen == 0 || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    Value r;
    Value s;
    const uint32_t rc = read_signature(der, derLen, r, s);
    if (rc != KX_OK) return rc;
    if ((r.len == 0 && s.len == 0) || r.len > halfLen || s.len > halfLen) return KX_ERR_INVALID_DATA;
    kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * size_t{halfLen});
    if (!slot) return slot.rc;
    lay_out(r, s, halfLen, slot.data);
    return KX_OK;
}

KX_API uint32_t KxDerEncodeSm2Signature(const uint8_t* sig, uint32_t sigLen, uint8_t* out,
                                        uint32_t* outLen) {
    return KxDerEncodeEccSignature(sig, sigLen, out, outLen);
}

KX_API uint32_t KxDerDecodeSm2Signature(const uint8_t* der, uint32_t derLen, uint8_t* out,
                                        uint32_t* outLen) {
    return KxDerDecodeEccSignatureEx(der, derLen, 32, out, outLen);
}
