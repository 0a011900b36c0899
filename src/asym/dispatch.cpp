// The public-key dispatch: key generation, signing, verification,
// encryption and decryption for RSA, SM2 and ECC key records, routed by the
// record's type (KxAsymGenKeyPair, KxAsymSign, KxAsymSignMsg,
// KxAsymVerifySignature, KxAsymVerifySignatureMsg, KxAsymEnc, KxAsymDec).
#include <kxcommon/asym.h>
#include <kxcommon/ecc.h>
#include <kxcommon/hash.h>
#include <kxcommon/padding.h>
#include <kxcommon/rsa.h>
#include <kxcommon/sm2.h>

#include <cstring>

#include "asym/rsa/util.h"
#include "asym/sm2/sm2.h"
#include "internal/output.h"

namespace {

enum class Kind { Rsa, Sm2, Ecc, Other };

Kind kind_of(const KX_ASYM_KEY& key) {
    if (key.type == KX_ASYM_RSA) return Kind::Rsa;
    if (key.type == KX_ASYM_SM2) return Kind::Sm2;
    if ((key.type & KX_ASYM_ECC) != 0) return Kind::Ecc;
    return Kind::Other;
}

constexpr uint32_t kSm2Len = kx::sm2::kLen;

// An elliptic-curve context owned for one call.
class EccCtx {
public:
    EccCtx() = default;
    ~EccCtx() { KxEccRelease(&ctx_); }
    EccCtx(const EccCtx&) = delete;
    EccCtx& operator=(const EccCtx&) = delete;
    uint32_t open(uint32_t curveId) { return KxEccInit(curveId, &ctx_); }
    KX_ECC_CTX* get() const { return ctx_; }

private:
    KX_ECC_CTX* ctx_ = nullptr;
};

// The field length of an ECC record's curve: KX_ERR_NOT_SUPPORTED for a
// curve missing from the table, KX_ERR_INVALID_PARAMETER when keyLen is
// not that length.
uint32_t ecc_len(const KX_ASYM_KEY& key, uint32_t& len) {
    len = KxEccGetModLen(key.type);
    if (len == 0) return KX_ERR_NOT_SUPPORTED;
    return key.keyLen == len ? KX_OK : KX_ERR_INVALID_PARAMETER;
}

// An ECC record's context and public point x || y for a verification,
// once the record and the signature length have been checked.
struct EccVerifier {
    EccCtx ctx;
    uint8_t point[2 * sizeof(KX_ECC_KEY_FIELDS::x)];

