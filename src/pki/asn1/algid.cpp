// AlgorithmIdentifier nodes for keys, and reading them back.
#include "pki/asn1/asn1.h"
#include "pki/oid_registry.h"

namespace {

using kx::der::Tag;
using kx::oid::Id;

// Reads the algorithm; with `keyParams` code 3 must carry a curve OID.
uint32_t read_alg(const KxAsn1Node* algId, bool keyParams, uint32_t& alg, uint32_t& hashId) {
    if (algId->tag != Tag::kSequence || algId->firstChild == nullptr) return KX_ERR_INVALID_DATA;
    uint32_t rc = KxAsn1OidToAlg(algId->firstChild, &alg, &hashId);
    if (rc != KX_OK || alg != KX_ASN1_ALG_EC) return rc;
    const KxAsn1Node* params = algId->firstChild->next;
    if (params == nullptr && keyParams) return KX_ERR_INVALID_DATA;
    if (params == nullptr || (params->tag != Tag::kOid && !keyParams)) {
        alg = KX_ASN1_ALG_DIGEST;  // ECDSA without a named curve
        return KX_OK;
    }
    uint32_t curve = 0;
    uint32_t unused = 0;
    if ((rc = KxAsn1OidToAlg(params, &curve, &unused)) != KX_OK) return rc;
    if (!kx::oid::names_curve(curve)) return KX_ERR_INVALID_DATA;
    alg = curve;
    return KX_OK;
}

}  // namespace

uint32_t KxAsn1NewKeyAlgId(uint32_t keyType, uint32_t hashId, KxAsn1Node** out) {
    if (out == nullptr) return KX_ERR_INVALID_PARAMETER;
    const char* oid = nullptr;
    uint32_t rc = KX_OK;
    if (keyType == KX_ASN1_ALG_RSA) {
        if ((rc = KxAsn1SigAlgOid(hashId, &oid)) != KX_OK) return rc;
        return KxAsn1NewAlgId(oid, nullptr, out);
    }
    if (keyType == KX_ASN1_ALG_SM2) {
        oid = kx::oid::get(Id::kSm2).text;
    } else if ((rc = KxAsn1CurveOid(keyType, &oid)) != KX_OK) {
        return rc;
    }
    kx::asn1::Tree curve;
    if ((rc = KxAsn1NewOid(oid, &curve.node)) != KX_OK) return rc;
    if ((rc = KxAsn1NewAlgId(kx::oid::get(Id::kEcPublicKey).text, curve.get(), out)) != KX_OK) return rc;
    curve.release();  // now the parameters of *out
    return KX_OK;
}

uint32_t KxAsn1ReadAlgId(const KxAsn1Node* algId, uint32_t* alg, uint32_t* hashId) {
    if (algId == nullptr || alg == nullptr || hashId == nullptr) return KX_ERR_INVALID_PARAMETER;
    uint32_t a = 0;
    uint32_t h = 0;
    const uint32_t rc = read_alg(algId, false, a, h);
    if (rc != KX_OK) return rc;
    *alg = a;
    *hashId = h;
    return KX_OK;
}

uint32_t KxAsn1ReadKeyAlgId(const KxAsn1Node* algId, uint32_t* alg) {
    if (algId == nullptr || alg == nullptr) return KX_ERR_INVALID_PARAMETER;
    uint32_t a = 0;
    uint32_t h = 0;
    const uint32_t rc = read_alg(algId, true, a, h);
    if (rc != KX_OK) return rc;
    *alg = a;
    return KX_OK;
}
