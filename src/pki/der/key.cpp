// Key conversions between KX_ASYM_KEY and PKCS#1 RSAPublicKey /
// RSAPrivateKey, the uncompressed point 04 || X || Y and the bare SM2
// private INTEGER.
#include <kxcommon/asym.h>
#include <kxcommon/der.h>
#include <kxcommon/ecc.h>

#include <cstring>
#include <span>

#include "internal/output.h"
#include "internal/secure.h"
#include "pki/der/codec.h"

namespace {

constexpr uint32_t kSm2Coord = 32;

bool is_point_type(uint32_t type) noexcept { return type == KX_ASYM_SM2 || (type & KX_ASYM_ECC) != 0; }

// Reads an INTEGER at the cursor (rem bytes left); c and n are its content.
uint32_t next_integer(const uint8_t*& p, uint32_t& rem, const uint8_t*& c, uint32_t& n) noexcept {
    kx::der::Header h;
    if (kx::der::read_header(p, rem, 4, h) != KX_OK || h.tag != 0x02) return KX_ERR_INVALID_DATA;
    c = p + h.headerLen;
    n = h.contentLen;
    p += h.headerLen + h.contentLen;
    rem -= h.headerLen + h.contentLen;
    return KX_OK;
}

// Drops one leading zero byte.
void drop_one_zero(const uint8_t*& c, uint32_t& n) noexcept {
    if (n > 0 && c[0] == 0) {
        ++c;
        --n;
    }
}

// Reads the content of the SEQUENCE at data, bounded by len.
uint32_t enter_sequence(const uint8_t* data, uint32_t len, const uint8_t*& p, uint32_t& rem) noexcept {
    kx::der::Header h;
    if (kx::der::read_header(data, len, 4, h) != KX_OK || h.tag != 0x30) return KX_ERR_INVALID_DATA;
    p = data + h.headerLen;
    rem = h.contentLen;
    return KX_OK;
}

// SEQUENCE { INTEGER n, INTEGER e }: one leading zero of each is dropped;
// zero values and values longer than their 512-byte slots are refused.
uint32_t read_rsa_public(const uint8_t* data, uint32_t len, KX_ASYM_KEY& key) noexcept {
    const uint8_t* p = nullptr;
    uint32_t rem = 0;
    if (enter_sequence(data, len, p, rem) != KX_OK) return KX_ERR_INVALID_DATA;
    const uint8_t* n = nullptr;
    const uint8_t* e = nullptr;
    uint32_t nLen = 0;
    uint32_t eLen = 0;
    if (next_integer(p, rem, n, nLen) != KX_OK || next_integer(p, rem, e, eLen) != KX_OK) return KX_ERR_INVALID_DATA;
    drop_one_zero(n, nLen);
    drop_one_zero(e, eLen);
    if (kx::der::is_zero(n, nLen) || kx::der::is_zero(e, eLen) || nLen > sizeof key.rsa.n || eLen > sizeof key.rsa.e)
        return KX_ERR_INVALID_DATA;
    std::memcpy(key.rsa.n, n, nLen);
    std::memcpy(key.rsa.e, e, eLen);
    key.keyLen = nLen;
    key.rsa.eLen = eLen;
    key.type = KX_ASYM_RSA;
    return KX_OK;
}

// 04 || X || Y with coordinates of `coord` bytes, filling all len bytes.
uint32_t read_point(const uint8_t* data, uint32_t len, uint32_t coord, uint8_t* x, uint8_t* y) noexcept {
    if (coord == 0 || len != 2 * coord + 1 || data[0] != 0x04) return KX_ERR_INVALID_DATA;
    std::memcpy(x, data + 1, coord);
    std::memcpy(y, data + 1 + coord, coord);
    return KX_OK;
}

// Total size of the element at data when its header reads within len, else 0.
uint64_t element_size(const uint8_t* data, uint32_t len) noexcept {
    kx::der::Header h;
    if (kx::der::read_header(data, len, 4, h) != KX_OK) return 0;
    return uint64_t{h.headerLen} + h.contentLen;
}

// Runs a decoder into a cleared record; the record is wiped again when it fails.
template <class Decode>
uint32_t decode_into(KX_ASYM_KEY* key, Decode decode) noexcept {
    kx::wipe_object(*key);
    const uint32_t rc = decode(*key);
    if (rc != KX_OK) kx::wipe_object(*key);
    return rc;
}

// The INTEGERs of an RSA private key in the order they are written.
struct RsaPart {
    const uint8_t* value;
    uint32_t len;
};

// INTEGER sizes under the writer's rule; len must be non-zero.
uint64_t integer_size(const uint8_t* value, uint32_t len) noexcept {
    const uint32_t c = kx::der::integer_form(value, len).contentLen();
    return 1 + kx::der::length_size(c) + uint64_t{c};
}

// Writes SEQUENCE { INTEGER parts... } through the length query.
uint32_t write_integer_sequence(std::span<const RsaPart> parts, uint8_t* out, uint32_t* outLen) noexcept {
    uint64_t body = 0;
    for (const RsaPart& part : parts) body += integer_size(part.value, part.len);
    if (body > UINT32_MAX) return KX_ERR_INVALID_LENGTH;
    const auto seq = static_cast<uint32_t>(body);
    kx::out::Slot slot = kx::out::reserve(out, outLen, 1 + kx::der::length_size(seq) + uint64_t{seq});
    if (!slot) return slot.rc;
    size_t pos = kx::der::write_header(slot.data, 0x30, seq);
    for (const RsaPart& part : parts) pos += kx::der::write_integer(slot.data + pos, part.value, part.len);
    return KX_OK;
}

bool rsa_lengths_fit(const KX_ASYM_KEY& key, uint32_t minKeyLen) noexcept {
    return key.keyLen >= minKeyLen && key.keyLen <= sizeof key.rsa.n && key.rsa.eLen >= 1 &&
           key.rsa.eLen <= sizeof key.rsa.e;
}

// Reads one INTEGER of the private key into its slot: every leading zero is
// dropped, the rest (at most the slot) is right-aligned to `width` bytes.
uint32_t read_private_value(const uint8_t*& p, uint32_t& rem, uint8_t* slot, uint32_t slotSize, uint32_t& len) {
    const uint8_t* c = nullptr;
    uint32_t n = 0;
    if (next_integer(p, rem, c, n) != KX_OK) return KX_ERR_INVALID_DATA;
    while (n > 0 && c[0] == 0) {
        ++c;
        --n;
    }
    if (n > slotSize) return KX_ERR_BUFFER_TOO_SMALL;
    std::memcpy(slot, c, n);
    len = n;
    return KX_OK;
}

// Moves the first len bytes of slot to the right end of its first width bytes.
uint32_t right_align(uint8_t* slot, uint32_t len, uint32_t width) noexcept {
    if (len > width) return KX_ERR_INVALID_PARAMETER;
    std::memmove(slot + (width - len), slot, len);
    std::memset(slot, 0, width - len);
    return KX_OK;
}

uint32_t read_rsa_private(const uint8_t* data, uint32_t len, KX_ASYM_KEY& key) noexcept {
    const uint8_t* p = nullptr;
    uint32_t rem = 0;
    if (enter_sequence(data, len, p, rem) != KX_OK) return KX_ERR_INVALID_DATA;
    const uint8_t* version = nullptr;
    uint32_t versionLen = 0;
    if (next_integer(p, rem, version, versionLen) != KX_OK) return KX_ERR_INVALID_DATA;
    KX_RSA_KEY_FIELDS& r = key.rsa;
    uint32_t nLen = 0;
    uint32_t eLen = 0;
    uint32_t dLen = 0;
    uint32_t rc = KX_OK;
    if ((rc = read_private_value(p, rem, r.n, sizeof r.n, nLen)) != KX_OK ||
        (rc = read_private_value(p, rem, r.e, sizeof r.e, eLen)) != KX_OK ||
        (rc = read_private_value(p, rem, r.d, sizeof r.d, dLen)) != KX_OK)
        return rc;
    uint8_t* crt[] = {r.p, r.q, r.dP, r.dQ, r.qInv};
    uint32_t crtLen[5] = {};
    for (int i = 0; i < 5; ++i)
        if ((rc = read_private_value(p, rem, crt[i], sizeof r.p, crtLen[i])) != KX_OK) return rc;
    key.type = KX_ASYM_RSA;
    key.keyLen = nLen;
    r.eLen = eLen;
    if ((rc = right_align(r.d, dLen, nLen)) != KX_OK) return rc;
    for (int i = 0; i < 5; ++i)
        if ((rc = right_align(crt[i], crtLen[i], nLen / 2)) != KX_OK) return rc;
    return KX_OK;
}

}  // namespace