    uint32_t open(const KX_ASYM_KEY& key, uint32_t sigLen) {
        uint32_t len = 0;
        uint32_t rc = ecc_len(key, len);
        if (rc != KX_OK) return rc;
        if (sigLen != 2 * len) return KX_ERR_INVALID_PARAMETER;
        if ((rc = ctx.open(key.type)) != KX_OK) return rc;
        std::memcpy(point, key.ecc.x, len);
        std::memcpy(point + len, key.ecc.y, len);
        return KX_OK;
    }
};

// The raw RSA operation on exactly keyLen bytes: public (n, e) or private
// (CRT), by the length query.
uint32_t rsa_raw(const KX_ASYM_KEY& key, bool priv, const uint8_t* data, uint32_t len, uint8_t* out,
                 uint32_t* outLen) {
    if (!kx::rsa::valid_len(key.keyLen) || len != key.keyLen) return KX_ERR_INVALID_PARAMETER;
    kx::out::Slot slot = kx::out::reserve(out, outLen, len);
    if (!slot) return slot.rc;
    const KX_RSA_KEY_FIELDS& r = key.rsa;
    return priv ? KxRsaDec(len, r.p, r.q, r.dP, r.dQ, r.qInv, data, slot.data)
                : KxRsaEnc(len, r.n, r.e, r.eLen, data, slot.data);
}

// A raw signature goes out by the length query on outLen, or into out
// without a capacity check when outLen is null.
constexpr kx::out::Rule kSignatureRule = kx::out::Rule::LengthOptional;

// The value an RSA signature over digest carries for hashId: the DigestInfo
// prefix and the digest, or a bare SM3 or MD5-SHA1 digest. 0 for any other id.
size_t rsa_expected(uint32_t hashId, const uint8_t* digest, uint8_t* t) {
    const size_t prefix = KxHashGetOid(hashId, t);
    if (prefix != 0) {
        const size_t len = t[prefix - 1];
        if (len > KX_HASH_MAX_DIGEST) return 0;
        std::memcpy(t + prefix, digest, len);
        return prefix + len;
    }
    const size_t bare = hashId == KX_HASH_SM3 ? 32 : hashId == KX_HASH_MD5_SHA1 ? 36 : 0;
    std::memcpy(t, digest, bare);
    return bare;
}

uint32_t rsa_verify(const KX_ASYM_KEY& key, uint32_t hashId, const uint8_t* digest, const uint8_t* sig,
                    uint32_t sigLen) {
    const uint32_t len = key.keyLen;
    if (!kx::rsa::valid_len(len) || sigLen != len) return KX_ERR_INVALID_PARAMETER;
    uint8_t block[kx::asym::kMaxBytes], payload[kx::asym::kMaxBytes];
    uint32_t rc = KxRsaPubKeyDec(len, key.rsa.n, key.rsa.e, key.rsa.eLen, sig, block);
    if (rc != KX_OK) return rc;
    uint32_t payloadLen = 0;
    rc = KxPaddingRemove(block, len, KX_PAD_PKCS1_TYPE1, len, payload, &payloadLen);
    if (rc != KX_OK) return rc;
    uint8_t t[KX_HASH_MAX_OID + KX_HASH_MAX_DIGEST];
    const size_t tLen = rsa_expected(hashId, digest, t);
    if (tLen == 0) return KX_ERR_INVALID_PARAMETER;
    return payloadLen == tLen && kx::ct_equal(payload, t, tLen) ? KX_OK : KX_ERR_VERIFY_FAILED;
}

// The digest a message is verified over with an RSA key, or an SM2 key
// without Z, into a zeroed buffer of 256 bytes (an SM2 key reads its first
// 32 as e).
uint32_t message_digest(uint32_t hashId, const uint8_t* msg, uint32_t msgLen, uint8_t* digest) {
    if (hashId == KX_HASH_MD5_SHA1)
        return KxHashData(KX_HASH_MD5, msg, msgLen, digest) == 16 &&
                       KxHashData(KX_HASH_SHA1, msg, msgLen, digest + 16) == 20
                   ? KX_OK
                   : KX_ERR_INVALID_PARAMETER;
    return KxHashData(hashId, msg, msgLen, digest) != 0 ? KX_OK : KX_ERR_INVALID_PARAMETER;
}

}  // namespace

