// The PKCS#10 CertificationRequest: assembled from an info and its
// signature (KxP10GenRequest), and read back with its self-signature
// checked (KxP10ParseRequest).
//
// Assembling reads the info with the DER cursor (only its key is needed)
// and writes the request straight into the caller's buffer; reading parses
// the request into a tree and walks it, and takes the signed bytes, the
// info as it stands in the input, from the cursor.
#include <kxcommon/asym.h>
#include <kxcommon/der.h>
#include <kxcommon/ecc.h>
#include <kxcommon/hash.h>
#include <kxcommon/p10.h>

#include <algorithm>

#include "internal/guard.h"
#include "internal/secure.h"
#include "pki/asn1/asn1.h"
#include "pki/der/reader.h"
#include "pki/der/writer.h"
#include "pki/oid_registry.h"

namespace {

using kx::asn1::Tree;
using kx::der::Bytes;
using kx::der::Reader;
using kx::der::Tag;
using kx::der::Writer;
using kx::oid::Id;

// ---- assembling -----------------------------------------------------------

// The signature algorithm of a key family and hash. Every curve key is of
// the family KX_ASYM_ECC.
struct SigAlg {
    uint32_t family;
    uint32_t hashId;
    Id oid;
};

constexpr SigAlg kSigAlgs[] = {
    {KX_ASYM_RSA, KX_HASH_MD5, Id::kMd5WithRsa},         {KX_ASYM_RSA, KX_HASH_SHA1, Id::kSha1WithRsa},
    {KX_ASYM_RSA, KX_HASH_SHA256, Id::kSha256WithRsa},   {KX_ASYM_RSA, KX_HASH_SHA384, Id::kSha384WithRsa},
    {KX_ASYM_RSA, KX_HASH_SHA512, Id::kSha512WithRsa},   {KX_ASYM_RSA, KX_HASH_SM3, Id::kSm3WithRsa},
    {KX_ASYM_SM2, KX_HASH_SM3, Id::kSm2WithSm3},         {KX_ASYM_ECC, 0, Id::kEcdsaWithSpecified},
    {KX_ASYM_ECC, KX_HASH_SHA1, Id::kEcdsaWithSha1},     {KX_ASYM_ECC, KX_HASH_SHA256, Id::kEcdsaWithSha256},
    {KX_ASYM_ECC, KX_HASH_SHA384, Id::kEcdsaWithSha384}, {KX_ASYM_ECC, KX_HASH_SHA512, Id::kEcdsaWithSha512},
};

const kx::oid::Entry* signature_oid(uint32_t keyType, uint32_t hashId) noexcept {
    const uint32_t family = kx::oid::is_curve_id(keyType) ? KX_ASYM_ECC : keyType;
    for (const SigAlg& a : kSigAlgs)
        if (a.family == family && a.hashId == hashId) return &kx::oid::get(a.oid);
    return nullptr;
}

// The subject key of an info: one SEQUENCE filling all of it, whose
// INTEGER and Name are stepped over to the SubjectPublicKeyInfo.
uint32_t info_key(Bytes info, KX_ASYM_KEY& key) {
    Reader in(info);
    Reader body;
    if (!in.sequence(body) || !in.end() || !body.skip(Tag::kInteger) || !body.skip(Tag::kSequence) ||
        body.empty())
        return KX_ERR_INVALID_DATA;
    return KxDerReadSpki(body.rest().data(), static_cast<uint32_t>(body.remaining()), &key);
}

uint32_t gen_request(Bytes info, const uint8_t* sig, uint32_t hashId, uint8_t* out, uint32_t* outLen) {
    KX_ASYM_KEY key;
    uint32_t rc = info_key(info, key);
    if (rc != KX_OK) return rc;
    const kx::oid::Entry* oid = signature_oid(key.type, hashId);
    if (oid == nullptr) return KX_ERR_INVALID_PARAMETER;

    // RSA signatures go in as they are; r || s of SM2 and curve keys as
    // SEQUENCE { INTEGER r, INTEGER s }.
    Bytes value(sig, key.keyLen);
    uint8_t der[2 * (sizeof key.ecc.x + 5) + 5];
    if (key.type != KX_ASYM_RSA) {
        uint32_t len = sizeof der;
        if ((rc = KxDerEncodeEccSignature(sig, 2 * KxEccGetModLen(key.type), der, &len)) != KX_OK) return rc;
        value = Bytes(der, len);
    }
    auto build = [&](Writer& w) {
        w.sequence([&](Writer& request) {
            request.raw(info);
            request.sequence([&](Writer& algId) {
                algId.oid(oid->content());
                algId.null();
            });
            request.bit_string(value);
        });
    };
    Writer measure;
    build(measure);
    if (measure.size() > KX_P10_MAX_REQUEST) return KX_ERR_INVALID_LENGTH;
    return kx::der::produce(out, outLen, build);
}

// ---- reading --------------------------------------------------------------

bool is_oid(const KxAsn1Node* n, Id id) noexcept {
    return n != nullptr && n->tag == Tag::kOid &&
           std::ranges::equal(kx::asn1::content(n), kx::oid::get(id).content());
}

// The subject as DN text by the length query. KxAsn1NameToText reports an
// attribute of more than two parts as a short buffer; a query without a
// buffer tells that apart from a buffer that is too small.
uint32_t name_text(const KxAsn1Node* name, char* dn, uint32_t* dnLen) {
    const uint32_t rc = KxAsn1NameToText(name, dn, dnLen);
    if (rc != KX_ERR_BUFFER_TOO_SMALL) return rc;
    uint32_t need = 0;
    return KxAsn1NameToText(name, nullptr, &need) == KX_ERR_BUFFER_TOO_SMALL ? KX_ERR_INVALID_DATA : rc;
}

// The second key of the public-key form: the first challengePassword
// attribute whose SET holds a SEQUENCE, read as a SubjectPublicKeyInfo.
// Other attributes, the SM2 form among them, are passed over.
uint32_t read_second_key(const KxAsn1Node* attrs, KX_ASYM_KEY& key2) {
    if (attrs->tag != Tag::context(0)) return KX_OK;
    for (const KxAsn1Node* attr = attrs->firstChild; attr != nullptr; attr = attr->next) {
        const KxAsn1Node* values = kx::asn1::child(attr, 1);
        if (attr->tag != Tag::kSequence || !is_oid(attr->firstChild, Id::kChallengePassword) ||
            values == nullptr || values->tag != Tag::kSet || values->firstChild == nullptr ||
            values->firstChild->tag != Tag::kSequence)
            continue;
        return KxAsn1ReadSpki(values->firstChild, &key2);
    }
    return KX_OK;
}

// True when a signature algorithm is one of the key's: ECDSA identifiers
// name no curve, or the key's own.
bool algorithm_fits(uint32_t alg, uint32_t keyType) noexcept {
    return alg == keyType || (kx::oid::is_curve_id(keyType) && alg == KX_ASN1_ALG_DIGEST);
}

// True when the dispatcher verifies with the key and the hash: RSA moduli
// of 1024, 2048 and 4096 bits with exponents of at most four bytes, SM2
// with SM3, and every hash named for RSA and curve keys.
bool verifiable(const KX_ASYM_KEY& key, uint32_t hashId) noexcept {
    if (key.type == KX_ASYM_RSA)
        return (key.keyLen == 128 || key.keyLen == 256 || key.keyLen == 512) && key.rsa.eLen <= 4 &&
               hashId != 0;
    return key.type == KX_ASYM_SM2 ? hashId == KX_HASH_SM3 : hashId != 0;
}

// Checks the signature value over the signed bytes with the subject key,
// which is then known to be one the dispatcher takes: whatever it refuses,
// a value that is not the key's signature, an RSA block without type-1
// padding or a point off the curve, does not match.
uint32_t verify(const KX_ASYM_KEY& key, uint32_t hashId, Bytes signedBytes, const KxAsn1Node* sigBits) {
    uint8_t sig[sizeof key.rsa.n];
    uint32_t sigLen = sizeof sig;
    if (KxAsn1ReadSigValue(sigBits, key.type, sig, &sigLen) != KX_OK || sigBits->content[0] != 0)
        return KX_ERR_VERIFY_FAILED;
    const uint32_t withZ = key.type == KX_ASYM_SM2 ? 1 : 0;
    const uint32_t rc = KxAsymVerifySignatureMsg(&key, withZ, hashId, signedBytes.data(),
                                                 static_cast<uint32_t>(signedBytes.size()), sig, sigLen);
    if (rc == KX_ERR_INVALID_DATA || rc == KX_ERR_INVALID_PARAMETER) return KX_ERR_VERIFY_FAILED;
    return rc;
}

uint32_t parse_request(Bytes req, KX_ASYM_KEY& key, KX_ASYM_KEY* key2, char* dn, uint32_t* dnLen) {
    Tree tree;
    uint32_t rc = KxAsn1Parse(req.data(), static_cast<uint32_t>(req.size()), &tree.node);
    if (rc != KX_OK) return rc;
    // SEQUENCE { CertificationRequestInfo, AlgorithmIdentifier, BIT STRING }
    KxAsn1Node* parts[3] = {};
    uint32_t count = 3;
    if (tree->tag != Tag::kSequence || KxAsn1GetChildren(tree.get(), parts, &count) != KX_OK || count != 3 ||
        parts[0]->tag != Tag::kSequence || parts[1]->tag != Tag::kSequence ||
        parts[2]->tag != Tag::kBitString)
        return KX_ERR_INVALID_DATA;
    uint32_t alg = 0;
    uint32_t hashId = 0;
    if ((rc = KxAsn1ReadAlgId(parts[1], &alg, &hashId)) != KX_OK) return rc;

    // CertificationRequestInfo { INTEGER version, Name, SubjectPublicKeyInfo, [0] attributes }
    const KxAsn1Node* info = parts[0];
    const KxAsn1Node* version = kx::asn1::child(info, 0);
    const KxAsn1Node* spki = kx::asn1::child(info, 2);
    const KxAsn1Node* attrs = kx::asn1::child(info, 3);
    if (spki == nullptr || version->tag != Tag::kInteger) return KX_ERR_INVALID_DATA;
    if ((rc = name_text(kx::asn1::child(info, 1), dn, dnLen)) != KX_OK) return rc;
    if ((rc = KxAsn1ReadSpki(spki, &key)) != KX_OK) return rc;
    if (key2 != nullptr && attrs != nullptr && (rc = read_second_key(attrs, *key2)) != KX_OK) return rc;

    // The signed bytes: the info's header and content as they stand.
    Reader in(req, kx::der::kTreeLengthBytes);
    Reader root;
    kx::der::Element signedInfo;
    if (!in.sequence(root) || !root.next(signedInfo)) return KX_ERR_INVALID_DATA;
    if (!algorithm_fits(alg, key.type)) return KX_ERR_VERIFY_FAILED;
    if (!verifiable(key, hashId)) return KX_ERR_NOT_SUPPORTED;
    return verify(key, hashId, signedInfo.raw, parts[2]);
}

}  // namespace

KX_API uint32_t KxP10GenRequest(const uint8_t* info, uint32_t infoLen, const uint8_t* sig, uint32_t hashId,
                                uint8_t* out, uint32_t* outLen) {
    if (info == nullptr || infoLen == 0 || sig == nullptr || outLen == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] { return gen_request(Bytes(info, infoLen), sig, hashId, out, outLen); });
}

KX_API uint32_t KxP10ParseRequest(const uint8_t* req, uint32_t len, KX_ASYM_KEY* key, KX_ASYM_KEY* key2,
                                  char* dn, uint32_t* dnLen) {
    if (key != nullptr) kx::wipe_object(*key);
    if (key2 != nullptr) kx::wipe_object(*key2);
    if (req == nullptr || len == 0 || key == nullptr || key2 == key || dnLen == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    const uint32_t rc = kx::guarded([&] { return parse_request(Bytes(req, len), *key, key2, dn, dnLen); });
    if (rc != KX_OK && rc != KX_ERR_VERIFY_FAILED && rc != KX_ERR_NOT_SUPPORTED) {
        kx::wipe_object(*key);
        if (key2 != nullptr) kx::wipe_object(*key2);
    }
    return rc;
}
