// OID text both ways, the OID -> algorithm table and AlgorithmIdentifier nodes.
#include <kxcommon/hash.h>

#include <cstring>
#include <string>

#include "internal/guard.h"
#include "internal/output.h"
#include "pki/asn1/asn1.h"
#include "pki/oid.h"

namespace {

struct OidRow {
    const char* text;
    uint32_t alg;
    uint32_t hashId;
};

// Searched in order; the inverse lookups (signature and curve OIDs) take the
// first row that matches, so the preferred OID of an algorithm comes first.
constexpr OidRow kOids[] = {
    {"1.2.840.113549.1.1.1", KX_ASN1_ALG_RSA, 0},
    {"1.2.840.113549.1.1.4", KX_ASN1_ALG_RSA, KX_HASH_MD5},
    {"1.2.840.113549.1.1.5", KX_ASN1_ALG_RSA, KX_HASH_SHA1},
    {"1.3.14.3.2.29", KX_ASN1_ALG_RSA, KX_HASH_SHA1},
    {"1.2.840.113549.1.1.11", KX_ASN1_ALG_RSA, KX_HASH_SHA256},
    {"1.2.840.113549.1.1.12", KX_ASN1_ALG_RSA, KX_HASH_SHA384},
    {"1.2.840.113549.1.1.13", KX_ASN1_ALG_RSA, KX_HASH_SHA512},
    {"1.2.156.10197.1.504", KX_ASN1_ALG_RSA, KX_HASH_SM3},
    {"1.2.156.10197.1.301", KX_ASN1_ALG_SM2, 0},
    {"1.2.156.10197.1.301.1", KX_ASN1_ALG_SM2, 0},
    {"1.2.156.10197.1.501", KX_ASN1_ALG_SM2, KX_HASH_SM3},
    {"1.2.840.10045.2.1", KX_ASN1_ALG_EC, 0},
    {"1.2.840.10045.4.1", KX_ASN1_ALG_EC, KX_HASH_SHA1},
    {"1.2.840.10045.4.3.2", KX_ASN1_ALG_EC, KX_HASH_SHA256},
    {"1.2.840.10045.4.3.3", KX_ASN1_ALG_EC, KX_HASH_SHA384},
    {"1.2.840.10045.4.3.4", KX_ASN1_ALG_EC, KX_HASH_SHA512},
    {"1.3.14.3.2.26", KX_ASN1_ALG_DIGEST, KX_HASH_SHA1},
    {"1.2.156.10197.1.401", KX_ASN1_ALG_DIGEST, KX_HASH_SM3},
    {"2.16.840.1.101.3.4.2.1", KX_ASN1_ALG_DIGEST, KX_HASH_SHA256},
    {"2.16.840.1.101.3.4.2.2", KX_ASN1_ALG_DIGEST, KX_HASH_SHA384},
    {"2.16.840.1.101.3.4.2.3", KX_ASN1_ALG_DIGEST, KX_HASH_SHA512},
    {"1.2.840.113549.2.5", KX_ASN1_ALG_RSA, KX_HASH_MD5},
    {"1.3.6.1.4.1.4929.1.7", KX_ASN1_ALG_3DES, 0},
    {"1.2.156.10197.1.301.3", KX_ASN1_ALG_SM4, 0},
    {"1.2.840.10045.3.1.1", 0x101, 0},
    {"1.3.132.0.33", 0x102, 0},
    {"1.2.840.10045.3.1.7", 0x103, 0},
    {"1.3.132.0.34", 0x104, 0},
    {"1.3.132.0.35", 0x105, 0},
    {"1.3.132.0.31", 0x111, 0},
    {"1.3.132.0.32", 0x112, 0},
    {"1.3.132.0.10", 0x113, 0},
};

bool is_curve_code(uint32_t alg) noexcept { return (alg & 0x100) != 0; }

}  // namespace

