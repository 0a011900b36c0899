// Signed-data messages: assembled around a signature made elsewhere
// (KxP7EncodeSignedData) and read back as far as they go
// (KxP7DecodeSignedData).
//
// Both walk the DER with the cursor and the writer; the reader checks the
// whole input as the ASN.1 tree would first, so it takes what the tree
// takes, and hands out views of the input (the certificates, which stand
// one after another in the message, are a prefix of their [0]).
#include <kxcommon/der.h>
#include <kxcommon/hash.h>
#include <kxcommon/p7.h>

#include <cstring>

#include "internal/guard.h"
#include "internal/output.h"
#include "pki/der/reader.h"
#include "pki/oid_registry.h"
#include "pki/pkcs7/handout.h"
#include "pki/x509/parse.h"

namespace {

using kx::der::Bytes;
using kx::der::Element;
using kx::der::Reader;
using kx::der::Tag;
using kx::der::Writer;
using kx::oid::Entry;
using kx::oid::Id;

// ---- assembling -----------------------------------------------------------

// The bytes KxP7EncodeSignedData reads for the certificate's header and
// content at most.
constexpr size_t kCertificateWindow = 65536;

// The DER SEQUENCE { INTEGER r, INTEGER s } of a raw SM2 signature fits
// this area (two 33-byte INTEGERs and their headers, with room).
constexpr uint32_t kSm2SignatureArea = 96;

// The digest OID of a hash id: the DigestInfo digests and SM3.
const Entry* digest_oid(uint32_t hashId) noexcept {
    for (const Entry& e : kx::oid::kRegistry)
        if (e.kind == kx::oid::Kind::kDigest && e.hash == hashId) return &e;
    return nullptr;
}

// The signer's algorithm by key type alone: the hash is the digestAlgorithm's.
const Entry* signature_oid(uint32_t keyType) noexcept {
    if (keyType == KX_ASYM_RSA) return &kx::oid::get(Id::kRsaEncryption);
    if (keyType == KX_ASYM_SM2) return &kx::oid::get(Id::kSm2);
    if (kx::oid::find_curve(keyType) != nullptr) return &kx::oid::get(Id::kEcdsaWithSpecified);
    return nullptr;
}

void algorithm_id(Writer& w, const Entry& oid) {
    w.sequence([&](Writer& a) {
        a.oid(oid.content());
        a.null();
    });
}

uint32_t encode_signed(uint32_t keyType, uint32_t hashId, Bytes content, const uint8_t* certStart, Bytes sig,
                       uint8_t** out, uint32_t* outLen) {
    kx::der::Header h;
    if (kx::der::read_header(certStart, kCertificateWindow, kx::der::kTreeLengthBytes, h) != KX_OK)
        return KX_ERR_INVALID_DATA;
    const Bytes cert(certStart, h.headerLen + size_t{h.contentLen});
    kx::x509::Certificate c;
    uint32_t rc = kx::x509::parse(cert, c);
    if (rc != KX_OK) return rc;

    const bool gm = hashId == KX_HASH_SM3;
    const Entry& dataType = kx::oid::get(gm ? Id::kGmData : Id::kPkcs7Data);
    const Entry& signedType = kx::oid::get(gm ? Id::kGmSignedData : Id::kPkcs7SignedData);
    const bool withSigner = !sig.empty();
    const Entry* digest = nullptr;
    const Entry* sigAlg = nullptr;
    uint8_t sm2[kSm2SignatureArea];
    if (withSigner) {
        digest = digest_oid(hashId);
        sigAlg = signature_oid(keyType);
        if (digest == nullptr || sigAlg == nullptr) return KX_ERR_NOT_FOUND;
        if (keyType == KX_ASYM_SM2) {
            uint32_t n = sizeof sm2;
            rc = KxDerEncodeSm2Signature(sig.data(), static_cast<uint32_t>(sig.size()), sm2, &n);
            if (rc != KX_OK) return rc;
            sig = Bytes(sm2, n);
        }
    }
    static constexpr uint8_t kVersion1 = 1;
    const Bytes version(&kVersion1, 1);
    return kx::pkcs7::produce_block(out, outLen, [&](Writer& w) {
        w.sequence([&](Writer& ci) {
            ci.oid(signedType.content());
            ci.explicit_tagged(0, [&](Writer& x) {
                x.sequence([&](Writer& sd) {
                    sd.integer(version);
                    sd.set([&](Writer& algs) {
                        if (withSigner) algorithm_id(algs, *digest);
                    });
                    sd.sequence([&](Writer& eci) {
                        eci.oid(dataType.content());
                        if (!content.empty())
                            eci.explicit_tagged(0, [&](Writer& e) { e.octet_string(content); });
                    });
                    sd.explicit_tagged(0, [&](Writer& certs) { certs.raw(cert); });
                    sd.set([&](Writer& infos) {
                        if (!withSigner) return;
                        infos.sequence([&](Writer& si) {
                            si.integer(version);
                            si.sequence([&](Writer& ias) {
                                ias.raw(c.issuer);
                                ias.raw(c.serial);
                            });
                            algorithm_id(si, *digest);
                            algorithm_id(si, *sigAlg);
                            si.octet_string(sig);
                        });
                    });
                });
            });
        });
    });
}

// ---- reading --------------------------------------------------------------

// Longest signature value handed out as it stands (RSA-4096).
constexpr size_t kMaxSignature = kx::x509::kMaxSignature;

// The row of the OID -> algorithm table for OID content, or null.
const Entry* algorithm_of(Bytes oid) noexcept {
    const Entry* e = kx::oid::find(oid);
    return e != nullptr && e->in_algorithm_table() ? e : nullptr;
}

// The caller's outputs and what has been found for them.
struct Found {
    Found(uint8_t* c, uint32_t* cLen) noexcept : content(c), contentLen(cLen) {}
    uint8_t* content;
    uint32_t* contentLen;
    uint32_t status = KX_OK;  // an output that failed on the way
    Bytes certs;              // whole certificates, one after another
    uint32_t certCount = 0;
    uint32_t sigAlg = KX_P7_NOT_READ;
    uint32_t hashId = KX_P7_NOT_READ;
    Bytes sig;
    uint8_t sm2[64] = {};
};

// The hash of an AlgorithmIdentifier reader's OID; false when it is not
// one of the table.
bool read_hash(Reader alg, uint32_t& hashId) noexcept {
    Bytes oid;
    const Entry* e = alg.oid(oid) ? algorithm_of(oid) : nullptr;
    if (e == nullptr) return false;
    hashId = e->hash;
    return true;
}

// The first SignerInfo { version, issuerAndSerialNumber, digestAlgorithm,
// [0] authenticatedAttributes (not read), digestEncryptionAlgorithm,
// encryptedDigest }.
void read_signer(Reader si, Found& f) {
    Reader digestAlg, sigAlg;
    if (!si.skip(Tag::kInteger) || !si.skip(Tag::kSequence) || !si.sequence(digestAlg) ||
        !read_hash(digestAlg, f.hashId) || !si.sequence(sigAlg))
        return;
    Bytes oid, value;
    const Entry* alg = sigAlg.oid(oid) ? algorithm_of(oid) : nullptr;
    if (alg == nullptr) return;
    f.sigAlg = alg->alg;
    if (!si.octet_string(value)) return;
    if (alg->alg == KX_ASN1_ALG_SM2) {
        uint32_t n = sizeof f.sm2;
        if (KxDerDecodeSm2Signature(value.data(), static_cast<uint32_t>(value.size()), f.sm2, &n) == KX_OK)
            f.sig = Bytes(f.sm2, n);
    } else if (value.size() <= kMaxSignature) {
        f.sig = value;
    }
}

// SignedData { version, digestAlgorithms, contentInfo, [0] certificates
// OPTIONAL, [1] crls OPTIONAL, signerInfos }, field by field, up to the
// first that is not there.
void read_signed(Bytes der, Found& f) {
    if (!kx::der::well_formed(der)) return;
    Reader in(der, kx::der::kTreeLengthBytes), ci, explicit0, sd, digestAlgs, eci;
    Element root;
    Bytes type;
    if (!in.next(root) || !root.constructed) return;
    ci = in.inside(root);
    if (!ci.oid(type)) return;
    const Entry* t = kx::oid::find(type);
    if (t != &kx::oid::get(Id::kPkcs7SignedData) && t != &kx::oid::get(Id::kGmSignedData)) return;
    if (!ci.enter(Tag::context(0), explicit0) || !explicit0.sequence(sd) || !sd.skip(Tag::kInteger) ||
        !sd.set(digestAlgs))
        return;
    Reader firstDigest;
    if (digestAlgs.sequence(firstDigest)) (void)read_hash(firstDigest, f.hashId);

    // The encapsulated content: none (detached) or [0] { OCTET STRING }.
    if (!sd.sequence(eci) || !eci.oid(type)) return;
    t = kx::oid::find(type);
    if (t != &kx::oid::get(Id::kPkcs7Data) && t != &kx::oid::get(Id::kGmData)) return;
    const bool detached = eci.end();
    Bytes content;
    if (!detached) {
        Reader e;
        if (!eci.enter(Tag::context(0), e) || !e.octet_string(content)) return;
    }
    if (f.contentLen != nullptr) {
        f.status = kx::out::bytes(content, f.content, f.contentLen);
        if (f.status != KX_OK) return;
    }

    // Whole certificates while they fit the caller's area.
    Reader certs;
    if (sd.enter(Tag::context(0), certs)) {
        const Bytes all = certs.rest();
        Element cert;
        size_t used = 0;
        while (certs.at(Tag::kSequence) && certs.next(cert)) {
            if (used + cert.raw.size() > KX_P7_MAX_CERTIFICATES) {
                f.status = KX_ERR_BUFFER_TOO_SMALL;
                break;
            }
            used += cert.raw.size();
            ++f.certCount;
        }
        f.certs = all.first(used);
        if (f.status != KX_OK || !certs.end()) return;
    }
    (void)sd.skip(Tag::context(1));  // crls

    Reader infos, si;
    if (!sd.set(infos)) return;
    if (infos.sequence(si)) {
        read_signer(si, f);
    } else if (detached) {
        // Certificates only.
        f.sigAlg = 0;
        f.hashId = 0;
    }
}

static_assert(KX_P7_ALG_RSA == KX_ASN1_ALG_RSA && KX_P7_ALG_SM2 == KX_ASN1_ALG_SM2 &&
              KX_P7_ALG_ECDSA == KX_ASN1_ALG_EC);

}  // namespace