KX_API uint32_t KxAsymGenKeyPair(KX_ASYM_KEY* key) {
    if (key == nullptr) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
    case Kind::Rsa: {
        if (!kx::rsa::valid_len(key->keyLen)) return KX_ERR_INVALID_PARAMETER;
        KX_RSA_KEY_FIELDS& r = key->rsa;
        std::memset(&r, 0, sizeof r);
        r.eLen = 4;
        return KxRsaGen(key->keyLen * 8, r.n, r.e, r.d, r.p, r.q, r.dP, r.dQ, r.qInv);
    }
    case Kind::Sm2:
        return KxSm2GenKey(key->sm2.d, key->sm2.x, key->sm2.y);
    case Kind::Ecc: {
        EccCtx ctx;
        uint32_t rc = ctx.open(key->type);
        if (rc != KX_OK) return rc;
        const uint32_t len = KxEccGetModLen(key->type);
        key->keyLen = len;
        KX_ECC_KEY_FIELDS& k = key->ecc;
        std::memset(&k, 0, sizeof k);
        uint8_t point[2 * sizeof k.x];
        rc = KxEccGenKey(ctx.get(), k.d, point);
        if (rc != KX_OK) return rc;
        std::memcpy(k.x, point, len);
        std::memcpy(k.y, point + len, len);
        return KX_OK;
    }
    case Kind::Other:
        break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

KX_API uint32_t KxAsymSign(const KX_ASYM_KEY* key, const uint8_t* data, uint8_t* out, uint32_t* outLen) {
    if (key == nullptr || data == nullptr || (out == nullptr && outLen == nullptr)) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
    case Kind::Rsa: {
        const uint32_t len = key->keyLen;
        if (!kx::rsa::valid_len(len)) return KX_ERR_INVALID_PARAMETER;
        kx::out::Slot slot = kx::out::reserve(out, outLen, len, kSignatureRule);
        if (!slot) return slot.rc;
        const KX_RSA_KEY_FIELDS& r = key->rsa;
        return KxRsaDec(len, r.p, r.q, r.dP, r.dQ, r.qInv, data, slot.data);
    }
    case Kind::Sm2: {
        if (key->keyLen != kSm2Len) return KX_ERR_INVALID_PARAMETER;
        kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * kSm2Len, kSignatureRule);
        if (!slot) return slot.rc;
        return KxSm2Sign(key->sm2.d, data, slot.data, slot.data + kSm2Len);
    }
    case Kind::Ecc: {
        uint32_t len = 0;
        uint32_t rc = ecc_len(*key, len);
        if (rc != KX_OK) return rc;
        kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * size_t{len}, kSignatureRule);
        if (!slot) return slot.rc;
        EccCtx ctx;
        rc = ctx.open(key->type);
        return rc != KX_OK ? rc : KxEccSign(ctx.get(), key->ecc.d, data, slot.data);
    }
    case Kind::Other:
        break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

