// Key conversions between KX_ASYM_KEY and PKCS#1 RSAPublicKey /
// RSAPrivateKey, the uncompressed point 04 || X || Y and the bare SM2
// private INTEGER.
#include <kxcommon/asym.h>
#include <kxcommon/der.h>
#include <kxcommon/ecc.h>

#include <cstring>
#include <span>

#include "internal/output.h"
#include "pki/der/key.h"
#include "pki/der/reader.h"
#include "pki/der/writer.h"

namespace {

using kx::der::Bytes;
using kx::der::Reader;
using kx::der::Tag;
using kx::der::Writer;

constexpr uint32_t kSm2Coord = 32;

// SM2 is compared as a whole value, while ECC is tested as bits within the type, so different
// curve types match.
bool is_point_type(uint32_t type) noexcept { return type == KX_ASYM_SM2 || (type & KX_ASYM_ECC) != 0; }

// SEQUENCE { INTEGER n, INTEGER e }, one leading zero of each dropped.
uint32_t read_rsa_public(const uint8_t* data, uint32_t len, KX_ASYM_KEY& key) noexcept {
    Reader in(data, len);
    Reader seq;
    Bytes n;
    Bytes e;
    // The reads run left to right and stop at the first failure, so n and e must stay in this
    // order.
    if (!in.sequence(seq) || !seq.unsigned_integer(n) || !seq.unsigned_integer(e)) return KX_ERR_INVALID_DATA;
    return kx::der::store_rsa_public(n, e, key);
}

// 04 || X || Y with coordinates of `coord` bytes, filling all len bytes.
uint32_t read_point(const uint8_t* data, uint32_t len, uint32_t coord, uint8_t* x, uint8_t* y) noexcept {
    // The length must match exactly: 65 bytes for 32-byte coordinates. Without the zero test a
    // lone 04 byte would pass as a point with empty coordinates.
    if (coord == 0 || len != 2 * coord + 1 || data[0] != kx::der::kUncompressedPoint)
        return KX_ERR_INVALID_DATA;
    std::memcpy(x, data + 1, coord);
    std::memcpy(y, data + 1 + coord, coord);
    return KX_OK;
}

// Writes SEQUENCE { INTEGER value... } through the length query.
uint32_t write_integer_sequence(std::span<const Bytes> values, uint8_t* out, uint32_t* outLen) noexcept {
    return kx::der::produce(out, outLen, [&](Writer& w) {
        w.sequence([&](Writer& seq) {
            for (const Bytes& v : values) seq.integer(v);
        });
    });
}

// Bounds the lengths before spans are built over the slots. The private encoder asks for at least
// 2 bytes of modulus, because its CRT values take keyLen / 2 bytes and would be empty for a length
// of 1.
bool rsa_lengths_fit(const KX_ASYM_KEY& key, uint32_t minKeyLen) noexcept {
    return key.keyLen >= minKeyLen && key.keyLen <= sizeof key.rsa.n && key.rsa.eLen >= 1 &&
           key.rsa.eLen <= sizeof key.rsa.e;
}

// Reads one INTEGER of the private key into the start of its slot: every
// leading zero is dropped, and the rest must fit the slot.
uint32_t read_private_value(Reader& seq, uint8_t* slot, uint32_t slotSize, uint32_t& len) noexcept {
    Bytes c;
    // A wrong element is KX_ERR_INVALID_DATA, whereas a well-formed value too long for its slot is
    // KX_ERR_BUFFER_TOO_SMALL.
    if (!seq.integer(c)) return KX_ERR_INVALID_DATA;
    c = kx::der::drop_leading_zeros(c);
    if (c.size() > slotSize) return KX_ERR_BUFFER_TOO_SMALL;
    std::memcpy(slot, c.data(), c.size());
    len = static_cast<uint32_t>(c.size());
    return KX_OK;
}

// Moves the first len bytes of slot to the right end of its first width bytes.
uint32_t right_align(uint8_t* slot, uint32_t len, uint32_t width) noexcept {
    // This test also keeps width - len from wrapping below zero.
    if (len > width) return KX_ERR_INVALID_PARAMETER;
    // With len 126 and width 128 the value moves up by two bytes and two zeros fill the front. The
    // ranges overlap, hence memmove, and the front may be cleared only after the move because it
    // still holds the value.
    std::memmove(slot + (width - len), slot, len);
    std::memset(slot, 0, width - len);
    return KX_OK;
}

// Works in two passes: all values are first read to the start of their slots, then d and the CRT
// values are right-aligned to widths taken from the modulus length. n and e stay at the start. It
// can fail with the record half filled, so it must run under read_into, which wipes the record.
uint32_t read_rsa_private(const uint8_t* data, uint32_t len, KX_ASYM_KEY& key) noexcept {
    Reader in(data, len);
    Reader seq;
    if (!in.sequence(seq) || !seq.skip(Tag::kInteger))
        return KX_ERR_INVALID_DATA;  // the version is not examined
    KX_RSA_KEY_FIELDS& r = key.rsa;
    uint32_t nLen = 0;
    uint32_t eLen = 0;
    uint32_t dLen = 0;
    uint32_t rc = KX_OK;
    if ((rc = read_private_value(seq, r.n, sizeof r.n, nLen)) != KX_OK ||
        (rc = read_private_value(seq, r.e, sizeof r.e, eLen)) != KX_OK ||
        (rc = read_private_value(seq, r.d, sizeof r.d, dLen)) != KX_OK)
        return rc;
    // The order is that of the fields in RSAPrivateKey, and crtLen uses the same index.
    uint8_t* crt[] = {r.p, r.q, r.dP, r.dQ, r.qInv};
    uint32_t crtLen[5] = {};
    for (int i = 0; i < 5; ++i)
        if ((rc = read_private_value(seq, crt[i], sizeof r.p, crtLen[i])) != KX_OK) return rc;
    key.type = KX_ASYM_RSA;
    key.keyLen = nLen;
    r.eLen = eLen;
    // d is made as wide as the modulus, the width KxDerEncodePriKey reads. A longer d is refused.
    if ((rc = right_align(r.d, dLen, nLen)) != KX_OK) return rc;
    // Each CRT value takes half the modulus length: 128 bytes for a 256-byte modulus. A longer one
    // fails the whole read.
    for (int i = 0; i < 5; ++i)
        if ((rc = right_align(crt[i], crtLen[i], nLen / 2)) != KX_OK) return rc;
    return KX_OK;
}

}  // namespace

