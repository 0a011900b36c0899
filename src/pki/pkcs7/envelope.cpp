// The CFCA key envelope: a private key sealed for a recipient's RSA or SM2
// public key (KxCfcaEnvelopData) and an envelope split into its parts
// (KxCfcaEnvelopDataDecode).
//
// The RSA form takes the raw RSA public operation and the triple-DES
// engine, the SM2 form the SM2 encryption core, through the internal
// facades of their areas; every secret on the way (the session key, its
// padded block, the plaintext key) sits in wiped storage.
#include <kxcommon/der.h>
#include <kxcommon/p7.h>
#include <kxcommon/padding.h>
#include <kxcommon/symm.h>

#include <cstring>
#include <vector>

#include "asym/rsa/rsa.h"
#include "asym/rsa/util.h"
#include "asym/sm2/sm2.h"
#include "internal/ossl.h"
#include "internal/secure.h"
#include "pki/der/reader.h"
#include "pki/oid_registry.h"
#include "pki/pkcs7/handout.h"
#include "symm/engines.h"

namespace {

using kx::der::Bytes;
using kx::der::Element;
using kx::der::Reader;
using kx::der::Writer;
using kx::oid::Id;

// Three-key triple DES, the only cipher the RSA form is made with.
constexpr uint32_t kSessionKeyLen = 24;
constexpr uint32_t kDesBlock = 8;

// The SM2 form's plaintext: x || y || d of the transported key.
constexpr size_t kSm2Plain = 3 * kx::sm2::kLen;

uint32_t seal_rsa(const KX_ASYM_KEY& recipient, uint32_t symmId, const KX_ASYM_KEY& key, uint8_t** out,
                  uint32_t* outLen) {
    if (symmId != KX_SYMM_3DES_3KEY) return KX_ERR_INVALID_DATA;
    const uint32_t n = recipient.keyLen;
    if (!kx::rsa::valid_len(n)) return KX_ERR_INVALID_PARAMETER;

    // The transported key, PKCS#5-padded (the pad goes in place).
    uint32_t derLen = 0;
    uint32_t rc = KxDerEncodePriKey(&key, nullptr, &derLen);
    if (rc != KX_OK) return rc;
    kx::SecureBytes sealed(derLen + kDesBlock);
    if ((rc = KxDerEncodePriKey(&key, sealed.data(), &derLen)) != KX_OK) return rc;
    uint32_t paddedLen = 0;
    if ((rc = KxPadding(sealed.data(), derLen, KX_PAD_PKCS5, kDesBlock, sealed.data(), &paddedLen)) != KX_OK)
        return rc;
    sealed.resize(paddedLen);

    // A fresh session key seals it and travels in a type-2 block.
    kx::Wiped<uint8_t[kSessionKeyLen]> session;
    KxGetRand(*session, kSessionKeyLen);
    kx::symm::des_crypt(*session, kSessionKeyLen, false, true, nullptr, sealed.data(), sealed.data(),
                        sealed.size());
    kx::SecureBytes block(n);
    uint32_t blockLen = 0;
    if ((rc = KxPadding(*session, kSessionKeyLen, KX_PAD_PKCS1_TYPE2, n, block.data(), &blockLen)) != KX_OK)
        return rc;
    std::vector<uint8_t> encryptedKey(n);
    const KX_RSA_KEY_FIELDS& r = recipient.rsa;
    if ((rc = kx::rsa::public_op(n, r.n, r.e, r.eLen, block.data(), encryptedKey.data())) != KX_OK) return rc;

    static constexpr uint8_t kVersion1 = 1;
    return kx::pkcs7::produce_block(out, outLen, [&](Writer& w) {
        w.sequence([&](Writer& env) {
            env.integer(Bytes(&kVersion1, 1));
            env.oid(kx::oid::get(Id::kRsaEncryption).content());
            env.oid(kx::oid::get(Id::kCfcaDes3).content());
            env.octet_string(encryptedKey);
            env.octet_string(sealed);
        });
    });
}

uint32_t seal_sm2(const KX_ASYM_KEY& recipient, const KX_ASYM_KEY& key, uint8_t** out, uint32_t* outLen) {
    using kx::sm2::kLen;
    if (!kx::sm2::usable_record(recipient) || !kx::sm2::usable_record(key)) return KX_ERR_INVALID_PARAMETER;
    kx::Wiped<uint8_t[kSm2Plain]> plain;
    std::memcpy(*plain, key.sm2.x, kLen);
    std::memcpy(*plain + kLen, key.sm2.y, kLen);
    std::memcpy(*plain + 2 * kLen, key.sm2.d, kLen);
    uint8_t xy[kx::sm2::kPoint];
    std::memcpy(xy, recipient.sm2.x, kLen);
    std::memcpy(xy + kLen, recipient.sm2.y, kLen);
    uint8_t cipher[kSm2Plain + kx::sm2::kOverhead];
    const uint32_t rc = kx::sm2::encrypt(xy, *plain, kSm2Plain, KX_SM2_C1C3C2, nullptr, cipher);
    if (rc != KX_OK) return rc;
    return kx::pkcs7::produce_block(out, outLen, [&](Writer& w) { w.octet_string(cipher); });
}

// The parts of an envelope, pointing into its bytes.
struct Parts {
    bool rsaForm = false;  // the SEQUENCE, with an encryptedKey
    uint32_t asymAlg = KX_ASN1_ALG_SM2;
    uint32_t symmAlg = KX_CFCA_SYMM_NONE;
    Bytes encryptedKey;
    Bytes encryptedPrivateKey;
};

// The RSA form's asymmetric code: that of a key algorithm of the OID ->
// algorithm table, an elliptic-curve key read as SM2; 0 for anything else.
uint32_t asym_code(Bytes oid) noexcept {
    const kx::oid::Entry* e = kx::oid::find(oid);
    if (e == nullptr) return 0;
    switch (e->alg) {
        case KX_ASN1_ALG_RSA:
        case KX_ASN1_ALG_SM2:
            return e->alg;
        case KX_ASN1_ALG_EC:
            return KX_ASN1_ALG_SM2;
        default:
            return 0;
    }
}

uint32_t split(Bytes der, Parts& p) noexcept {
    if (!kx::der::well_formed(der)) return KX_ERR_INVALID_DATA;
    Reader in(der, kx::der::kTreeLengthBytes);
    Element root;
    if (!in.next(root)) return KX_ERR_INVALID_DATA;
    if (!root.constructed) {
        p.encryptedPrivateKey = root.content;
        return KX_OK;
    }
    // { version, asymmetric OID, symmetric OID, encryptedKey, encryptedPrivateKey }
    p.rsaForm = true;
    Reader env = in.inside(root);
    Bytes asym, symm;
    if (!env.skip() || !env.oid(asym)) return KX_ERR_INVALID_PARAMETER;
    if ((p.asymAlg = asym_code(asym)) == 0) return KX_ERR_INVALID_DATA;
    if (!env.oid(symm)) return KX_ERR_INVALID_PARAMETER;
    const kx::oid::Entry* cipher = kx::oid::find(symm);
    if (cipher != &kx::oid::get(Id::kCfcaDes3) && cipher != &kx::oid::get(Id::kSm2Encrypt))
        return KX_ERR_INVALID_DATA;
    p.symmAlg = cipher->alg;
    if (!env.octet_string(p.encryptedKey) || !env.octet_string(p.encryptedPrivateKey))
        return KX_ERR_INVALID_PARAMETER;
    return KX_OK;
}

}  // namespace

