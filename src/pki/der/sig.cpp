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
#include "pki/der/reader.h"
#include "pki/der/writer.h"

namespace {

using kx::der::Bytes;
using kx::der::Reader;
using kx::der::Writer;

// Largest INTEGER content accepted for r or s.
constexpr uint32_t kMaxIntContent = 257;

struct Value {
    uint8_t bytes[kMaxIntContent];
    uint32_t len = 0;
};

// Reads one INTEGER of 1 to 257 content bytes and drops a single leading
// zero byte.
bool read_value(Reader& seq, Value& v) noexcept {
    Bytes c;
    if (!seq.integer(c) || c.empty() || c.size() > kMaxIntContent) return false;
    c = kx::der::drop_sign_byte(c);
    std::memcpy(v.bytes, c.data(), c.size());
    v.len = static_cast<uint32_t>(c.size());
    return true;
}

// r and s of a DER signature, copied out (so the output may overlap the input).
uint32_t read_signature(const uint8_t* der, uint32_t derLen, Value& r, Value& s) noexcept {
    if (der == nullptr || derLen == 0) return KX_ERR_INVALID_PARAMETER;
    Reader in(der, derLen);
    Reader seq;
    if (!in.sequence(seq) || !read_value(seq, r) || !read_value(seq, s)) return KX_ERR_INVALID_DATA;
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

KX_API uint32_t KxDerEncodeEccSignature(const uint8_t* sig, uint32_t sigLen, uint8_t* out, uint32_t* outLen) {
    if (outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (sig == nullptr || sigLen == 0 || sigLen % 2 != 0) return KX_ERR_INVALID_DATA;
    return kx::guarded([&]() -> uint32_t {
        // Writing in place over the raw signature needs a copy of it first.
        std::vector<uint8_t> copy;
        if (out != nullptr && overlaps(sig, sigLen, out, *outLen)) {
            copy.assign(sig, sig + sigLen);
            sig = copy.data();
        }
        const uint32_t half = sigLen / 2;
        return kx::der::produce(out, outLen, [&](Writer& w) {
            w.sequence([&](Writer& seq) {
                seq.integer({sig, half});
                seq.integer({sig + half, half});
            });
        });
    });
}

KX_API uint32_t KxDerDecodeEccSignature(const uint8_t* der, uint32_t derLen, uint8_t* out, uint32_t* outLen) {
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

KX_API uint32_t KxDerDecodeEccSignatureEx(const uint8_t* der, uint32_t derLen, uint32_t halfLen, uint8_t* out,
                                          uint32_t* outLen) {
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

KX_API uint32_t KxDerEncodeSm2Signature(const uint8_t* sig, uint32_t sigLen, uint8_t* out, uint32_t* outLen) {
    return KxDerEncodeEccSignature(sig, sigLen, out, outLen);
}

KX_API uint32_t KxDerDecodeSm2Signature(const uint8_t* der, uint32_t derLen, uint8_t* out, uint32_t* outLen) {
    return KxDerDecodeEccSignatureEx(der, derLen, 32, out, outLen);
}