namespace kx::der {

uint32_t store_rsa_public(Bytes n, Bytes e, KX_ASYM_KEY& key) noexcept {
    // All tests come before the first copy, which is what leaves the record untouched on failure.
    // Empty values are refused too, as is_zero is true for no bytes.
    if (is_zero(n) || is_zero(e) || n.size() > sizeof key.rsa.n || e.size() > sizeof key.rsa.e)
        return KX_ERR_INVALID_DATA;
    // Only the value's own bytes are written, so the rest of each slot keeps what it held. The
    // decoders here pass a record already cleared by read_into.
    std::memcpy(key.rsa.n, n.data(), n.size());
    std::memcpy(key.rsa.e, e.data(), e.size());
    // The key length is the byte count of n as given, so a leading zero left in place would be
    // counted.
    key.keyLen = static_cast<uint32_t>(n.size());
    key.rsa.eLen = static_cast<uint32_t>(e.size());
    key.type = KX_ASYM_RSA;
    return KX_OK;
}

}  // namespace kx::der

KX_API uint32_t KxDerEncodePubKey(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen) {
    if (key == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (key->type == KX_ASYM_RSA) {
        if (!rsa_lengths_fit(*key, 1)) return KX_ERR_INVALID_PARAMETER;
        const Bytes values[] = {{key->rsa.n, key->keyLen}, {key->rsa.e, key->rsa.eLen}};
        return write_integer_sequence(values, out, outLen);
    }
    // Any other type asks for zero bytes of output, and the result of that request is the answer.
    if (!is_point_type(key->type)) return kx::out::reserve(out, outLen, 0).rc;
    const bool sm2 = key->type == KX_ASYM_SM2;
    const uint32_t coord = key->keyLen;
    // Keeps both copies below within the coordinate arrays.
    if (coord == 0 || coord > (sm2 ? kSm2Coord : sizeof key->ecc.x)) return KX_ERR_INVALID_PARAMETER;
    kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * size_t{coord} + 1);
    // A false slot means there is nothing to write into, and its rc is returned as it stands.
    if (!slot) return slot.rc;
    slot.data[0] = kx::der::kUncompressedPoint;
    std::memcpy(slot.data + 1, sm2 ? key->sm2.x : key->ecc.x, coord);
    std::memcpy(slot.data + 1 + coord, sm2 ? key->sm2.y : key->ecc.y, coord);
    return KX_OK;
}

