// The public-key dispatch: key generation, signing, verification,
// encryption and decryption for RSA, SM2 and ECC key records, routed by the
// record's type (KxAsymGenKeyPair, KxAsymSign, KxAsymSignMsg,
// KxAsymVerifySignature, KxAsymVerifySignatureMsg, KxAsymEnc, KxAsymDec).
//
// Each exported function runs its body, defined here first, under one
// barrier; the bodies call the internal operations of the RSA, SM2 and
// curve code.
#include <kxcommon/asym.h>
#include <kxcommon/hash.h>
#include <kxcommon/padding.h>

#include <cstddef>
#include <cstring>

#include "asym/digest.h"
#include "asym/ecc/context.h"
#include "asym/ecc/curves.h"
#include "asym/rsa/key.h"
#include "asym/rsa/rsa.h"
#include "asym/rsa/util.h"
#include "asym/sm2/sm2.h"
#include "internal/output.h"

namespace {

// Sorts a key record by its type word into a family, and the bodies below switch on that family,
// answering KX_ERR_NOT_SUPPORTED where it has no such operation. A body first rejects null
// pointers, then checks the record's keyLen or the signature length where the family calls for it,
// and only then reaches the key arithmetic. The signing bodies also reserve their output before
// the private key is used. The message forms reduce the message to a digest and continue like the
// digest forms. Nothing is kept between calls: the caller's record carries the key, and curve
// contexts are opened and released within one call.
enum class Kind { Rsa, Sm2, Ecc, Other };

// RSA and SM2 are matched as whole values before the ECC bit is tested, so a type equal to one of
// them can never be taken for a curve. An ECC type is recognised by that bit alone; whether its
// curve exists is found out later, by ecc_len or kx::ecc::open.
Kind kind_of(const KX_ASYM_KEY& key) {
    if (key.type == KX_ASYM_RSA) return Kind::Rsa;
    if (key.type == KX_ASYM_SM2) return Kind::Sm2;
    if ((key.type & KX_ASYM_ECC) != 0) return Kind::Ecc;
    return Kind::Other;
}

// The width of an SM2 record's scalars and coordinates and of the value e. A signature r || s is
// therefore 2 * kSm2Len bytes.
constexpr uint32_t kSm2Len = kx::sm2::kLen;

// The field length of an ECC record's curve: KX_ERR_NOT_SUPPORTED for a
// curve missing from the table, KX_ERR_INVALID_PARAMETER when keyLen is
// not that length.
uint32_t ecc_len(const KX_ASYM_KEY& key, uint32_t& len) {
    // The whole type word is the curve's table id, with the ECC bit left in.
    const kx::ecc::Curve* curve = kx::ecc::find_curve(key.type);
    len = curve != nullptr ? curve->modLen : 0;
    if (len == 0) return KX_ERR_NOT_SUPPORTED;
    return key.keyLen == len ? KX_OK : KX_ERR_INVALID_PARAMETER;
}

// An ECC record's public point x || y for a verification, once the record
// and the signature length have been checked.
struct EccPoint {
    // Sized for the widest coordinates a record can hold; a shorter curve uses only the first 2 *
    // len bytes.
    uint8_t xy[2 * sizeof(KX_ECC_KEY_FIELDS::x)];