KX_API uint32_t KxP7EncodeSignedData(uint32_t keyType, uint32_t hashId, const uint8_t* content,
                                     uint32_t contentLen, const uint8_t* cert, const uint8_t* sig,
                                     uint32_t sigLen, uint8_t** out, uint32_t* outLen) {
    if (out != nullptr) *out = nullptr;
    if (cert == nullptr || out == nullptr || outLen == nullptr || cert[0] != Tag::kSequence)
        return KX_ERR_INVALID_PARAMETER;
    const Bytes c = content != nullptr ? Bytes(content, contentLen) : Bytes();
    const Bytes s = sig != nullptr ? Bytes(sig, sigLen) : Bytes();
    return kx::guarded([&] { return encode_signed(keyType, hashId, c, cert, s, out, outLen); });
}

KX_API uint32_t KxP7DecodeSignedData(const uint8_t* der, uint32_t len, uint8_t* content, uint32_t* contentLen,
                                     uint8_t* certs, uint32_t* certCount, uint32_t* sigAlg, uint32_t* hashId,
                                     uint8_t* sig, uint32_t* sigLen) {
    if (der == nullptr || len == 0 || sigLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    Found f(content, contentLen);
    read_signed({der, len}, f);
    if (certs != nullptr && !f.certs.empty()) std::memcpy(certs, f.certs.data(), f.certs.size());
    if (certCount != nullptr) *certCount = f.certCount;
    if (sigAlg != nullptr) *sigAlg = f.sigAlg;
    if (hashId != nullptr) *hashId = f.hashId;
    const uint32_t rc = kx::out::bytes(f.sig, sig, sigLen);
    return f.status != KX_OK ? f.status : rc;
}
