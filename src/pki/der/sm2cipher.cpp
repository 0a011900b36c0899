// SM2 ciphertext: the library's raw C1 || C3 || C2 or C1 || C2 || C3 (C1 =
// x || y, 64 bytes; C3 the 32-byte SM3 digest) <-> the DER form of GM/T
// 0009, SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET STRING C2 }.
#include <kxcommon/der.h>
#include <kxcommon/sm2.h>

#include <cstring>

#include "internal/output.h"
#include "pki/der/reader.h"
#include "pki/der/writer.h"

namespace {

using kx::der::Bytes;
using kx::der::Reader;
using kx::der::Writer;

constexpr uint32_t kCoord = 32;
constexpr uint32_t kHash = 32;
constexpr uint32_t kOverhead = 2 * kCoord + kHash;  // C1 and C3

bool known_layout(uint32_t layout) noexcept { return layout == KX_SM2_C1C3C2 || layout == KX_SM2_C1C2C3; }

// The parts of a ciphertext in either form.
struct Parts {
    Bytes x, y, c3, c2;
};

// Splits the raw form of layout (cipherLen > 96).
Parts split(const uint8_t* cipher, uint32_t cipherLen, uint32_t layout) noexcept {
    const uint32_t c2Len = cipherLen - kOverhead;
    const uint8_t* rest = cipher + 2 * kCoord;
    Parts p{{cipher, kCoord}, {cipher + kCoord, kCoord}, {}, {}};
    if (layout == KX_SM2_C1C3C2) {
        p.c3 = {rest, kHash};
        p.c2 = {rest + kHash, c2Len};
    } else {
        p.c2 = {rest, c2Len};
        p.c3 = {rest + c2Len, kHash};
    }
    return p;
}

// A coordinate INTEGER: not negative, its value at most 32 bytes.
bool read_coordinate(Reader& seq, Bytes& v) noexcept {
    Bytes c;
    if (!seq.integer(c) || c.empty() || (c[0] & 0x80) != 0) return false;
    v = kx::der::drop_leading_zeros(c);
    return v.size() <= kCoord;
}

// Copies v right-aligned into a slot of 32 bytes.
uint8_t* put_coordinate(uint8_t* out, Bytes v) noexcept {
    std::memset(out, 0, kCoord - v.size());
    if (!v.empty()) std::memcpy(out + (kCoord - v.size()), v.data(), v.size());
    return out + kCoord;
}

uint8_t* put(uint8_t* out, Bytes v) noexcept {
    std::memcpy(out, v.data(), v.size());
    return out + v.size();
}

}  // namespace

KX_API uint32_t KxDerEncodeSm2Cipher(const uint8_t* cipher, uint32_t cipherLen, uint32_t layout, uint8_t* out,
                                     uint32_t* outLen) {
    if (outLen == nullptr || !known_layout(layout)) return KX_ERR_INVALID_PARAMETER;
    if (cipher == nullptr || cipherLen <= kOverhead) return KX_ERR_INVALID_DATA;
    const Parts p = split(cipher, cipherLen, layout);
    return kx::der::produce(out, outLen, [&](Writer& w) {
        w.sequence([&](Writer& seq) {
            seq.integer(p.x);
            seq.integer(p.y);
            seq.octet_string(p.c3);
            seq.octet_string(p.c2);
        });
    });
}

KX_API uint32_t KxDerDecodeSm2Cipher(const uint8_t* der, uint32_t derLen, uint32_t layout, uint8_t* out,
                                     uint32_t* outLen) {
    if (der == nullptr || derLen == 0 || outLen == nullptr || !known_layout(layout))
        return KX_ERR_INVALID_PARAMETER;
    Reader in(der, derLen), seq;
    Parts p;
    if (!in.sequence(seq) || !in.end() || !read_coordinate(seq, p.x) || !read_coordinate(seq, p.y) ||
        !seq.octet_string(p.c3) || !seq.octet_string(p.c2) || !seq.end() || p.c3.size() != kHash ||
        p.c2.empty() || p.c2.size() > UINT32_MAX - kOverhead)
        return KX_ERR_INVALID_DATA;
    const kx::out::Slot slot = kx::out::reserve(out, outLen, kOverhead + p.c2.size());
    if (!slot) return slot.rc;
    uint8_t* o = put_coordinate(put_coordinate(slot.data, p.x), p.y);
    if (layout == KX_SM2_C1C3C2)
        put(put(o, p.c3), p.c2);
    else
        put(put(o, p.c2), p.c3);
    return KX_OK;
}