static_assert(KX_CFCA_SYMM_3DES == KX_ASN1_ALG_3DES && KX_CFCA_SYMM_SM4 == KX_ASN1_ALG_SM4);

KX_API uint32_t KxCfcaEnvelopData(const KX_ASYM_KEY* recipient, uint32_t symmId, const KX_ASYM_KEY* key,
                                  uint8_t** out, uint32_t* outLen) {
    if (out != nullptr) *out = nullptr;
    if (recipient == nullptr || key == nullptr || out == nullptr || outLen == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded<kx::ossl::Engine>([&]() -> uint32_t {
        if (recipient->type == KX_ASYM_RSA) return seal_rsa(*recipient, symmId, *key, out, outLen);
        if (recipient->type == KX_ASYM_SM2) return seal_sm2(*recipient, *key, out, outLen);
        return KX_ERR_INVALID_PARAMETER;
    });
}

KX_API uint32_t KxCfcaEnvelopDataDecode(const uint8_t* der, uint32_t len, uint32_t* asymAlg,
                                        uint32_t* symmAlg, uint8_t** encryptedKey, uint32_t* encryptedKeyLen,
                                        uint8_t** encryptedPrivateKey, uint32_t* encryptedPrivateKeyLen) {
    if (der == nullptr || len == 0 || asymAlg == nullptr || symmAlg == nullptr || encryptedKey == nullptr ||
        encryptedKeyLen == nullptr || encryptedPrivateKey == nullptr || encryptedPrivateKeyLen == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    *encryptedKey = nullptr;
    *encryptedPrivateKey = nullptr;
    Parts p;
    uint32_t rc = split({der, len}, p);
    if (rc != KX_OK) return rc;
    uint8_t* key = nullptr;
    uint32_t keyLen = 0;
    if (p.rsaForm && (rc = kx::pkcs7::hand_out(p.encryptedKey, &key, &keyLen)) != KX_OK) return rc;
    if ((rc = kx::pkcs7::hand_out(p.encryptedPrivateKey, encryptedPrivateKey, encryptedPrivateKeyLen)) !=
        KX_OK) {
        void* block = key;
        KxMemFree(&block);
        return rc;
    }
    *encryptedKey = key;
    *encryptedKeyLen = keyLen;
    *asymAlg = p.asymAlg;
    *symmAlg = p.symmAlg;
    return KX_OK;
}