KX_API uint32_t KxAsymSignMsg(const KX_ASYM_KEY* key, uint32_t hashId, const uint8_t* msg, uint32_t msgLen,
                              uint8_t* out, uint32_t* outLen) {
    if (key == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
    case Kind::Rsa: {
        if (!kx::rsa::valid_len(key->keyLen) || KxHashGetOid(hashId, nullptr) == 0)
            return KX_ERR_INVALID_PARAMETER;
        uint8_t digest[KX_HASH_MAX_DIGEST];
        if (KxHashData(hashId, msg, msgLen, digest) == 0) return KX_ERR_INVALID_PARAMETER;
        kx::out::Slot slot = kx::out::reserve(out, outLen, key->keyLen);
        if (!slot) return slot.rc;
        return KxRsaSign(key, hashId, digest, slot.data, nullptr);
    }
    case Kind::Sm2: {
        // The identity is always the default one; hashId plays no part.
        if (msg == nullptr || msgLen == 0 || !kx::sm2::usable_record(*key)) return KX_ERR_INVALID_PARAMETER;
        return kx::asym::run([&] {
            kx::sm2::Curve c;
            uint8_t e[kSm2Len];
            const uint32_t rc = kx::sm2::digest_with_z(*c, key->sm2.x, key->sm2.y, msg, msgLen, e);
            if (rc != KX_OK) return rc;
            kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * kSm2Len);
            return slot ? kx::sm2::sign(*c, key->sm2.d, e, nullptr, slot.data) : slot.rc;
        });
    }
    case Kind::Ecc: {
        uint32_t len = 0;
        uint32_t rc = ecc_len(*key, len);
        if (rc != KX_OK) return rc;
        kx::out::Slot slot = kx::out::reserve(out, outLen, 2 * size_t{len});
        if (!slot) return slot.rc;
        EccCtx ctx;
        rc = ctx.open(key->type);
        return rc != KX_OK ? rc : KxEccSignMsg(ctx.get(), key->ecc.d, hashId, msg, msgLen, slot.data);
    }
    case Kind::Other:
        break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

KX_API uint32_t KxAsymVerifySignature(const KX_ASYM_KEY* key, uint32_t hashId, const uint8_t* digest,
                                      const uint8_t* sig, uint32_t sigLen) {
    if (key == nullptr || digest == nullptr || sig == nullptr || sigLen == 0) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
    case Kind::Rsa:
        return rsa_verify(*key, hashId, digest, sig, sigLen);
    case Kind::Sm2:
        if (sigLen != 2 * kSm2Len) return KX_ERR_INVALID_PARAMETER;
        return KxSm2Verify(key->sm2.x, key->sm2.y, digest, sig, sig + kSm2Len);
    case Kind::Ecc: {
        EccVerifier v;
        const uint32_t rc = v.open(*key, sigLen);
        return rc != KX_OK ? rc : KxEccVerify(v.ctx.get(), v.point, digest, sig);
    }
    case Kind::Other:
        break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

KX_API uint32_t KxAsymVerifySignatureMsg(const KX_ASYM_KEY* key, uint32_t withZ, uint32_t hashId,
                                         const uint8_t* msg, uint32_t msgLen, const uint8_t* sig,
                                         uint32_t sigLen) {
    if (key == nullptr || msg == nullptr || msgLen == 0) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
    case Kind::Ecc: {
        EccVerifier v;
        const uint32_t rc = v.open(*key, sigLen);
        return rc != KX_OK ? rc : KxEccVerifySignatureMsg(v.ctx.get(), v.point, hashId, msg, msgLen, sig);
    }
    case Kind::Sm2:
        if (hashId == KX_HASH_SM3 && withZ == 1) {
            if (!kx::sm2::usable_record(*key)) return KX_ERR_INVALID_PARAMETER;
            return kx::asym::run([&] {
                kx::sm2::Curve c;
                uint8_t e[kSm2Len];
                const uint32_t rc = kx::sm2::digest_with_z(*c, key->sm2.x, key->sm2.y, msg, msgLen, e);
                if (rc != KX_OK) return rc;
                if (sig == nullptr || sigLen != 2 * kSm2Len) return KX_ERR_INVALID_PARAMETER;
                return kx::sm2::verify(*c, key->sm2.x, key->sm2.y, e, sig);
            });
        }
        [[fallthrough]];
    case Kind::Rsa: {
        uint8_t digest[256] = {};
        const uint32_t rc = message_digest(hashId, msg, msgLen, digest);
        return rc != KX_OK ? rc : KxAsymVerifySignature(key, hashId, digest, sig, sigLen);
    }
    case Kind::Other:
        break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

KX_API uint32_t KxAsymEnc(const KX_ASYM_KEY* key, const uint8_t* data, uint32_t len, uint8_t* out,
                          uint32_t* outLen) {
    if (key == nullptr || data == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
    case Kind::Rsa:
        return rsa_raw(*key, false, data, len, out, outLen);
    case Kind::Sm2:
        if (key->keyLen != kSm2Len) return KX_ERR_INVALID_PARAMETER;
        return KxSm2Enc(key->sm2.x, key->sm2.y, data, len, out, outLen);
    case Kind::Ecc:
    case Kind::Other:
        break;
    }
    return KX_ERR_NOT_SUPPORTED;
}

KX_API uint32_t KxAsymDec(const KX_ASYM_KEY* key, const uint8_t* data, uint32_t len, uint8_t* out,
                          uint32_t* outLen) {
    if (key == nullptr || data == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    switch (kind_of(*key)) {
    case Kind::Rsa:
        return rsa_raw(*key, true, data, len, out, outLen);
    case Kind::Sm2:
        if (key->keyLen != kSm2Len) return KX_ERR_INVALID_PARAMETER;
        return KxSm2Dec(key->sm2.d, data, len, out, outLen);
    case Kind::Ecc:
    case Kind::Other:
        break;
    }
    return KX_ERR_NOT_SUPPORTED;
}