    // Must return KX_OK before xy is read, since nothing is written to it on failure. With a
    // 32-byte field the signature must be 64 bytes, x fills bytes 0 to 31 and y follows at once
    // from byte 32, the packed form that the curve code decodes.
    uint32_t open(const KX_ASYM_KEY& key, uint32_t sigLen) {
        uint32_t len = 0;
        const uint32_t rc = ecc_len(key, len);
        if (rc != KX_OK) return rc;
        if (sigLen != 2 * len) return KX_ERR_INVALID_PARAMETER;
        std::memcpy(xy, key.ecc.x, len);
        std::memcpy(xy + len, key.ecc.y, len);
        return KX_OK;
    }
};

// The raw RSA operation on exactly keyLen bytes: public (n, e) or private
// (CRT), by the length query.
uint32_t rsa_raw(const KX_ASYM_KEY& key, bool priv, const uint8_t* data, uint32_t len, uint8_t* out,
                 uint32_t* outLen) {
    // No padding is added or removed here: with a 256-byte key the input must be exactly 256
    // bytes, and the result is 256 bytes as well.
    if (!kx::rsa::valid_len(key.keyLen) || len != key.keyLen) return KX_ERR_INVALID_PARAMETER;
    kx::out::Slot slot = kx::out::reserve(out, outLen, len);
    // A slot that tests false carries the code to return, so the key is not used unless there is
    // somewhere to write the result.
    if (!slot) return slot.rc;
    const KX_RSA_KEY_FIELDS& r = key.rsa;
    return priv ? kx::rsa::private_op(len, r.p, r.q, r.dP, r.dQ, r.qInv, data, slot.data)
                : kx::rsa::public_op(len, r.n, r.e, r.eLen, data, slot.data);
}

// A raw signature goes out by the length query on outLen, or into out
// without a capacity check when outLen is null.
constexpr kx::out::Rule kSignatureRule = kx::out::Rule::LengthOptional;

// The value an RSA signature over digest carries for hashId: the DigestInfo
// prefix and the digest, or a bare SM3 or MD5-SHA1 digest. 0 for any other id.
size_t rsa_expected(uint32_t hashId, const uint8_t* digest, uint8_t* t) {
    // The prefixed form wins when the id has one. The bare lengths are 32 for SM3 and 36 for
    // MD5-SHA1, which is 16 bytes of MD5 followed by 20 of SHA-1. Any other id copies nothing and
    // returns 0, which rsa_verify reports as KX_ERR_INVALID_PARAMETER.
    const size_t withPrefix = kx::rsa::digest_info(hashId, digest, t);
    if (withPrefix != 0) return withPrefix;
    const size_t bare = hashId == KX_HASH_SM3 ? 32 : hashId == KX_HASH_MD5_SHA1 ? 36 : 0;
    std::memcpy(t, digest, bare);
    return bare;
}

// The block is recovered only from a signature below n (rsa::recover), so
// s + n is not a second signature; then it is unpadded and compared.
uint32_t rsa_verify(const KX_ASYM_KEY& key, uint32_t hashId, const uint8_t* digest, const uint8_t* sig,
                    uint32_t sigLen) {
    const uint32_t len = key.keyLen;
    if (!kx::rsa::valid_len(len) || sigLen != len) return KX_ERR_INVALID_PARAMETER;
    uint8_t block[kx::asym::kMaxBytes], payload[kx::asym::kMaxBytes];
    uint32_t rc = kx::rsa::recover(len, key.rsa.n, key.rsa.e, key.rsa.eLen, sig, block);
    if (rc != KX_OK) return rc;
    uint32_t payloadLen = 0;
    rc = KxPaddingRemove(block, len, KX_PAD_PKCS1_TYPE1, len, payload, &payloadLen);
    if (rc != KX_OK) return rc;
    uint8_t t[KX_HASH_MAX_OID + KX_HASH_MAX_DIGEST];
    // The expected value is built only after the block has been recovered and unpadded, so a
    // malformed signature is reported ahead of an unsupported hashId.
    const size_t tLen = rsa_expected(hashId, digest, t);
    if (tLen == 0) return KX_ERR_INVALID_PARAMETER;
    // The lengths are compared first because ct_equal looks at tLen bytes only. For a bare SM3
    // digest tLen is 32, so a 33-byte payload fails even if its first 32 bytes match.
    return payloadLen == tLen && kx::ct_equal(payload, t, tLen) ? KX_OK : KX_ERR_VERIFY_FAILED;
}

// The digest a message is verified over with an RSA key, or an SM2 key
// without Z, into a zeroed buffer of 256 bytes (an SM2 key reads its first
// 32 as e).
uint32_t message_digest(uint32_t hashId, const uint8_t* msg, uint32_t msgLen, uint8_t* out) {
    using kx::asym::digest;
    // MD5 goes to bytes 0 to 15 and SHA-1 to bytes 16 to 35, the 36-byte layout that rsa_expected
    // copies for this id. Both lengths are checked, so a missing engine for either digest fails
    // the call.
    if (hashId == KX_HASH_MD5_SHA1)
        return digest(KX_HASH_MD5, msg, msgLen, out) == 16 &&
                       digest(KX_HASH_SHA1, msg, msgLen, out + 16) == 20
                   ? KX_OK
                   : KX_ERR_INVALID_PARAMETER;
    return digest(hashId, msg, msgLen, out) != 0 ? KX_OK : KX_ERR_INVALID_PARAMETER;
}

// Wipes everything after type and keyLen: what an earlier key, of any
// type, left in a record that is generated into.
void clear_key_material(KX_ASYM_KEY& key) {
    // Wiping the RSA view clears the other key views only while it reaches the end of the record.
    // A larger view added to the union stops the build here instead of leaving its tail unwiped.
    static_assert(sizeof key.rsa == sizeof key - offsetof(KX_ASYM_KEY, rsa), "the RSA view spans the union");
    kx::wipe(&key.rsa, sizeof key.rsa);
}

uint32_t gen_key_pair(KX_ASYM_KEY* key) {
    if (key == nullptr) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
        case Kind::Rsa: {
            // For RSA keyLen is an input, in bytes, and it is checked before the wipe so that a
            // refused length leaves the old record untouched.
            if (!kx::rsa::valid_len(key->keyLen)) return KX_ERR_INVALID_PARAMETER;
            clear_key_material(*key);
            KX_RSA_KEY_FIELDS& r = key->rsa;
            // Set after the wipe, which would clear it. Later public operations take the width of
            // e from this field.
            r.eLen = 4;
            // The size is passed in bits: a keyLen of 256 asks for a 2048-bit key.
            kx::rsa::generate(key->keyLen * 8, r.n, r.e, r.d, r.p, r.q, r.dP, r.dQ, r.qInv);
            return KX_OK;
        }
        case Kind::Sm2:
            clear_key_material(*key);
            return kx::sm2::generate(key->sm2.d, key->sm2.x, key->sm2.y);
        case Kind::Ecc: {
            // Opened before the record is touched: a type that is not in the curve table throws
            // KX_ERR_NOT_SUPPORTED from here, and the old key stays as it was.
            kx::ecc::Owned c = kx::ecc::open(key->type);
            const uint32_t len = c->modLen;
            // For ECC keyLen is an output. The caller's value is ignored, and the one stored is
            // what ecc_len later demands.
            key->keyLen = len;
            clear_key_material(*key);
            KX_ECC_KEY_FIELDS& k = key->ecc;
            uint8_t point[2 * sizeof k.x];
            const uint32_t rc = kx::ecc::generate(*c, k.d, point);
            if (rc != KX_OK) return rc;
            // The generated point is packed as x || y, so y starts at len and not at the size of
            // the x field. Each half goes to the front of its own field.
            std::memcpy(k.x, point, len);
            std::memcpy(k.y, point + len, len);
            return KX_OK;
        }
        case Kind::Other:
            break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

// Signs a value prepared by the caller. There is no length argument, so data must hold as many
// bytes as the key implies: keyLen for RSA, kSm2Len for SM2, the field length for ECC. At least
// one of out and outLen must be given.
uint32_t sign(const KX_ASYM_KEY* key, const uint8_t* data, uint8_t* out, uint32_t* outLen) {
    if (key == nullptr || data == nullptr || (out == nullptr && outLen == nullptr))
        return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
        case Kind::Rsa: {
            const uint32_t len = key->keyLen;
            if (!kx::rsa::valid_len(len)) return KX_ERR_INVALID_PARAMETER;
            kx::out::Slot slot = kx::out::reserve(out, outLen, len, kSignatureRule);
            if (!slot) return slot.rc;
            const KX_RSA_KEY_FIELDS& r = key->rsa;
            // The raw private operation: data must already be the padded block. To pass rsa_verify
            // it has to be PKCS #1 type 1 padding around the value that rsa_expected builds.
            return kx::rsa::private_op(len, r.p, r.q, r.dP, r.dQ, r.qInv, data, slot.data);
        }
        case Kind::Sm2: {
            if (key->keyLen != kSm2Len) return KX_ERR_INVALID_PARAMETER;
            kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * kSm2Len, kSignatureRule);
            if (!slot) return slot.rc;
            return kx::sm2::sign(*kx::sm2::curve(), key->sm2.d, data, nullptr, slot.data);
        }
        case Kind::Ecc: {
            uint32_t len = 0;
            uint32_t rc = ecc_len(*key, len);
            if (rc != KX_OK) return rc;
            kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * size_t{len}, kSignatureRule);
            if (!slot) return slot.rc;
            // The temporary context lives until the end of the full expression, so it outlasts the
            // signing call and is released even when that call throws.
            return kx::ecc::sign_value(*kx::ecc::open(key->type), key->ecc.d, data, slot.data);
        }
        case Kind::Other:
            break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

// Unlike sign, this needs outLen, and the output follows the default rule of reserve.
uint32_t sign_msg(const KX_ASYM_KEY* key, uint32_t hashId, const uint8_t* msg, uint32_t msgLen, uint8_t* out,
                  uint32_t* outLen) {
    if (key == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
        case Kind::Rsa: {
            // An id without a DigestInfo prefix is turned away before the message is hashed.
            if (!kx::rsa::valid_len(key->keyLen) || kx::hash::digest_info_prefix(hashId).len == 0)
                return KX_ERR_INVALID_PARAMETER;
            uint8_t digest[KX_HASH_MAX_DIGEST];
            // Hashing comes before the slot, so an empty message or an id without an engine is an
            // error even when only the length is asked for.
            if (kx::asym::digest(hashId, msg, msgLen, digest) == 0) return KX_ERR_INVALID_PARAMETER;
            kx::out::Slot slot = kx::out::reserve(out, outLen, key->keyLen);
            if (!slot) return slot.rc;
            return kx::rsa::sign(*key, hashId, digest, slot.data);
        }
        case Kind::Sm2: {
            // The identity is always the default one; hashId plays no part.
            if (msg == nullptr || msgLen == 0 || !kx::sm2::usable_record(*key))
                return KX_ERR_INVALID_PARAMETER;
            // One context serves both the digest and the signature. Z depends on the public point,
            // so x and y in the record are needed for signing too, not just d.
            kx::ecc::Owned c = kx::sm2::curve();
            uint8_t e[kSm2Len];
            const uint32_t rc = kx::sm2::digest_with_z(*c, key->sm2.x, key->sm2.y, msg, msgLen, e);
            if (rc != KX_OK) return rc;
            kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * kSm2Len);
            return slot ? kx::sm2::sign(*c, key->sm2.d, e, nullptr, slot.data) : slot.rc;
        }
        case Kind::Ecc: {
            uint32_t len = 0;
            uint32_t rc = ecc_len(*key, len);
            if (rc != KX_OK) return rc;
            // Here the slot comes first, and sign_message checks the message and hashId only once
            // there is a buffer to sign into.
            kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * size_t{len});
            if (!slot) return slot.rc;
            return kx::ecc::sign_message(*kx::ecc::open(key->type), key->ecc.d, hashId, msg, msgLen,
                                         slot.data);
        }
        case Kind::Other:
            break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

// The digest has no length argument. For RSA hashId decides how many bytes are read and which
// prefix is expected; SM2 and ECC ignore hashId and read a value of their fixed width.
uint32_t verify_signature(const KX_ASYM_KEY* key, uint32_t hashId, const uint8_t* digest, const uint8_t* sig,
                          uint32_t sigLen) {
    if (key == nullptr || digest == nullptr || sig == nullptr || sigLen == 0) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
        case Kind::Rsa:
            return rsa_verify(*key, hashId, digest, sig, sigLen);
        case Kind::Sm2:
            if (sigLen != 2 * kSm2Len) return KX_ERR_INVALID_PARAMETER;
            return kx::sm2::verify(*kx::sm2::curve(), key->sm2.x, key->sm2.y, digest, sig);
        case Kind::Ecc: {
            EccPoint q;
            const uint32_t rc = q.open(*key, sigLen);
            // The point is passed on only after open has succeeded, and the curve context is
            // opened only then.
            return rc != KX_OK ? rc : kx::ecc::verify_value(*kx::ecc::open(key->type), q.xy, digest, sig);
        }
        case Kind::Other:
            break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

uint32_t verify_signature_msg(const KX_ASYM_KEY* key, uint32_t withZ, uint32_t hashId, const uint8_t* msg,
                              uint32_t msgLen, const uint8_t* sig, uint32_t sigLen) {
    if (key == nullptr || msg == nullptr || msgLen == 0) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
        case Kind::Ecc: {
            EccPoint q;
            const uint32_t rc = q.open(*key, sigLen);
            if (rc != KX_OK) return rc;
            if (sig == nullptr) return KX_ERR_INVALID_PARAMETER;
            return kx::ecc::verify_message(*kx::ecc::open(key->type), q.xy, hashId, msg, msgLen, sig);
        }
        case Kind::Sm2:
            // The Z form needs SM3 and a withZ of exactly 1. Any other pair falls through to the
            // plain digest shared with RSA.
            if (hashId == KX_HASH_SM3 && withZ == 1) {
                if (!kx::sm2::usable_record(*key)) return KX_ERR_INVALID_PARAMETER;
                kx::ecc::Owned c = kx::sm2::curve();
                uint8_t e[kSm2Len];
                const uint32_t rc = kx::sm2::digest_with_z(*c, key->sm2.x, key->sm2.y, msg, msgLen, e);
                if (rc != KX_OK) return rc;
                if (sig == nullptr || sigLen != 2 * kSm2Len) return KX_ERR_INVALID_PARAMETER;
                return kx::sm2::verify(*c, key->sm2.x, key->sm2.y, e, sig);
            }
            [[fallthrough]];
        case Kind::Rsa: {
            // The zeros matter for an SM2 key with a short digest: 20 bytes of SHA-1 give an e of
            // those 20 bytes followed by 12 zero bytes.
            uint8_t digest[256] = {};
            const uint32_t rc = message_digest(hashId, msg, msgLen, digest);
            // Goes back through the digest form, which routes the key again and makes the null and
            // length checks on the signature that this path has not made yet.
            return rc != KX_OK ? rc : verify_signature(key, hashId, digest, sig, sigLen);
        }
        case Kind::Other:
            break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

// RSA input must already be padded to keyLen bytes. SM2 takes a message of its own length and
// writes the ciphertext in C1C3C2 order.
uint32_t encrypt(const KX_ASYM_KEY* key, const uint8_t* data, uint32_t len, uint8_t* out, uint32_t* outLen) {
    if (key == nullptr || data == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
        case Kind::Rsa:
            return rsa_raw(*key, false, data, len, out, outLen);
        case Kind::Sm2:
            if (key->keyLen != kSm2Len) return KX_ERR_INVALID_PARAMETER;
            return kx::sm2::encrypt_call(key->sm2.x, key->sm2.y, data, len, out, outLen, KX_SM2_C1C3C2);
        case Kind::Ecc:
        case Kind::Other:
            break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

// For RSA the output is the whole keyLen-byte block with its padding still in place, so removing
// it is left to the caller.
uint32_t decrypt(const KX_ASYM_KEY* key, const uint8_t* data, uint32_t len, uint8_t* out, uint32_t* outLen) {
    if (key == nullptr || data == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
        case Kind::Rsa:
            return rsa_raw(*key, true, data, len, out, outLen);
        case Kind::Sm2:
            if (key->keyLen != kSm2Len) return KX_ERR_INVALID_PARAMETER;
            return kx::sm2::decrypt_call(key->sm2.d, data, len, out, outLen, 0);
        case Kind::Ecc:
        case Kind::Other:
            break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

}  // namespace

using kx::guarded;
using kx::ossl::Engine;

// The barrier turns what the body throws into a return code, such as KX_ERR_NOT_SUPPORTED from
// opening an unknown curve.
KX_API uint32_t KxAsymGenKeyPair(KX_ASYM_KEY* key) {
    return guarded<Engine>([&] { return gen_key_pair(key); });
}

KX_API uint32_t KxAsymSign(const KX_ASYM_KEY* key, const uint8_t* data, uint8_t* out, uint32_t* outLen) {
    return guarded<Engine>([&] { return sign(key, data, out, outLen); });
}

KX_API uint32_t KxAsymSignMsg(const KX_ASYM_KEY* key, uint32_t hashId, const uint8_t* msg, uint32_t msgLen,
                              uint8_t* out, uint32_t* outLen) {
    return guarded<Engine>([&] { return sign_msg(key, hashId, msg, msgLen, out, outLen); });
}

KX_API uint32_t KxAsymVerifySignature(const KX_ASYM_KEY* key, uint32_t hashId, const uint8_t* digest,
                                      const uint8_t* sig, uint32_t sigLen) {
    return guarded<Engine>([&] { return verify_signature(key, hashId, digest, sig, sigLen); });
}

// withZ affects SM2 keys only; RSA and ECC keys give the same answer whatever its value.
KX_API uint32_t KxAsymVerifySignatureMsg(const KX_ASYM_KEY* key, uint32_t withZ, uint32_t hashId,
                                         const uint8_t* msg, uint32_t msgLen, const uint8_t* sig,
                                         uint32_t sigLen) {
    return guarded<Engine>(
        [&] { return verify_signature_msg(key, withZ, hashId, msg, msgLen, sig, sigLen); });
}

KX_API uint32_t KxAsymEnc(const KX_ASYM_KEY* key, const uint8_t* data, uint32_t len, uint8_t* out,
                          uint32_t* outLen) {
    return guarded<Engine>([&] { return encrypt(key, data, len, out, outLen); });
}

KX_API uint32_t KxAsymDec(const KX_ASYM_KEY* key, const uint8_t* data, uint32_t len, uint8_t* out,
                          uint32_t* outLen) {
    return guarded<Engine>([&] { return decrypt(key, data, len, out, outLen); });
}