uint32_t KxAsn1OidFromText(const char* text, uint8_t* out, uint32_t* outLen) {
    if (text == nullptr || out == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    constexpr size_t kMaxText = KX_ASN1_OID_BUFFER - 1;
    const size_t n = strnlen(text, kMaxText + 1);
    if (n > kMaxText) return KX_ERR_INVALID_DATA;
    size_t len = 0;
    const uint32_t rc = kx::oid::from_text({text, n}, out + 2, KX_ASN1_OID_BUFFER - 2, len);
    if (rc != KX_OK) return rc;
    out[0] = 0x06;
    out[1] = static_cast<uint8_t>(len);
    kx::out::report(outLen, len + 2);
    return KX_OK;
}

uint32_t KxAsn1OidToText(const uint8_t* content, uint32_t len, char* text, uint32_t capacity) {
    if (text == nullptr || capacity == 0 || (content == nullptr && len > 0)) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        std::string s;
        const uint32_t rc = kx::oid::to_text(content, len, s);
        if (rc != KX_OK) return rc;
        return kx::out::cut_text(s.data(), s.size(), text, capacity);
    });
}

uint32_t KxAsn1OidToText(const KxAsn1Node* oid, char* text, uint32_t capacity) {
    if (oid == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (oid->tag != 0x06 || oid->constructed != 0) return KX_ERR_INVALID_DATA;
    return KxAsn1OidToText(oid->content, oid->length, text, capacity);
}

uint32_t KxAsn1OidElementToText(const uint8_t* element, uint32_t len, char* text, uint32_t capacity) {
    if (element == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (len < 2 || element[0] != 0x06 || element[1] >= 0x80 || element[1] != len - 2) return KX_ERR_INVALID_DATA;
    return KxAsn1OidToText(element + 2, element[1], text, capacity);
}

uint32_t KxAsn1OidToAlg(const KxAsn1Node* oid, uint32_t* alg, uint32_t* hashId) {
    if (oid == nullptr || alg == nullptr || hashId == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (oid->tag != 0x06 || oid->constructed != 0) return KX_ERR_INVALID_DATA;
    return kx::guarded([&]() -> uint32_t {
        std::string s;
        const uint32_t rc = kx::oid::to_text(oid->content, oid->length, s);
        if (rc != KX_OK) return rc;
        for (const OidRow& row : kOids) {
            if (s == row.text) {
                *alg = row.alg;
                *hashId = row.hashId;
                return KX_OK;
            }
        }
        return KX_ERR_INVALID_DATA;
    });
}

uint32_t KxAsn1SigAlgOid(uint32_t hashId, const char** text) {
    if (text == nullptr) return KX_ERR_INVALID_PARAMETER;
    for (const OidRow& row : kOids) {
        if (row.alg == KX_ASN1_ALG_RSA && row.hashId == hashId) {
            *text = row.text;
            return KX_OK;
        }
    }
    return KX_ERR_INVALID_PARAMETER;
}

uint32_t KxAsn1CurveOid(uint32_t curveId, const char** text) {
    if (text == nullptr) return KX_ERR_INVALID_PARAMETER;
    for (const OidRow& row : kOids) {
        if (is_curve_code(row.alg) && row.alg == curveId) {
            *text = row.text;
            return KX_OK;
        }
    }
    return KX_ERR_INVALID_PARAMETER;
}

uint32_t KxAsn1NewAlgId(const char* oidText, KxAsn1Node* params, KxAsn1Node** out) {
    if (out == nullptr || (params != nullptr && (params->parent != nullptr || params->next != nullptr)))
        return KX_ERR_INVALID_PARAMETER;
    kx::asn1::Tree oid;
    kx::asn1::Tree null;
    uint32_t rc = KxAsn1NewOid(oidText, &oid.node);
    if (rc == KX_OK && params == nullptr) {
        rc = KxAsn1NewNull(&null.node);
        params = null.get();
    }
    if (rc == KX_OK) rc = KxAsn1NewPair(0x30, &params, &oid.node);
    if (rc != KX_OK) return rc;
    null.release();  // now a child of the pair
    *out = oid.release();
    return KX_OK;
}
