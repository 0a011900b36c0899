// Issuing certificates: the process-wide CA parameters (KxCaSetParam), a
// certificate signed with them (KxCertConstruct) or with a CA key under its
// certificate (KxCertConstructEx), built bottom-up on the ASN.1 tree.
#include "pki/x509/issue.h"

#include <kxcommon/der.h>
#include <kxcommon/ecc.h>
#include <kxcommon/hash.h>
#include <kxcommon/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "asym/digest.h"
#include "asym/rsa/util.h"
#include "internal/guard.h"
#include "internal/output.h"
#include "internal/secure.h"
#include "pki/asn1/asn1.h"
#include "pki/oid_registry.h"
#include "pki/x509/parse.h"

namespace {

using kx::asn1::Tree;
using kx::der::Bytes;
using kx::der::Tag;
using kx::oid::Id;

// ---- tree building: each step throws the code of a failed constructor ------

void check(uint32_t rc) {
    if (rc != KX_OK) kx::fail(rc);
}

Tree primitive(uint16_t tag, Bytes content) {
    Tree t;
    check(KxAsn1NewNode(tag, content.data(), static_cast<uint32_t>(content.size()), &t.node));
    return t;
}

Tree oid(Id id) { return primitive(Tag::kOid, kx::oid::get(id).content()); }

Tree integer(uint32_t value) {
    Tree t;
    check(KxAsn1NewIntegerU32(value, &t.node));
    return t;
}

// A constructed node of tag holding the (complete) children in order.
template <class... Children>
Tree constructed(uint16_t tag, Children&&... children) {
    Tree parent;
    check(KxAsn1NewNode(tag, nullptr, 0, &parent.node));
    auto attach = [&parent](Tree&& child) {
        check(KxAsn1AddChild(parent.get(), child.get()));
        child.release();
    };
    (attach(std::forward<Children>(children)), ...);
    return parent;
}

std::vector<uint8_t> encoded(const KxAsn1Node* n) {
    uint32_t len = 0;
    check(KxAsn1Encode(n, nullptr, &len));
    std::vector<uint8_t> der(len);
    check(KxAsn1Encode(n, der.data(), &len));
    return der;
}

// Size of a node's encoding.
size_t size_of(const KxAsn1Node* n) { return n->headerLen + size_t{n->length}; }
// Size of an element of a one-byte tag with content bytes.
size_t element_size(size_t content) {
    return 1 + kx::der::length_size(static_cast<uint32_t>(content)) + content;
}

// A Name given as DER: one well-formed SEQUENCE.
Tree name(Bytes der) {
    Tree t;
    const uint32_t rc = KxAsn1Parse(der.data(), static_cast<uint32_t>(der.size()), &t.node);
    if (rc == KX_ERR_NO_MEMORY) kx::fail(rc);
    if (rc != KX_OK || t->tag != Tag::kSequence) kx::fail(KX_ERR_INVALID_DATA);
    return t;
}

// ---- the parts of the certificate ---------------------------------------------

// The signature of a CA key type: the algorithm, its hash, and the most
// bytes the signature value takes.
struct Scheme {
    Id algorithm;
    uint32_t hashId;
    size_t maxValue;
    bool derPair;  // r || s goes out as SEQUENCE { INTEGER r, INTEGER s }
};

// The DER of r and s of half bytes each, at its longest (a zero byte in
// front of both).
size_t max_pair(uint32_t half) { return element_size(2 * element_size(size_t{half} + 1)); }

// The key lengths are checked as the dispatcher will, so that a length
// query answers only for a key that can sign.
uint32_t scheme_of(const KX_ASYM_KEY& ca, Scheme& s) {
    if (ca.type == KX_ASYM_RSA) {
        if (!kx::rsa::valid_len(ca.keyLen)) return KX_ERR_INVALID_PARAMETER;
        s = {Id::kSha256WithRsa, KX_HASH_SHA256, ca.keyLen, false};
        return KX_OK;
    }
    const bool sm2 = ca.type == KX_ASYM_SM2;
    const uint32_t half = sm2 || kx::oid::is_curve_id(ca.type) ? KxEccGetModLen(ca.type) : 0;
    if (half == 0) return KX_ERR_NOT_SUPPORTED;
    if (ca.keyLen != half) return KX_ERR_INVALID_PARAMETER;
    s = {sm2 ? Id::kSm2WithSm3 : Id::kEcdsaWithSha256, sm2 ? KX_HASH_SM3 : KX_HASH_SHA256, max_pair(half),
         true};
    return KX_OK;
}

// A subject key the certificate can carry: RSA, SM2, or a table curve with
// its field length.
bool usable_subject(const KX_ASYM_KEY& k) {
    if (k.type == KX_ASYM_RSA || k.type == KX_ASYM_SM2) return true;
    return kx::oid::is_curve_id(k.type) && KxEccGetModLen(k.type) != 0 && k.keyLen == KxEccGetModLen(k.type);
}

// SEQUENCE { OID, NULL }: the signature identifier, with a NULL parameter
// for every algorithm.
Tree algorithm(Id id) { return constructed(Tag::kSequence, oid(id), primitive(Tag::kNull, {})); }

// UTCTime for the years 1950 to 2049, GeneralizedTime for the others (the
// two-digit year cannot name them).
Tree time_node(const std::tm& t) {
    constexpr int kFirstUtcYear = 1950, kLastUtcYear = 2049, kLastYear = 9999;
    const int year = t.tm_year + 1900;
    char text[64];
    uint16_t tag = Tag::kUtcTime;
    if (year >= kFirstUtcYear && year <= kLastUtcYear) {
        std::snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02dZ", year % 100, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
    } else if (year >= 0 && year <= kLastYear) {
        tag = Tag::kGeneralizedTime;
        std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", year, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
    } else {
        kx::fail(KX_ERR_INVALID_PARAMETER);
    }
    return primitive(tag, {reinterpret_cast<const uint8_t*>(text), std::strlen(text)});
}

// From now to the same date and time five years later; 29 February, which
// the later year does not have, becomes 28 February.
Tree validity(std::time_t now) {
    constexpr int kYears = 5, kFebruary = 1;
    std::tm from{};
    if (gmtime_r(&now, &from) == nullptr) kx::fail(KX_ERR_INVALID_PARAMETER);
    std::tm to = from;
    to.tm_year += kYears;
    if (to.tm_mon == kFebruary && to.tm_mday == 29) to.tm_mday = 28;
    return constructed(Tag::kSequence, time_node(from), time_node(to));
}

// The named bits of a key-usage type: 1 keyEncipherment and
// dataEncipherment, 2 digitalSignature and nonRepudiation, else all four.
uint8_t usage_bits(uint32_t usage) {
    if (usage == KX_CERT_USAGE_ENCIPHER) return 0x30;
    if (usage == KX_CERT_USAGE_SIGN) return 0xC0;
    return 0xF0;
}

Tree extension(Id id, Bytes value) {
    return constructed(Tag::kSequence, oid(id), primitive(Tag::kOctetString, value));
}

// [3] { SEQUENCE { keyUsage, subjectKeyIdentifier } }; the identifier is
// the SHA-1 of the subject public key bits.
Tree extensions(uint32_t usage, Bytes keyBits) {
    const uint8_t keyUsage[] = {Tag::kBitString, 2, 4, usage_bits(usage)};
    uint8_t keyId[2 + 20] = {Tag::kOctetString, 20};
    kx::asym::digest(KX_HASH_SHA1, keyBits.data(), keyBits.size(), keyId + 2);
    return constructed(Tag::context(3), constructed(Tag::kSequence, extension(Id::kKeyUsage, keyUsage),
                                                    extension(Id::kSubjectKeyIdentifier, keyId)));
}

// The serial number: the first four bytes of MD5(subject Name DER), read
// little-endian.
uint32_t serial_of(Bytes subject) {
    uint8_t md5[16];
    kx::asym::digest(KX_HASH_MD5, subject.data(), subject.size(), md5);
    return uint32_t{md5[0]} | uint32_t{md5[1]} << 8 | uint32_t{md5[2]} << 16 | uint32_t{md5[3]} << 24;
}

// ---- the CA parameters ----------------------------------------------------------

// Capacity of the stored issuer DN text, its terminator included.
constexpr size_t kIssuerCapacity = 256;

struct CaParams {
    KX_ASYM_KEY key{};
    char issuer[kIssuerCapacity]{};
    uint32_t issuerLen = 0;
    ~CaParams() { kx::wipe_object(key); }
};

// The process-wide CA parameters, written by KxCaSetParam without a lock:
// they are set before any thread issues certificates.
constinit CaParams g_ca;

// The Name DER of DN text of len bytes.
std::vector<uint8_t> name_der(const char* text, size_t len) {
    if (len > UINT32_MAX) kx::fail(KX_ERR_INVALID_LENGTH);
    Tree t;
    check(KxAsn1NameFromText(text, static_cast<uint32_t>(len), &t.node));
    return encoded(t.get());
}

std::time_t now() {
    const std::time_t t = std::time(nullptr);
    if (t == static_cast<std::time_t>(-1)) kx::fail(KX_ERR_OPERATION_FAILED);
    return t;
}

}  // namespace