KX_API uint32_t KxDerDecodePubKey(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key) {
    if (data == nullptr || len == 0 || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::der::read_into(*key, [&](KX_ASYM_KEY& k) -> uint32_t {
        // A 65-byte input, or one that is not a single element, is an SM2 point.
        kx::der::Element whole;
        // The length test must come first, because a point can also look like one element: 04 is
        // the OCTET STRING tag, and if X starts with 3F (63) the 65 bytes parse as a complete
        // element.
        if (len == 2 * kSm2Coord + 1 || !Reader(data, len).peek(whole) || whole.raw.size() != len) {
            if (read_point(data, len, kSm2Coord, k.sm2.x, k.sm2.y) != KX_OK) return KX_ERR_INVALID_DATA;
            k.type = KX_ASYM_SM2;
            k.keyLen = kSm2Coord;
            return KX_OK;
        }
        return read_rsa_public(data, len, k);
    });
}

// Here the caller names the type, so nothing is guessed from the shape of the input.
KX_API uint32_t KxDerDecodePubKeyEx(const uint8_t* data, uint32_t len, uint32_t keyType, KX_ASYM_KEY* key) {
    if (data == nullptr || len == 0 || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::der::read_into(*key, [&](KX_ASYM_KEY& k) -> uint32_t {
        if (keyType == KX_ASYM_RSA) return read_rsa_public(data, len, k);
        // This result stands for a type that is neither RSA, SM2 nor ECC, and for a curve whose
        // coordinates exceed the slots.
        uint32_t rc = KX_ERR_INVALID_DATA;
        uint32_t coord = 0;
        if (keyType == KX_ASYM_SM2) {
            coord = kSm2Coord;
            rc = read_point(data, len, coord, k.sm2.x, k.sm2.y);
        } else if ((keyType & KX_ASYM_ECC) != 0) {
            coord = KxEccGetModLen(keyType);
            // A coordinate length of 0 passes this test but is refused by read_point.
            if (coord <= sizeof k.ecc.x) rc = read_point(data, len, coord, k.ecc.x, k.ecc.y);
        }
        if (rc != KX_OK) return rc;
        // Only the point types get here; for RSA, store_rsa_public has already set type and
        // length.
        k.type = keyType;
        k.keyLen = coord;
        return KX_OK;
    });
}

// Expects the layout that read_rsa_private leaves: n and e at the start of their slots, d
// right-aligned to keyLen bytes and the CRT values to half of that.
KX_API uint32_t KxDerEncodePriKey(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen) {
    if (key == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (key->type != KX_ASYM_RSA) return KX_ERR_INVALID_DATA;
    if (!rsa_lengths_fit(*key, 2)) return KX_ERR_INVALID_PARAMETER;
    // Version 0 marks a key with two primes. The span in values points at this byte, so it must
    // outlive the write.
    static const uint8_t kVersion = 0;
    const KX_RSA_KEY_FIELDS& r = key->rsa;
    const uint32_t n = key->keyLen;
    const uint32_t half = n / 2;
    const Bytes values[] = {{&kVersion, 1}, {r.n, n},     {r.e, r.eLen}, {r.d, n},      {r.p, half},
                            {r.q, half},    {r.dP, half}, {r.dQ, half},  {r.qInv, half}};
    return write_integer_sequence(values, out, outLen);
}

KX_API uint32_t KxDerDecodePriKey(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key) {
    if (data == nullptr || len == 0 || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    // The tag of the first element picks the format: SEQUENCE for RSA, INTEGER for SM2.
    kx::der::Element e;
    if (!Reader(data, len).peek(e)) return KX_ERR_INVALID_DATA;
    if (e.tag == Tag::kSequence) {
        // The record is rebuilt from nothing: no byte of an earlier key stays
        // in the slot tails, and a failure leaves no half key.
        return kx::der::read_into(*key, [&](KX_ASYM_KEY& k) { return read_rsa_private(data, len, k); });
    }
    if (e.tag != Tag::kInteger) return KX_ERR_INVALID_DATA;
    // SM2: the bare scalar, right-aligned in d; the public point stays.
    const Bytes d = kx::der::drop_sign_byte(e.content);
    // Checked before the record is touched, since this branch does not go through read_into:
    // clearing the record would lose the public point.
    if (d.size() > sizeof key->sm2.d) return KX_ERR_INVALID_DATA;
    key->type = KX_ASYM_SM2;
    key->keyLen = kSm2Coord;
    // A 31-byte scalar in a 32-byte slot gets one zero in front. Clearing the front also removes
    // bytes of an earlier, longer scalar.
    std::memset(key->sm2.d, 0, sizeof key->sm2.d - d.size());
    std::memcpy(key->sm2.d + (sizeof key->sm2.d - d.size()), d.data(), d.size());
    return KX_OK;
}
