// Reading certificates: the fields, the public key and the signature check
// (KxCertParse), the serial number (KxCertParseSn) and the key usage
// extension (KxCertParseKeyUsage).
#include "pki/x509/parse.h"

#include <kxcommon/der.h>
#include <kxcommon/ecc.h>
#include <kxcommon/x509.h>

#include <algorithm>

#include "internal/guard.h"
#include "internal/output.h"
#include "pki/asn1/asn1.h"
#include "pki/oid_registry.h"

namespace kx::x509 {

namespace {

using asn1::Tree;
using der::Element;
using der::Reader;
using der::Tag;

// The versions a certificate with a [0] version may carry: v2 and v3.
constexpr int32_t kV2 = 1;
constexpr int32_t kV3 = 2;

// The tree of one element the certificate holds (already known to be
// well-formed: only memory can fail).
uint32_t subtree(Bytes raw, Tree& t) {
    return KxAsn1Parse(raw.data(), static_cast<uint32_t>(raw.size()), &t.node);
}

// Reads the algorithm and the raw signature of signatureAlgorithm and
// signatureValue.
uint32_t read_signature(const Element& algId, const Element& value, Certificate& c) {
    Tree alg;
    uint32_t rc = subtree(algId.raw, alg);
    if (rc == KX_OK) rc = KxAsn1ReadAlgId(alg.get(), &c.sigAlg, &c.sigHash);
    if (rc != KX_OK) return rc;
    Tree bits;
    if ((rc = subtree(value.raw, bits)) != KX_OK) return rc;
    c.sigLen = sizeof c.sig;
    rc = KxAsn1ReadSigValue(bits.get(), c.sigAlg, c.sig, &c.sigLen);
    if (rc == KX_ERR_NO_MEMORY) return rc;
    if (rc != KX_OK) return KX_ERR_INVALID_DATA;  // also a signature beyond kMaxSignature
    c.sigDer = value.content.subspan(1);          // ReadSigValue has seen the unused-bits byte
    return KX_OK;
}

}  // namespace

uint32_t parse(Bytes der, Certificate& c) {
    if (!der::well_formed(der)) return KX_ERR_INVALID_DATA;
    Reader in(der, der::kTreeLengthBytes);
    Reader cert;
    Element tbsEl, algId, value;
    if (!in.sequence(cert) || !cert.read(Tag::kSequence, tbsEl) || !cert.read(Tag::kSequence, algId) ||
        !cert.read(Tag::kBitString, value) || !cert.end())
        return KX_ERR_INVALID_DATA;

    Reader tbs = cert.inside(tbsEl);
    Reader version;
    int32_t v = 0;
    if (!tbs.enter(Tag::context(0), version) || !version.small_integer(v) || !version.end() ||
        (v != kV2 && v != kV3))
        return KX_ERR_INVALID_DATA;
    Element serial, issuer, validity, subject, spki;
    if (!tbs.read(Tag::kInteger, serial) || !tbs.skip(Tag::kSequence) || !tbs.read(Tag::kSequence, issuer) ||
        !tbs.read(Tag::kSequence, validity) || !tbs.read(Tag::kSequence, subject) ||
        !tbs.read(Tag::kSequence, spki))
        return KX_ERR_INVALID_DATA;
    // issuerUniqueID and subjectUniqueID ([1] and [2] IMPLICIT BIT STRING)
    // stand between the key and the extensions, which are then not reported:
    // only an element right after subjectPublicKeyInfo counts as extensions.
    const bool issuerId = tbs.skip(Tag::context_primitive(1));
    const bool subjectId = tbs.skip(Tag::context_primitive(2));
    Element extensions;
    const bool hasExtensions = tbs.read(Tag::context(3), extensions);
    if (!tbs.end()) return KX_ERR_INVALID_DATA;

    c.tbs = tbsEl.raw;
    c.serial = serial.raw;
    c.issuer = issuer.raw;
    c.validity = validity.raw;
    c.subject = subject.raw;
    c.extensions = hasExtensions && !issuerId && !subjectId ? extensions.raw : Bytes();
    Tree key;
    uint32_t rc = subtree(spki.raw, key);
    if (rc == KX_OK) rc = KxAsn1ReadSpki(key.get(), &c.publicKey);
    if (rc != KX_OK) return rc;
    return read_signature(algId, value, c);
}

uint32_t verify(const Certificate& c, const KX_ASYM_KEY& issuer, uint32_t withZ) {
    const uint8_t* sig = c.sig;
    uint32_t sigLen = c.sigLen;
    uint8_t relaid[kMaxSignature];
    if (c.sigAlg == KX_ASN1_ALG_DIGEST) {
        // ECDSA naming no curve: the halves take the field length of the
        // issuer's curve.
        const uint32_t half = KxEccGetModLen(issuer.type);
        sigLen = sizeof relaid;
        if (half == 0 || KxDerDecodeEccSignatureEx(c.sigDer.data(), static_cast<uint32_t>(c.sigDer.size()),
                                                   half, relaid, &sigLen) != KX_OK)
            return KX_ERR_VERIFY_FAILED;
        sig = relaid;
    }
    const uint32_t rc = KxAsymVerifySignatureMsg(&issuer, withZ, c.sigHash, c.tbs.data(),
                                                 static_cast<uint32_t>(c.tbs.size()), sig, sigLen);
    // The dispatcher refuses a signature of the wrong size for the key (a
    // key of another type or size) as a parameter, and an RSA block that
    // is not type-1 padded as data: to a certificate both are a signature
    // that this key did not make.
    return rc == KX_ERR_INVALID_PARAMETER || rc == KX_ERR_INVALID_DATA ? KX_ERR_VERIFY_FAILED : rc;
}

}  // namespace kx::x509