namespace kx::x509 {

uint32_t issue(const KX_ASYM_KEY& ca, Bytes issuer, const KX_ASYM_KEY& subjectKey, Bytes subject,
               uint32_t usage, std::time_t when, uint8_t* out, uint32_t* outLen) {
    if (ca.type == 0 || outLen == nullptr || !usable_subject(subjectKey)) return KX_ERR_INVALID_PARAMETER;
    Scheme scheme;
    uint32_t rc = scheme_of(ca, scheme);
    if (rc != KX_OK) return rc;

    Tree issuerName = name(issuer);
    Tree subjectName = name(subject);
    Tree spki;
    check(KxAsn1NewSpki(&subjectKey, &spki.node));
    // What the subjectPublicKey BIT STRING carries, after its unused-bits byte.
    const Bytes keyBits = kx::asn1::content(kx::asn1::child(spki.get(), 1)).subspan(1);
    constexpr uint32_t kV3 = 2;
    Tree tbs =
        constructed(Tag::kSequence, constructed(Tag::context(0), integer(kV3)), integer(serial_of(subject)),
                    algorithm(scheme.algorithm), std::move(issuerName), validity(when),
                    std::move(subjectName), std::move(spki), extensions(usage, keyBits));
    Tree sigAlgorithm = algorithm(scheme.algorithm);

    // Upper bound, then exact: the most the certificate can take goes out
    // for a query (an ECDSA or SM2 signature is a few bytes shorter when r
    // or s is), the length written after the write.
    const size_t most =
        element_size(size_of(tbs.get()) + size_of(sigAlgorithm.get()) + element_size(1 + scheme.maxValue));
    const kx::out::Slot slot = kx::out::reserve(out, outLen, most);
    if (!slot) return slot.rc;

    const std::vector<uint8_t> signedPart = encoded(tbs.get());
    uint8_t sig[kMaxSignature], pair[kMaxSignature];
    uint32_t sigLen = sizeof sig;
    rc = KxAsymSignMsg(&ca, scheme.hashId, signedPart.data(), static_cast<uint32_t>(signedPart.size()), sig,
                       &sigLen);
    if (rc != KX_OK) return rc;
    const uint8_t* value = sig;
    if (scheme.derPair) {
        uint32_t pairLen = sizeof pair;
        if ((rc = KxDerEncodeEccSignature(sig, sigLen, pair, &pairLen)) != KX_OK) return rc;
        value = pair;
        sigLen = pairLen;
    }
    Tree bits;
    check(KxAsn1NewBitString(value, sigLen, &bits.node));
    const Tree certificate =
        constructed(Tag::kSequence, std::move(tbs), std::move(sigAlgorithm), std::move(bits));
    uint32_t len = slot.capacity;
    if ((rc = KxAsn1Encode(certificate.get(), slot.data, &len)) != KX_OK) return rc;
    slot.written(len);
    return KX_OK;
}

}  // namespace kx::x509