KX_API uint32_t KxDerEncodePubKey(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen) {
    if (key == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (key->type == KX_ASYM_RSA) {
        if (!rsa_lengths_fit(*key, 1)) return KX_ERR_INVALID_PARAMETER;
        const RsaPart parts[] = {{key->rsa.n, key->keyLen}, {key->rsa.e, key->rsa.eLen}};
        return write_integer_sequence(parts, out, outLen);
    }
    if (!is_point_type(key->type)) return kx::out::reserve(out, outLen, 0).rc;
    const bool sm2 = key->type == KX_ASYM_SM2;
    const uint32_t coord = key->keyLen;
    if (coord == 0 || coord > (sm2 ? kSm2Coord : sizeof key->ecc.x)) return KX_ERR_INVALID_PARAMETER;
    kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * size_t{coord} + 1);
    if (!slot) return slot.rc;
    slot.data[0] = 0x04;
    std::memcpy(slot.data + 1, sm2 ? key->sm2.x : key->ecc.x, coord);
    std::memcpy(slot.data + 1 + coord, sm2 ? key->sm2.y : key->ecc.y, coord);
    return KX_OK;
}

KX_API uint32_t KxDerDecodePubKey(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key) {
    if (data == nullptr || len == 0 || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    return decode_into(key, [&](KX_ASYM_KEY& k) -> uint32_t {
        // A 65-byte input, or one that is not a single element, is an SM2 point.
        if (len == 2 * kSm2Coord + 1 || element_size(data, len) != len) {
            if (read_point(data, len, kSm2Coord, k.sm2.x, k.sm2.y) != KX_OK) return KX_ERR_INVALID_DATA;
            k.type = KX_ASYM_SM2;
            k.keyLen = kSm2Coord;
            return KX_OK;
        }
        return read_rsa_public(data, len, k);
    });
}

KX_API uint32_t KxDerDecodePubKeyEx(const uint8_t* data, uint32_t len, uint32_t keyType, KX_ASYM_KEY* key) {
    if (data == nullptr || len == 0 || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    return decode_into(key, [&](KX_ASYM_KEY& k) -> uint32_t {
        if (keyType == KX_ASYM_RSA) return read_rsa_public(data, len, k);
        uint32_t rc = KX_ERR_INVALID_DATA;
        uint32_t coord = 0;
        if (keyType == KX_ASYM_SM2) {
            coord = kSm2Coord;
            rc = read_point(data, len, coord, k.sm2.x, k.sm2.y);
        } else if ((keyType & KX_ASYM_ECC) != 0) {
            coord = KxEccGetModLen(keyType);
            if (coord <= sizeof k.ecc.x) rc = read_point(data, len, coord, k.ecc.x, k.ecc.y);
        }
        if (rc != KX_OK) return rc;
        k.type = keyType;
        k.keyLen = coord;
        return KX_OK;
    });
}

KX_API uint32_t KxDerEncodePriKey(const KX_ASYM_KEY* key, uint8_t* out, uint32_t* outLen) {
    if (key == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (key->type != KX_ASYM_RSA) return KX_ERR_INVALID_DATA;
    if (!rsa_lengths_fit(*key, 2)) return KX_ERR_INVALID_PARAMETER;
    static const uint8_t kVersion = 0;
    const KX_RSA_KEY_FIELDS& r = key->rsa;
    const uint32_t n = key->keyLen;
    const uint32_t half = n / 2;
    const RsaPart parts[] = {{&kVersion, 1}, {r.n, n},       {r.e, r.eLen},   {r.d, n},        {r.p, half},
                             {r.q, half},    {r.dP, half},   {r.dQ, half},    {r.qInv, half}};
    return write_integer_sequence(parts, out, outLen);
}

KX_API uint32_t KxDerDecodePriKey(const uint8_t* data, uint32_t len, KX_ASYM_KEY* key) {
    if (data == nullptr || len == 0 || key == nullptr) return KX_ERR_INVALID_PARAMETER;
    kx::der::Header h;
    if (kx::der::read_header(data, len, 4, h) != KX_OK) return KX_ERR_INVALID_DATA;
    if (h.tag == 0x30) {
        // The record is rebuilt from nothing: no byte of an earlier key stays
        // in the slot tails, and a failure leaves no half key.
        return decode_into(key, [&](KX_ASYM_KEY& k) { return read_rsa_private(data, len, k); });
    }
    if (h.tag != 0x02) return KX_ERR_INVALID_DATA;
    // SM2: the bare scalar, right-aligned in d; the public point stays.
    const uint8_t* c = data + h.headerLen;
    uint32_t n = h.contentLen;
    drop_one_zero(c, n);
    if (n > sizeof key->sm2.d) return KX_ERR_INVALID_DATA;
    key->type = KX_ASYM_SM2;
    key->keyLen = kSm2Coord;
    std::memset(key->sm2.d, 0, sizeof key->sm2.d - n);
    std::memcpy(key->sm2.d + (sizeof key->sm2.d - n), c, n);
    return KX_OK;
}