namespace {

using kx::der::Bytes;
using kx::der::Reader;
using kx::der::Tag;

// The KeyUsage bits of an extnValue: a BIT STRING of at most two bytes of
// named bits; bit i of the result is named bit i (the value's bit 15 - i).
uint32_t read_key_usage(Bytes extnValue, uint32_t& bits) {
    Reader in(extnValue, kx::der::kTreeLengthBytes);
    Bytes c;
    if (!in.read(Tag::kBitString, c) || !in.end() || c.empty() || c.size() > 3 || c[0] > 7)
        return KX_ERR_INVALID_DATA;
    const uint32_t value = (c.size() > 1 ? uint32_t{c[1]} << 8 : 0) | (c.size() > 2 ? c[2] : 0);
    uint32_t out = 0;
    for (unsigned i = 0; i <= 8; ++i)
        if ((value >> (15 - i)) & 1) out |= 1u << i;
    bits = out;
    return KX_OK;
}

// Elements of an Extension: extnID, an optional critical BOOLEAN, extnValue.
constexpr size_t kMaxExtensionParts = 3;

}  // namespace

KX_API uint32_t KxCertParse(const uint8_t* cert, uint32_t certLen, const KX_ASYM_KEY* issuerKey,
                            uint32_t withZ, KX_CERT_INFO* info) {
    if (cert == nullptr || certLen == 0 || info == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        kx::x509::Certificate c;
        uint32_t rc = kx::x509::parse({cert, certLen}, c);
        if (rc == KX_OK && issuerKey != nullptr) rc = kx::x509::verify(c, *issuerKey, withZ);
        if (rc != KX_OK) return rc;
        auto place = [](Bytes e, const uint8_t*& at, uint32_t& len) {
            at = e.empty() ? nullptr : e.data();
            len = static_cast<uint32_t>(e.size());
        };
        place(c.issuer, info->issuer, info->issuerLen);
        place(c.subject, info->subject, info->subjectLen);
        place(c.serial, info->serial, info->serialLen);
        place(c.validity, info->validity, info->validityLen);
        info->publicKey = c.publicKey;
        if (info->wantExtensions != 0) place(c.extensions, info->extensions, info->extensionsLen);
        return KX_OK;
    });
}

KX_API uint32_t KxCertParseSn(const uint8_t* serial, uint32_t len, uint8_t* out, uint32_t* outLen) {
    if (serial == nullptr || len == 0 || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    Reader in(serial, len, kx::der::kTreeLengthBytes);
    Bytes content;
    if (!in.integer(content) || !in.end()) return KX_ERR_INVALID_DATA;
    return kx::out::bytes(content, out, outLen);
}

KX_API uint32_t KxCertParseKeyUsage(const uint8_t* extensions, uint32_t len, uint32_t* bits) {
    if (extensions == nullptr || len == 0 || bits == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (!kx::der::well_formed({extensions, len})) return KX_ERR_INVALID_DATA;
    Reader in(extensions, len, kx::der::kTreeLengthBytes);
    Reader tagged;
    if (!in.enter(Tag::context(3), tagged)) return KX_ERR_INVALID_DATA;
    if (tagged.empty()) return KX_OK;
    Reader list;
    if (!tagged.sequence(list) || !tagged.end()) return KX_ERR_INVALID_DATA;
    static constexpr Bytes kKeyUsage = kx::oid::get(kx::oid::Id::kKeyUsage).content();
    while (!list.empty()) {
        Reader ext;
        if (!list.sequence(ext)) return KX_ERR_INVALID_DATA;
        size_t parts = 0;
        for (Reader count = ext; !count.empty() && count.skip();) ++parts;
        if (parts > kMaxExtensionParts) return KX_ERR_BUFFER_TOO_SMALL;
        Bytes id, value;
        if (!ext.oid(id) || (parts == kMaxExtensionParts && !ext.skip(Tag::kBoolean)) ||
            !ext.octet_string(value) || !ext.end())
            return KX_ERR_INVALID_DATA;
        if (std::ranges::equal(id, kKeyUsage)) return read_key_usage(value, *bits);
    }
    return KX_OK;
}