KX_API uint32_t KxCaSetParam(const KX_ASYM_KEY* caKey, const char* issuerDn, uint32_t issuerDnLen) {
    if (caKey == nullptr || issuerDn == nullptr) return KX_ERR_INVALID_PARAMETER;
    const size_t textLen = strnlen(issuerDn, kIssuerCapacity + 1);
    const size_t stored = std::min<size_t>(issuerDnLen, textLen);
    if (stored > kIssuerCapacity) return KX_ERR_INVALID_PARAMETER;
    kx::wipe_object(g_ca.key);
    std::memcpy(&g_ca.key, caKey, sizeof g_ca.key);
    std::memset(g_ca.issuer, 0, sizeof g_ca.issuer);
    std::memcpy(g_ca.issuer, issuerDn, std::min(textLen, kIssuerCapacity - 1));
    g_ca.issuerLen = static_cast<uint32_t>(stored);
    return KX_OK;
}

KX_API uint32_t KxCertConstruct(const KX_ASYM_KEY* subjectKey, const char* subjectDn, uint32_t subjectDnLen,
                                uint32_t usage, uint8_t* out, uint32_t* outLen) {
    if (subjectDn == nullptr) return KX_ERR_INVALID_PARAMETER;
    // A usable set: a key, and a stored length that is the stored text's.
    if (g_ca.key.type == 0 || g_ca.issuerLen == 0 || g_ca.issuerLen != strnlen(g_ca.issuer, kIssuerCapacity))
        return KX_ERR_NOT_INITIALIZED;
    if (subjectKey == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        const std::vector<uint8_t> issuer = name_der(g_ca.issuer, g_ca.issuerLen);
        const std::vector<uint8_t> subject = name_der(subjectDn, std::strlen(subjectDn));
        return kx::x509::issue(g_ca.key, issuer, *subjectKey, subject, usage, now(), out, outLen);
    });
}

KX_API uint32_t KxCertConstructEx(const KX_ASYM_KEY* caKey, const uint8_t* caCert, uint32_t caCertLen,
                                  const KX_ASYM_KEY* subjectKey, const uint8_t* subjectName,
                                  uint32_t subjectNameLen, uint32_t usage, uint8_t* out, uint32_t* outLen) {
    if (caKey == nullptr || caCert == nullptr || caCertLen == 0 || subjectKey == nullptr ||
        subjectName == nullptr || subjectNameLen == 0 || outLen == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&] {
        kx::x509::Certificate ca;
        const uint32_t rc = kx::x509::parse({caCert, caCertLen}, ca);
        if (rc != KX_OK) return rc;
        return kx::x509::issue(*caKey, ca.subject, *subjectKey, {subjectName, subjectNameLen}, usage, now(),
                               out, outLen);
    });
}
