// Signed-data messages: the layout KxP7EncodeSignedData writes for each
// OID family; messages made here verified by `openssl cms -verify` and
// `openssl smime -verify` (attached and detached), and messages made by
// `openssl smime|cms -sign -noattr` read here into content, certificates,
// algorithm and a signature that verifies; SM2 with the GM/T types,
// verified by libcrypto over the content; the tolerant reader's stops as
// a table; the certificate area's bound.
#include <gtest/gtest.h>
#include <kxcommon.h>

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <functional>
#include <string>

#include "../der_build.h"
#include "p7_testing.h"
#include "pki/der/reader.h"
#include "pki/der/writer.h"
#include "pki/oid_registry.h"
#include "pki/x509/parse.h"
#include "testutil.h"

namespace {

using kx::der::Reader;
using kx::der::Tag;
using kx::der::Writer;
using kx::oid::Id;
using kxt::build;
using kxt::Bytes;
using kxt::hex;
using kxt::oid_of;
using kxt::unhex;
using kxt::p7::decode_signed;
using kxt::p7::Decoded;
using kxt::p7::signed_message;
using kxt::x509::Kind;

// Shared by the signing, encoding and verifying sides. expect_verifies checks against this
// constant, so messages read there must have been signed over exactly these bytes.
const Bytes kContent = kxt::bytes_of("Signed by a token, assembled by the library.\n");

// A signature over content by a record (RSA PKCS#1 v1.5, SM2 with the
// default identity, ECDSA as DER).
Bytes sign(const KX_ASYM_KEY& key, uint32_t hashId, const Bytes& content) {
    // The first call has no buffer and asks for the length; the second signs into a buffer of that
    // size.
    uint32_t len = 0;
    EXPECT_EQ(KX_OK, KxAsymSignMsg(&key, hashId, content.data(), static_cast<uint32_t>(content.size()),
                                   nullptr, &len));
    Bytes sig(len);
    EXPECT_EQ(KX_OK, KxAsymSignMsg(&key, hashId, content.data(), static_cast<uint32_t>(content.size()),
                                   sig.data(), &len));
    // RSA and SM2 signatures are returned as the library makes them. An ECDSA signature is a bare
    // r || s at this point and is wrapped into DER below, the form in which the messages carry it.
    if (key.type == KX_ASYM_RSA || key.type == KX_ASYM_SM2) return sig;
    // Enough for P-256: r and s take up to 33 bytes each with a leading zero, their headers 2 each
    // and the SEQUENCE header 2, together 72 of the 74 bytes.
    uint8_t der[2 * 33 + 8];
    uint32_t derLen = sizeof der;
    EXPECT_EQ(KX_OK, KxDerEncodeEccSignature(sig.data(), len, der, &derLen));
    return Bytes(der, der + derLen);
}

// The key record of an OpenSSL key.
KX_ASYM_KEY record_of(const kx::ossl::Pkey& pkey) { return kxt::x509::key_of(pkey.get()); }

// ---- the layout ---------------------------------------------------------------

// A strict walk of a message as KxP7EncodeSignedData writes it.
struct Layout {
    // The OID fields hold the OID's content without tag and length. certs and issuerAndSerial hold
    // what stands inside their containers, with the elements' own headers.
    Bytes type, dataType, digestOid, sigOid, content, certs, issuerAndSerial, sig;
    // detached means that no content element follows the data type, which differs from an empty
    // content. signer is false when signerInfos is an empty SET, and then issuerAndSerial, sigOid
    // and sig stay empty.
    bool detached = false, signer = false;
};

::testing::AssertionResult walk(const Bytes& msg, Layout& l) {
    // Copies each part out, because callers walk messages that are temporaries and read the Layout
    // after those are gone.
    auto take = [](kx::der::Bytes b) { return Bytes(b.begin(), b.end()); };
    Reader in(msg), ci, x, sd, algs, eci, certs, infos;
    kx::der::Bytes b;
    int32_t version = 0;
    // Every call consumes an element, so the operands follow the order of the message, and the
    // end() calls refuse anything extra. The text of the failure names the part where the walk
    // stopped.
    if (!in.sequence(ci) || !in.end() || !ci.oid(b) || !ci.enter(Tag::context(0), x) || !ci.end())
        return ::testing::AssertionFailure() << "ContentInfo";
    l.type = take(b);
    if (!x.sequence(sd) || !x.end() || !sd.small_integer(version) || version != 1 || !sd.set(algs))
        return ::testing::AssertionFailure() << "SignedData";
    // An empty SET is allowed, as in messages without signer. Otherwise there must be exactly one
    // algorithm, with NULL parameters.
    if (!algs.empty()) {
        Reader a;
        if (!algs.sequence(a) || !algs.end() || !a.oid(b) || !a.null() || !a.end())
            return ::testing::AssertionFailure() << "digestAlgorithms";
        l.digestOid = take(b);
    }
    if (!sd.sequence(eci) || !eci.oid(b)) return ::testing::AssertionFailure() << "contentInfo";
    l.dataType = take(b);
    // Nothing after the OID means that the content was left out, not that it is empty.
    l.detached = eci.end();
    Reader e;
    if (!l.detached && (!eci.enter(Tag::context(0), e) || !e.octet_string(b) || !e.end() || !eci.end()))
        return ::testing::AssertionFailure() << "content";
    if (!l.detached) l.content = take(b);
    // The certificates must be present and signerInfos must come right behind them, so a [1] with
    // CRLs would fail the walk.
    if (!sd.enter(Tag::context(0), certs) || !sd.set(infos) || !sd.end())
        return ::testing::AssertionFailure() << "certificates, signerInfos";
    l.certs = take(certs.rest());
    l.signer = !infos.empty();
    if (!l.signer) return ::testing::AssertionSuccess();
    Reader si, ias, da, sa;
    // The signature algorithm must follow the digest algorithm directly, so a SignerInfo with
    // authenticated attributes does not pass. infos.end() allows one signer only.
    if (!infos.sequence(si) || !infos.end() || !si.small_integer(version) || version != 1 ||
        !si.sequence(ias) || !si.sequence(da) || !si.sequence(sa) || !si.octet_string(b) || !si.end())
        return ::testing::AssertionFailure() << "SignerInfo";
    // Taken now, because b is reused for the algorithm OIDs just below.
    l.sig = take(b);
    l.issuerAndSerial = take(ias.rest());
    // The signer's digest has to be the one that digestAlgorithms announced.
    if (!da.oid(b) || take(b) != l.digestOid || !da.null() || !da.end())
        return ::testing::AssertionFailure() << "SignerInfo digestAlgorithm";
    if (!sa.oid(b) || !sa.null() || !sa.end())
        return ::testing::AssertionFailure() << "digestEncryptionAlgorithm";
    l.sigOid = take(b);
    return ::testing::AssertionSuccess();
}

// Issuer and serial are joined with their own DER headers, so the result matches the inside of an
// IssuerAndSerialNumber SEQUENCE and can be compared with what walk collects.
Bytes issuer_and_serial(const Bytes& cert) {
    kx::x509::Certificate c;
    EXPECT_EQ(KX_OK, kx::x509::parse(cert, c));
    Bytes out(c.issuer.begin(), c.issuer.end());
    out.insert(out.end(), c.serial.begin(), c.serial.end());
    return out;
}

TEST(P7SignedEncode, LayoutOfBothFamilies) {
    const auto& rsa = kxt::x509::openssl_ca(Kind::Rsa);
    const auto& sm2 = kxt::x509::openssl_ca(Kind::Sm2);
    const auto& p256 = kxt::x509::openssl_ca(Kind::P256);
    // One signature per key is enough although the rows name other hashes: the encoder embeds it
    // without verifying, and this test looks at the layout alone.
    const Bytes rsaSig = sign(rsa.key, KX_HASH_SHA256, kContent);
    const Bytes sm2Sig = sign(sm2.key, KX_HASH_SM3, kContent);
    const Bytes ecSig = sign(p256.key, KX_HASH_SHA384, kContent);
    // The hash chooses the family of types, not the key: the row with an RSA key and SM3 expects
    // the GM types along with rsaEncryption. The P-256 row names its signature by
    // ecdsa-with-Specified, whatever the hash.
    const struct {
        uint32_t keyType, hashId;
        const Bytes& cert;
        const Bytes& sig;
        Id type, data, digest, sigAlg;
    } cases[] = {
        {KX_ASYM_RSA, KX_HASH_SHA256, rsa.certificate, rsaSig, Id::kPkcs7SignedData, Id::kPkcs7Data,
         Id::kSha256, Id::kRsaEncryption},
        {KX_ASYM_SM2, KX_HASH_SM3, sm2.certificate, sm2Sig, Id::kGmSignedData, Id::kGmData, Id::kSm3,
         Id::kSm2},
        {KX_ECC_CURVE_P256, KX_HASH_SHA384, p256.certificate, ecSig, Id::kPkcs7SignedData, Id::kPkcs7Data,
         Id::kSha384, Id::kEcdsaWithSpecified},
        {KX_ASYM_RSA, KX_HASH_SM3, rsa.certificate, rsaSig, Id::kGmSignedData, Id::kGmData, Id::kSm3,
         Id::kRsaEncryption},
        {KX_ASYM_RSA, KX_HASH_MD5, rsa.certificate, rsaSig, Id::kPkcs7SignedData, Id::kPkcs7Data, Id::kMd5,
         Id::kRsaEncryption},
        {KX_ASYM_RSA, KX_HASH_SHA1, rsa.certificate, rsaSig, Id::kPkcs7SignedData, Id::kPkcs7Data, Id::kSha1,
         Id::kRsaEncryption},
        {KX_ASYM_RSA, KX_HASH_SHA512, rsa.certificate, rsaSig, Id::kPkcs7SignedData, Id::kPkcs7Data,
         Id::kSha512, Id::kRsaEncryption},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kx::oid::get(c.sigAlg).name + std::string(" ") + kx::oid::get(c.digest).name);
        // Empty content is how signed_message asks for a detached message. Everything but the
        // content must be the same both ways.
        for (const bool detached : {false, true}) {
            Layout l;
            ASSERT_TRUE(
                walk(signed_message(c.keyType, c.hashId, detached ? Bytes() : kContent, c.cert, c.sig), l));
            EXPECT_EQ(hex(oid_of(c.type)), hex(l.type));
            EXPECT_EQ(hex(oid_of(c.data)), hex(l.dataType));
            EXPECT_EQ(detached, l.detached);
            EXPECT_EQ(detached ? "" : hex(kContent), hex(l.content));
            // The certificate has to be in the message byte for byte, with nothing before or after
            // it.
            EXPECT_EQ(hex(c.cert), hex(l.certs));
            ASSERT_TRUE(l.signer);
            EXPECT_EQ(hex(oid_of(c.digest)), hex(l.digestOid));
            EXPECT_EQ(hex(oid_of(c.sigAlg)), hex(l.sigOid));
            EXPECT_EQ(hex(issuer_and_serial(c.cert)), hex(l.issuerAndSerial));
            // The raw 64 bytes of r || s are encoded here independently and compared with what the
            // encoder embedded. Other signatures must go in unchanged, the ECDSA one already being
            // DER.
            if (c.keyType == KX_ASYM_SM2) {
                uint8_t der[80];
                uint32_t len = sizeof der;
                ASSERT_EQ(KX_OK, KxDerEncodeSm2Signature(c.sig.data(), 64, der, &len));
                EXPECT_EQ(hex(der, len), hex(l.sig)) << "SM2 signatures go in DER-encoded";
            } else {
                EXPECT_EQ(hex(c.sig), hex(l.sig));
            }
        }
    }
}

// The DigestInfo digests are exactly the hashes with a prefix, by the OID
// inside that prefix.
TEST(P7SignedEncode, DigestOidsAreThoseOfTheDigestInfos) {
    const auto& rsa = kxt::x509::openssl_ca(Kind::Rsa);
    // Walks the hash ids as one numeric range, so ids without a prefix are tried too and must be
    // refused.
    for (uint32_t id = KX_HASH_MD5; id <= KX_HASH_KECCAK512; ++id) {
        uint8_t prefix[KX_HASH_MAX_OID];
        // A length of 0 means that this hash has no DigestInfo prefix, and that is what decides
        // the expected result below.
        const uint8_t n = KxHashGetOid(id, prefix);
        const kxt::p7::Made m = kxt::p7::made([&](uint8_t** out, uint32_t* len) {
            // Four bytes of the content stand in for a signature, which works because an RSA
            // signature is embedded as given.
            return KxP7EncodeSignedData(KX_ASYM_RSA, id, kContent.data(), 4, rsa.certificate.data(),
                                        kContent.data(), 4, out, len);
        });
        // SM3 must encode whatever KxHashGetOid reports for it, so it is left out of the rule that
        // follows.
        if (id == KX_HASH_SM3) {
            EXPECT_EQ(KX_OK, m.rc);
            continue;
        }
        EXPECT_EQ(kxt::code_name(n != 0 ? KX_OK : KX_ERR_NOT_FOUND), kxt::code_name(m.rc)) << std::hex << id;
        if (n == 0) continue;
        Layout l;
        ASSERT_TRUE(walk(m.der, l));
        // DigestInfo SEQUENCE { SEQUENCE { OID ...
        EXPECT_EQ(hex(prefix + 6, prefix[5]), hex(l.digestOid)) << std::hex << id;
    }
}

TEST(P7SignedEncode, WithoutSignature) {
    const auto& rsa = kxt::x509::openssl_ca(Kind::Rsa);
    // No signer: digest and key type are not looked at.
    for (const uint32_t hashId : {KX_HASH_SHA256, KX_HASH_SM3, 0u, 0x1234u}) {
        Layout l;
        ASSERT_TRUE(walk(signed_message(0x77, hashId, kContent, rsa.certificate, {}), l));
        EXPECT_FALSE(l.signer);
        // Without a signer digestAlgorithms stays an empty SET, even for a hash that has an OID.
        EXPECT_TRUE(l.digestOid.empty());
        // The hash id still has one effect: SM3 selects the GM type, anything else the PKCS#7 one.
        EXPECT_EQ(hex(oid_of(hashId == KX_HASH_SM3 ? Id::kGmSignedData : Id::kPkcs7SignedData)), hex(l.type));
        EXPECT_EQ(hex(kContent), hex(l.content));
    }
}

TEST(P7SignedEncode, Refusals) {
    const auto& rsa = kxt::x509::openssl_ca(Kind::Rsa);
    const Bytes& cert = rsa.certificate;
    const Bytes sig(256, 0x5A);
    // Content and output handling are fixed here, so a row varies only the key type, hash,
    // certificate and signature. made also checks that a refusal hands out no block.
    auto encode = [&](uint32_t keyType, uint32_t hashId, const uint8_t* c, const uint8_t* s, uint32_t sLen) {
        return kxt::p7::made([&](uint8_t** out, uint32_t* len) {
                   return KxP7EncodeSignedData(keyType, hashId, kContent.data(), 4, c, s, sLen, out, len);
               })
            .rc;
    };
    // One changed byte turns the outer SEQUENCE into a SET, which the encoder must notice from the
    // tag alone.
    Bytes notCert = cert;
    notCert[0] = 0x31;
    // 83 announces three length bytes, and 01 00 00 is 65536. The buffer really holds 64 bytes, so
    // the refusal has to come from the header, before that much is read.
    Bytes oversized = unhex("3083010000");  // a header claiming 64 KiB of content
    oversized.resize(64, 0);
    Bytes trailing = cert;  // the certificate ends where its header says
    trailing.insert(trailing.end(), {0xFF, 0xFF, 0xFF});
    // Valid DER in nested SEQUENCEs, so the outer header passes and only parsing it as a
    // certificate can fail.
    const Bytes notV3 = unhex("3009 3003 020101 3000 0300");
    // The certificate is given as a bare pointer, so its extent comes from its own DER header.
    // That is why extra bytes behind it do no harm. The rows differ in the code expected: a
    // missing or wrongly tagged certificate is a parameter error, unusable bytes are a data error,
    // and an algorithm without OID is reported as not found.
    const struct {
        uint32_t keyType, hashId;
        const uint8_t* cert;
        const uint8_t* sig;
        uint32_t sigLen;
        uint32_t rc;
        const char* what;
    } cases[] = {
        {KX_ASYM_RSA, KX_HASH_SHA256, nullptr, sig.data(), 256, KX_ERR_INVALID_PARAMETER, "no certificate"},
        {KX_ASYM_RSA, KX_HASH_SHA256, notCert.data(), sig.data(), 256, KX_ERR_INVALID_PARAMETER, "not 30"},
        {KX_ASYM_RSA, KX_HASH_SHA256, oversized.data(), sig.data(), 256, KX_ERR_INVALID_DATA,
         "beyond 64 KiB"},
        {KX_ASYM_RSA, KX_HASH_SHA256, notV3.data(), sig.data(), 256, KX_ERR_INVALID_DATA,
         "not a certificate"},
        {KX_ASYM_RSA, KX_HASH_SHA256, trailing.data(), sig.data(), 256, KX_OK, "bytes after the certificate"},
        {KX_ASYM_RSA, KX_HASH_SHA3_256, cert.data(), sig.data(), 256, KX_ERR_NOT_FOUND, "SHA3-256: no OID"},
        {KX_ASYM_RSA, KX_HASH_RIPEMD160, cert.data(), sig.data(), 256, KX_ERR_NOT_FOUND, "RIPEMD-160"},
        {KX_ASYM_RSA, 0, cert.data(), sig.data(), 256, KX_ERR_NOT_FOUND, "hash 0"},
        {0x77, KX_HASH_SHA256, cert.data(), sig.data(), 256, KX_ERR_NOT_FOUND, "unknown key type"},
        {KX_ASYM_ECC, KX_HASH_SHA256, cert.data(), sig.data(), 256, KX_ERR_NOT_FOUND, "the ECC bit alone"},
        {KX_ASYM_SM2, KX_HASH_SM3, cert.data(), sig.data(), 63, KX_ERR_INVALID_DATA, "SM2: odd length"},
        {KX_ASYM_SM2, KX_HASH_SM3, cert.data(), sig.data(), 128, KX_ERR_BUFFER_TOO_SMALL,
         "SM2: beyond its 96-byte DER area"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(encode(c.keyType, c.hashId, c.cert, c.sig, c.sigLen)))
            << c.what;
    // Without both out pointers there is nowhere to put the message, so the call must be refused
    // even though the other arguments would do.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7EncodeSignedData(KX_ASYM_RSA, KX_HASH_SHA256, nullptr, 0,
                                                             cert.data(), nullptr, 0, nullptr, nullptr));
}

// ---- openssl as the peer ----------------------------------------------------------

const kxt::x509::Scratch& scratch() { return kxt::x509::scratch(); }

// `openssl ARGS` in the scratch directory: its exit status, output in *out.
int openssl(const std::string& args, std::string* out = nullptr) {
    // Output is collected even when the caller does not want it, because run needs somewhere to
    // put it.
    std::string text;
    const int rc = scratch().run("openssl " + args, &text);
    if (out != nullptr) *out = text;
    return rc;
}

TEST(P7SignedInterop, OpenSslVerifiesOurRsaMessages) {
    const auto& ca = kxt::x509::openssl_ca(Kind::Rsa);
    // The leaf signs, not the CA, so that the openssl runs with -CAfile have a chain to check.
    const KX_ASYM_KEY leafKey = record_of(kxt::p7::leaf_pkey(Kind::Rsa));
    // One signature serves the attached and the detached message, because it covers the content
    // itself in both.
    const Bytes sig = sign(leafKey, KX_HASH_SHA256, kContent);
    scratch().write("p7-content.txt", kContent);
    // Differs from the signed content in a single bit, and is used below to show that a detached
    // check can fail.
    Bytes tampered = kContent;
    tampered[0] ^= 1;
    scratch().write("p7-tampered.txt", tampered);
    // The test CA is given as the trust anchor, and -purpose any stops the certificate's usage
    // from deciding the result.
    const std::string trust = " -CAfile " + ca.certificatePem + " -purpose any";
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "attached");
        scratch().write("p7-ours.der", signed_message(KX_ASYM_RSA, KX_HASH_SHA256,
                                                      detached ? Bytes() : kContent, ca.leaf, sig));
        // A detached message does not hold the signed bytes, so openssl has to be given them
        // separately.
        const std::string content = detached ? " -content p7-content.txt" : "";
        for (const char* tool : {"cms", "smime"}) {
            SCOPED_TRACE(tool);
            std::string out;
            EXPECT_EQ(0, openssl(std::string(tool) + " -verify -binary -inform DER -in p7-ours.der" +
                                     content + trust + " -out p7-verified.txt",
                                 &out))
                << out;
            // For both forms openssl writes out the content it verified, and that has to be the
            // original, byte for byte.
            EXPECT_EQ(hex(kContent), hex(scratch().read("p7-verified.txt")));
            // -noverify leaves out the check of the signer's certificate chain but still checks
            // the signature, so a failure in the first run only would point at the chain.
            EXPECT_EQ(0,
                      openssl(std::string(tool) + " -verify -noverify -binary -inform DER -in p7-ours.der" +
                                  content + " -out p7-verified.txt",
                              &out))
                << out;
        }
        // The control case: the same message with other content must be refused, which shows that
        // the successes above depend on the content.
        if (detached) {
            std::string out;
            EXPECT_NE(0, openssl("cms -verify -binary -inform DER -in p7-ours.der -content p7-tampered.txt" +
                                     trust + " -out p7-verified.txt",
                                 &out))
                << "a changed content verifies: " << out;
        }
    }
}

// ECDSA named by ecdsa-with-Specified (its hash the digestAlgorithm's),
// which OpenSSL takes as well.
TEST(P7SignedInterop, OpenSslVerifiesOurEcdsaMessage) {
    const auto& ca = kxt::x509::openssl_ca(Kind::P256);
    const KX_ASYM_KEY leafKey = record_of(kxt::p7::leaf_pkey(Kind::P256));
    // sign returns ECDSA signatures as DER, the form CMS expects, so the bytes can go into the
    // message as they are.
    const Bytes sig = sign(leafKey, KX_HASH_SHA256, kContent);
    const Bytes msg = signed_message(KX_ECC_CURVE_P256, KX_HASH_SHA256, kContent, ca.leaf, sig);
    scratch().write("p7-ours-ec.der", msg);
    std::string out;
    EXPECT_EQ(0, openssl("cms -verify -binary -inform DER -in p7-ours-ec.der -CAfile " + ca.certificatePem +
                             " -purpose any -out p7-verified-ec.txt",
                         &out))
        << out;
    EXPECT_EQ(hex(kContent), hex(scratch().read("p7-verified-ec.txt")));

    // And it reads back here with its algorithm and signature.
    const Decoded d = decode_signed(msg);
    EXPECT_EQ(KX_OK, d.rc);
    EXPECT_EQ(uint32_t{KX_ASN1_ALG_EC}, d.alg);
    EXPECT_EQ(KX_HASH_SHA256, d.hash);
    // An ECDSA signature is handed back exactly as it stands in the message, in DER. SM2 differs:
    // it is turned into r || s.
    EXPECT_EQ(hex(sig), hex(d.sig));
    EXPECT_EQ(hex(kContent), hex(d.content));
    EXPECT_EQ(hex(ca.leaf), hex(d.certs));
}

// A signature read back verifies over the content with the leaf's key.
void expect_verifies(const Decoded& d, const KX_ASYM_KEY& leaf) {
    // A copy, since the ECDSA branch replaces the DER form with the raw one.
    Bytes sig = d.sig;
    uint32_t withZ = 0;
    // SM2 signatures cover a digest that includes the signer's identity, so verification has to be
    // told to add it. The flag stays 0 for the other keys.
    if (leaf.type == KX_ASYM_SM2) {
        withZ = 1;
    } else if (leaf.type != KX_ASYM_RSA) {
        // Room for r and s of 32 bytes each, and 32 is also the width passed to the decoder, so
        // this branch suits P-256 keys only.
        uint8_t raw[64];
        uint32_t len = sizeof raw;
        ASSERT_EQ(KX_OK,
                  KxDerDecodeEccSignatureEx(sig.data(), static_cast<uint32_t>(sig.size()), 32, raw, &len));
        sig.assign(raw, raw + len);
    }
    // The shared constant is verified, not d.content, so detached messages, whose content comes
    // back empty, go through the same check.
    EXPECT_EQ(KX_OK, KxAsymVerifySignatureMsg(&leaf, withZ, d.hash, kContent.data(),
                                              static_cast<uint32_t>(kContent.size()), sig.data(),
                                              static_cast<uint32_t>(sig.size())));
}

TEST(P7SignedInterop, ReadsOpenSslMessages) {
    scratch().write("p7-content.txt", kContent);
    // Each row is an openssl command with what the reader must find in its output. The -noattr in
    // every row matters: with signed attributes the signature would cover those instead of the
    // content, and the reader does not go past them.
    const struct {
        Kind kind;
        const char* args;
        uint32_t alg;
        uint32_t hash;
        bool detached;
        // The certificates expected in the message: the signer's alone, or 2 when -certfile adds
        // the CA's.
        unsigned certs;
    } made[] = {
        {Kind::Rsa, "smime -sign -noattr -nodetach", KX_ASN1_ALG_RSA, KX_HASH_SHA256, false, 1},
        {Kind::Rsa, "smime -sign -noattr", KX_ASN1_ALG_RSA, KX_HASH_SHA256, true, 1},
        {Kind::Rsa, "smime -sign -noattr -nodetach -md sha1", KX_ASN1_ALG_RSA, KX_HASH_SHA1, false, 1},
        {Kind::Rsa, "cms -sign -noattr -nodetach -md sha512", KX_ASN1_ALG_RSA, KX_HASH_SHA512, false, 1},
        {Kind::Rsa, "cms -sign -noattr", KX_ASN1_ALG_RSA, KX_HASH_SHA256, true, 1},
        {Kind::Rsa, "cms -sign -noattr -nodetach -certfile @CA@", KX_ASN1_ALG_RSA, KX_HASH_SHA256, false, 2},
        {Kind::P256, "smime -sign -noattr -nodetach", KX_ASN1_ALG_EC, KX_HASH_SHA256, false, 1},
        {Kind::P256, "cms -sign -noattr -md sha384", KX_ASN1_ALG_EC, KX_HASH_SHA384, true, 1},
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.args);
        const auto& ca = kxt::x509::openssl_ca(m.kind);
        const std::string n = kxt::x509::name_of(m.kind);
        std::string args = m.args;
        // The CA's path is known only at run time, so the row holds a four-character placeholder.
        // Rows without it keep their arguments unchanged.
        if (const size_t at = args.find("@CA@"); at != std::string::npos)
            args.replace(at, 4, ca.certificatePem);
        std::string out;
        // -binary stops openssl from turning the content's newline into CR LF before signing.
        // Without it the content read back would no longer equal kContent and the signature would
        // not verify over it.
        ASSERT_EQ(0, openssl(args + " -binary -outform DER -in p7-content.txt -signer " +
                                 kxt::p7::leaf_pem(m.kind) + " -inkey " + n + "-leaf.key -out p7-theirs.der",
                             &out))
            << out;
        const Decoded d = decode_signed(scratch().read("p7-theirs.der"));
        ASSERT_EQ(KX_OK, d.rc);
        EXPECT_EQ(m.alg, d.alg);
        EXPECT_EQ(m.hash, d.hash);
        EXPECT_EQ(m.detached ? "" : hex(kContent), hex(d.content));
        ASSERT_EQ(m.certs, d.count);
        const std::string certs = hex(d.certs);
        // Searching in the joined hex makes no assumption about the order in which openssl wrote
        // the certificates.
        EXPECT_NE(std::string::npos, certs.find(hex(ca.leaf)));
        if (m.certs == 2) {
            EXPECT_NE(std::string::npos, certs.find(hex(ca.certificate)));
        }
        expect_verifies(d, record_of(kxt::p7::leaf_pkey(m.kind)));
    }
}

// SM2 with SM3: the GM/T types both ways, the signature back as r || s,
// checked by libcrypto over the content with the default SM2 identity.
TEST(P7SignedInterop, Sm2RoundTripVerifiedByLibcrypto) {
    const auto& ca = kxt::x509::openssl_ca(Kind::Sm2);
    const KX_ASYM_KEY leafKey = record_of(kxt::p7::leaf_pkey(Kind::Sm2));
    // Here sig is r || s of 64 bytes. The encoder wraps it in DER and the decoder unwraps it, so
    // getting the same bytes back checks both conversions.
    const Bytes sig = sign(leafKey, KX_HASH_SM3, kContent);
    for (const bool detached : {false, true}) {
        const Decoded d = decode_signed(
            signed_message(KX_ASYM_SM2, KX_HASH_SM3, detached ? Bytes() : kContent, ca.leaf, sig));
        ASSERT_EQ(KX_OK, d.rc);
        EXPECT_EQ(uint32_t{KX_ASN1_ALG_SM2}, d.alg);
        EXPECT_EQ(KX_HASH_SM3, d.hash);
        EXPECT_EQ(hex(sig), hex(d.sig));
        EXPECT_EQ(detached ? "" : hex(kContent), hex(d.content));
        EXPECT_EQ(hex(ca.leaf), hex(d.certs));
    }

    // libcrypto: the certificate's key, SM3 with Z of "1234567812345678".
    const kxt::x509::X509Ptr cert = kxt::x509::x509_of(ca.leaf);
    ASSERT_NE(nullptr, cert);
    kx::ossl::Pkey pub(X509_get_pubkey(cert.get()));
    kx::ossl::EcdsaSig rs(ECDSA_SIG_new());
    // libcrypto wants the DER form, so the two halves become numbers first. ECDSA_SIG_set0 takes
    // over both BIGNUMs, and they are freed together with rs.
    ECDSA_SIG_set0(rs.get(), BN_bin2bn(sig.data(), 32, nullptr), BN_bin2bn(sig.data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // der starts as null, so i2d_ECDSA_SIG allocates the buffer, which is why it is freed at the
    // end of the test.
    const int derLen = i2d_ECDSA_SIG(rs.get(), &der);
    kx::ossl::MdCtx md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;  // owned by md
    static const char kId[] = "1234567812345678";
    ASSERT_EQ(1, EVP_DigestVerifyInit(md.get(), &pctx, EVP_sm3(), nullptr, pub.get()));
    // The identity can be set only after the init call has supplied pctx, and must be set before
    // any data is digested, because Z is hashed ahead of the message. The length is 16, without
    // the terminating zero.
    ASSERT_EQ(1, EVP_PKEY_CTX_set1_id(pctx, kId, sizeof kId - 1));
    EXPECT_EQ(1,
              EVP_DigestVerify(md.get(), der, static_cast<size_t>(derLen), kContent.data(), kContent.size()));
    OPENSSL_free(der);
}

// ---- the tolerant reader ------------------------------------------------------------

// A signed message whose parts the cases change.
struct Message {
    // The defaults give a PKCS#7 message with content, but with empty digestAlgs, certs and
    // signerInfos. A case has to fill those before the message is complete.
    Bytes type = oid_of(Id::kPkcs7SignedData);
    uint16_t rootTag = Tag::kSequence;
    Bytes digestAlgs;  // content of the SET
    Bytes dataType = oid_of(Id::kPkcs7Data);
    Bytes content = kContent;
    // Leaves out the [0] element altogether. Clearing content instead keeps the element, with an
    // empty OCTET STRING inside.
    bool detached = false;
    bool withCerts = true;
    Bytes certs;  // content of [0]
    Bytes crls;   // a [1] when not empty
    bool withSignerInfos = true;
    Bytes signerInfos;  // content of the SET

    // Builds the bytes anew on each call, so changes made to the fields beforehand all take
    // effect.
    Bytes der() const {
        return build([&](Writer& w) { write(w); });
    }

private:
    void write(Writer& w) const {
        // The nesting follows the message: ContentInfo, its [0], then SignedData with version,
        // digest algorithms, inner content, certificates, CRLs and signers. The optional parts are
        // simply skipped, without leaving an empty element behind.
        w.constructed(rootTag, [&](Writer& ci) {
            ci.oid(type);
            ci.explicit_tagged(0, [&](Writer& x) {
                x.sequence([&](Writer& sd) {
                    sd.integer(unhex("01"));
                    sd.set([&](Writer& s) { s.raw(digestAlgs); });
                    sd.sequence([&](Writer& eci) {
                        eci.oid(dataType);
                        if (!detached) eci.explicit_tagged(0, [&](Writer& e) { e.octet_string(content); });
                    });
                    // certs is written raw under one constructed [0], so several certificates are
                    // just joined, and a case can append something that is no certificate.
                    if (withCerts) sd.explicit_tagged(0, [&](Writer& c) { c.raw(certs); });
                    if (!crls.empty()) sd.explicit_tagged(1, [&](Writer& c) { c.raw(crls); });
                    if (withSignerInfos) sd.set([&](Writer& s) { s.raw(signerInfos); });
                });
            });
        });
    }
};

Bytes alg_id(Id id) {
    // An AlgorithmIdentifier with NULL parameters, the same shape that walk insists on.
    return build([&](Writer& w) {
        w.sequence([&](Writer& a) {
            a.oid(kx::oid::get(id).content());
            a.null();
        });
    });
}

// A SignerInfo with the parts given (empty: left out).
struct Signer {
    // Each field is a complete DER element with its header, so a case can replace it by one of
    // another type. The default signature is an OCTET STRING of the four bytes 01 02 03 04.
    Bytes version = unhex("020101");
    Bytes sid;
    Bytes digestAlg = alg_id(Id::kSha256);
    Bytes attributes;
    Bytes sigAlg = alg_id(Id::kRsaEncryption);
    Bytes sig = unhex("04 04 01020304");

    Bytes der() const {
        return build([&](Writer& w) {
            w.sequence([&](Writer& si) {
                // The order of this list is the order in the SignerInfo. An empty field adds no
                // bytes, so attributes are absent by default and clearing sig drops the signature.
                for (const Bytes* b : {&version, &sid, &digestAlg, &attributes, &sigAlg, &sig}) si.raw(*b);
            });
        });
    }
};

TEST(P7SignedDecode, StopsWhereTheMessageDoes) {
    const auto& rsa = kxt::x509::openssl_ca(Kind::Rsa);
    // The signer's identifier is wrapped in its SEQUENCE here and taken from the same certificate
    // that the message carries.
    const Bytes iasn =
        build([&](Writer& w) { w.sequence([&](Writer& s) { s.raw(issuer_and_serial(rsa.certificate)); }); });
    const Bytes sm2Sig = sign(kxt::x509::openssl_ca(Kind::Sm2).key, KX_HASH_SM3, kContent);
    uint8_t sm2Der[80];
    uint32_t sm2DerLen = sizeof sm2Der;
    ASSERT_EQ(KX_OK, KxDerEncodeSm2Signature(sm2Sig.data(), 64, sm2Der, &sm2DerLen));

    // Returns a new message each time, so the change made for one row cannot leak into the next.
    auto sound = [&] {
        Message m;
        m.digestAlgs = alg_id(Id::kSha256);
        m.certs = rsa.certificate;
        Signer s;
        s.sid = iasn;
        m.signerInfos = s.der();
        return m;
    };
    // Only the SignerInfo changes; digestAlgorithms still says SHA-256. A row that expects another
    // hash therefore shows that the signer's own digest algorithm replaces the announced one.
    auto with_signer = [&](const std::function<void(Signer&)>& change) {
        Message m = sound();
        Signer s;
        s.sid = iasn;
        change(s);
        m.signerInfos = s.der();
        return m;
    };
    constexpr uint32_t kNot = KX_P7_NOT_READ;
    // The rows keep const char pointers, so these strings must live as long as the table. 1024 hex
    // digits are the 512 bytes of the longest signature in the table that is still handed out;
    // with 513 the algorithm is read but the signature comes back empty.
    const std::string sig512(1024, 'A'), sm2Hex = hex(sm2Sig);
    // The last columns say how far the reading got: a value that was not reached is kNot for alg
    // and hash, and an empty string for sig.
    const struct {
        const char* what;
        Message m;
        bool content;
        unsigned certs;
        uint32_t alg, hash;
        const char* sig;
    } cases[] = {
        {"sound", sound(), true, 1, KX_ASN1_ALG_RSA, KX_HASH_SHA256, "01020304"},
        {"GM/T types",
         [&] {
             Message m = sound();
             m.type = oid_of(Id::kGmSignedData);
             m.dataType = oid_of(Id::kGmData);
             return m;
         }(),
         true, 1, KX_ASN1_ALG_RSA, KX_HASH_SHA256, "01020304"},
        {"root of another constructed tag",
         [&] {
             Message m = sound();
             m.rootTag = Tag::kSet;
             return m;
         }(),
         true, 1, KX_ASN1_ALG_RSA, KX_HASH_SHA256, "01020304"},
        {"data type",
         [&] {
             Message m = sound();
             // With another outer type nothing inside is read, so even the hash stays unread.
             m.type = oid_of(Id::kPkcs7Data);
             return m;
         }(),
         false, 0, kNot, kNot, ""},
        {"envelopedData inside",
         [&] {
             Message m = sound();
             // digestAlgorithms stands before the inner content, so the hash is already known when
             // the reading stops at the unexpected type.
             m.dataType = oid_of(Id::kPkcs7EnvelopedData);
             return m;
         }(),
         false, 0, kNot, KX_HASH_SHA256, ""},
        {"no digestAlgorithms entry",
         [&] {
             Message m = sound();
             // The announced digest is missing here, yet SHA-256 is still expected, because the
             // SignerInfo names it.
             m.digestAlgs.clear();
             return m;
         }(),
         true, 1, KX_ASN1_ALG_RSA, KX_HASH_SHA256, "01020304"},
        {"authenticated attributes", with_signer([](Signer& s) { s.attributes = unhex("A000"); }), true, 1,
         kNot, KX_HASH_SHA256, ""},
        {"signer by subjectKeyIdentifier", with_signer([](Signer& s) { s.sid = unhex("8003010203"); }), true,
         1, kNot, KX_HASH_SHA256, ""},
        {"unknown digest", with_signer([](Signer& s) { s.digestAlg = unhex("3006 0604 2A030405"); }), true, 1,
         kNot, KX_HASH_SHA256, ""},
        {"digest by its RSA signature OID",
         with_signer([](Signer& s) { s.digestAlg = alg_id(Id::kSha1WithRsa); }), true, 1, KX_ASN1_ALG_RSA,
         KX_HASH_SHA1, "01020304"},
        {"unknown signature algorithm",
         with_signer([](Signer& s) { s.sigAlg = unhex("3006 0604 2A030405"); }), true, 1, kNot,
         KX_HASH_SHA256, ""},
        {"no signature", with_signer([](Signer& s) { s.sig.clear(); }), true, 1, KX_ASN1_ALG_RSA,
         KX_HASH_SHA256, ""},
        {"a signature of 512 bytes",
         with_signer([](Signer& s) { s.sig = unhex("04820200" + std::string(1024, 'A')); }), true, 1,
         KX_ASN1_ALG_RSA, KX_HASH_SHA256, sig512.c_str()},
        {"a signature of 513 bytes",
         with_signer([](Signer& s) { s.sig = unhex("04820201" + std::string(1026, 'A')); }), true, 1,
         KX_ASN1_ALG_RSA, KX_HASH_SHA256, ""},
        {"SM2 signature", with_signer([&](Signer& s) {
             // The digest becomes SM3 through the signer alone. The signature goes in as DER
             // inside the OCTET STRING and is expected back as the 64 bytes of r || s.
             s.digestAlg = alg_id(Id::kSm3);
             s.sigAlg = alg_id(Id::kSm2WithSm3);
             s.sig = build([&](Writer& w) { w.octet_string({sm2Der, sm2DerLen}); });
         }),
         true, 1, KX_ASN1_ALG_SM2, KX_HASH_SM3, sm2Hex.c_str()},
        {"SM2 signature that is no SEQUENCE", with_signer([&](Signer& s) { s.sigAlg = alg_id(Id::kSm2); }),
         true, 1, KX_ASN1_ALG_SM2, KX_HASH_SHA256, ""},
        {"no certificates",
         [&] {
             Message m = sound();
             m.withCerts = false;
             return m;
         }(),
         true, 0, KX_ASN1_ALG_RSA, KX_HASH_SHA256, "01020304"},
        {"two certificates and CRLs",
         [&] {
             Message m = sound();
             // Two certificates one after the other, followed by a [1] that must be passed over
             // for the signer to be found.
             m.certs.insert(m.certs.end(), rsa.leaf.begin(), rsa.leaf.end());
             m.crls = unhex("3000");
             return m;
         }(),
         true, 2, KX_ASN1_ALG_RSA, KX_HASH_SHA256, "01020304"},
        {"a certificate that is no SEQUENCE",
         [&] {
             Message m = sound();
             // An empty SET in the place of a second certificate. The first is still counted and
             // handed out, but nothing behind the certificates is read, so alg stays kNot.
             m.certs.insert(m.certs.end(), {0x31, 0x00});
             return m;
         }(),
         true, 1, kNot, KX_HASH_SHA256, ""},
        {"no signerInfos",
         [&] {
             Message m = sound();
             m.withSignerInfos = false;
             return m;
         }(),
         true, 1, kNot, KX_HASH_SHA256, ""},
        {"empty signerInfos with content",
         [&] {
             Message m = sound();
             // Content without any signer counts as a message that broke off, so alg is not read.
             m.signerInfos.clear();
             return m;
         }(),
         true, 1, kNot, KX_HASH_SHA256, ""},
        {"certificates only",
         [&] {
             Message m = sound();
             // No signer and no content together make a certificates-only message. That is
             // complete, and alg and hash come back as 0, not as kNot.
             m.signerInfos.clear();
             m.digestAlgs.clear();
             m.detached = true;
             return m;
         }(),
         false, 1, 0, 0, ""},
        {"empty content",
         [&] {
             Message m = sound();
             // The content element is still there with a length of 0, so the message does not
             // count as detached and the signer is read as usual.
             m.content.clear();
             return m;
         }(),
         true, 1, KX_ASN1_ALG_RSA, KX_HASH_SHA256, "01020304"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode_signed(c.m.der());
        // Stopping early is not an error: every row expects success, and what was reached is told
        // by the outputs alone.
        EXPECT_EQ(KX_OK, d.rc);
        EXPECT_EQ(c.content ? hex(c.m.content) : "", hex(d.content));
        EXPECT_EQ(c.certs, d.count);
        // What is handed out has to be a prefix of what was put in. If reading stops at the second
        // element, only the first certificate is compared.
        EXPECT_EQ(std::string(hex(c.m.certs)).substr(0, hex(d.certs).size()), hex(d.certs));
        EXPECT_EQ(c.alg, d.alg);
        EXPECT_EQ(c.hash, d.hash);
        // The signature is compared as hex, so an empty string stands for one that was not handed
        // out.
        EXPECT_EQ(c.sig, hex(d.sig));
    }
}

TEST(P7SignedDecode, CertificatesOnlyFromTheEncoder) {
    const auto& rsa = kxt::x509::openssl_ca(Kind::Rsa);
    // Empty content and an empty signature make the encoder write the certificates-only form,
    // which must be recognised when read back.
    const Decoded d = decode_signed(signed_message(KX_ASYM_RSA, KX_HASH_SHA256, {}, rsa.certificate, {}));
    EXPECT_EQ(KX_OK, d.rc);
    EXPECT_EQ(1u, d.count);
    EXPECT_EQ(hex(rsa.certificate), hex(d.certs));
    // The value 0 says that the message has no signer by design, whereas KX_P7_NOT_READ says that
    // the reading did not get there.
    EXPECT_EQ(0u, d.alg);
    EXPECT_EQ(0u, d.hash);
    EXPECT_TRUE(d.sig.empty());
    // With content it is no certificates-only message: the signer is missing.
    const Decoded withContent =
        decode_signed(signed_message(KX_ASYM_RSA, KX_HASH_SHA256, kContent, rsa.certificate, {}));
    EXPECT_EQ(KX_P7_NOT_READ, withContent.alg);
    EXPECT_EQ(KX_P7_NOT_READ, withContent.hash);
}

TEST(P7SignedDecode, WhatIsNotASignedMessage) {
    for (const char* der :
         {"00", "3003020101", "300F06092A864886F70D010702A002", "0403616263", "3080000000"}) {
        SCOPED_TRACE(der);
        const Bytes in = unhex(der);
        // All outputs start at 9, a value not expected from the call, so each 0 or KX_P7_NOT_READ
        // below must have been written by it. contentLen has to keep the 9.
        uint32_t count = 9, alg = 9, hash = 9, sigLen = 9, contentLen = 9;
        uint8_t sig[16];
        // The call succeeds even on bytes that are no message, so callers have to look at alg and
        // count, not at the code alone.
        EXPECT_EQ(KX_OK, KxP7DecodeSignedData(in.data(), static_cast<uint32_t>(in.size()), nullptr,
                                              &contentLen, nullptr, &count, &alg, &hash, sig, &sigLen));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(KX_P7_NOT_READ, alg);
        EXPECT_EQ(KX_P7_NOT_READ, hash);
        EXPECT_EQ(0u, sigLen);
        EXPECT_EQ(9u, contentLen) << "not reached";
    }
}

// Each output by its own rules: the length queries, short buffers, the
// outputs not wanted, the arguments refused.
TEST(P7SignedDecode, Outputs) {
    const auto& rsa = kxt::x509::openssl_ca(Kind::Rsa);
    // Any 256 bytes will do, because neither the encoder nor the decoder verifies an RSA
    // signature.
    const Bytes sig(256, 0xA5);
    const Bytes msg = signed_message(KX_ASYM_RSA, KX_HASH_SHA256, kContent, rsa.certificate, sig);
    const uint8_t* m = msg.data();
    const auto n = static_cast<uint32_t>(msg.size());

    // The signature by the length query.
    EXPECT_EQ(hex(sig), hex(kxt::produce([&](uint8_t* out, uint32_t* len) {
                  return KxP7DecodeSignedData(m, n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, out,
                                              len);
              })));
    // Only the signature length pointer is needed.
    uint32_t sigLen = 0;
    EXPECT_EQ(KX_OK, KxP7DecodeSignedData(m, n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          &sigLen));
    EXPECT_EQ(256u, sigLen);

    // A content buffer too small stops the reading there.
    Bytes content(kContent.size() - 1);
    // One byte less than needed, the smallest shortage there can be.
    uint32_t contentLen = static_cast<uint32_t>(content.size());
    uint32_t count = 9, alg = 9, hash = 9;
    Bytes sigOut(256);
    sigLen = 256;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxP7DecodeSignedData(m, n, content.data(), &contentLen, nullptr,
                                                            &count, &alg, &hash, sigOut.data(), &sigLen));
    // The length needed is reported even though the content was not handed out, so a caller can
    // retry with a larger buffer.
    EXPECT_EQ(kContent.size(), contentLen);
    // The outputs that come after the content in the message are reset: no certificates, no
    // algorithm, no signature length. The hash is known all the same, because digestAlgorithms
    // precedes the content.
    EXPECT_EQ(0u, count);
    EXPECT_EQ(KX_P7_NOT_READ, alg);
    EXPECT_EQ(KX_HASH_SHA256, hash);
    EXPECT_EQ(0u, sigLen);

    // A signature buffer too small: the rest is read and handed out.
    sigLen = 255;
    // With a null content buffer this is a length query, so the 0 is not taken as a buffer that is
    // too small and reading goes on to the signer.
    contentLen = 0;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxP7DecodeSignedData(m, n, nullptr, &contentLen, nullptr, &count, &alg,
                                                            &hash, sigOut.data(), &sigLen));
    // sigLen went in as a capacity of 255 and comes back as the 256 that are needed. The signature
    // is the last thing read, so nothing else is lost.
    EXPECT_EQ(256u, sigLen);
    EXPECT_EQ(kContent.size(), contentLen);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(uint32_t{KX_ASN1_ALG_RSA}, alg);

    // A signature buffer without a length pointer is refused, as the call could neither learn its
    // capacity nor report a length.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeSignedData(m, n, nullptr, nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, sigOut.data(), nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeSignedData(nullptr, n, nullptr, nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, &sigLen));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeSignedData(m, 0, nullptr, nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, &sigLen));
}

// Certificates beyond the 32768-byte area: those that fit whole are handed
// out and counted, the call says the area was too small, and nothing is
// written past it (the buffer below has exactly that size).
TEST(P7SignedDecode, CertificateAreaIsBounded) {
    const auto& rsa = kxt::x509::openssl_ca(Kind::Rsa);
    const Bytes& cert = rsa.certificate;
    // Integer division gives the number of whole certificates. At 600 bytes each, 54 would fit
    // into 32768, with 368 bytes left over.
    const size_t fit = KX_P7_MAX_CERTIFICATES / cert.size();
    // Exactly what fits, then one more: the two sides of the limit.
    for (const size_t total : {fit, fit + 1}) {
        SCOPED_TRACE(total);
        Message msg;
        msg.digestAlgs = alg_id(Id::kSha256);
        // The same certificate is repeated, since the reader counts elements and does not drop
        // duplicates.
        for (size_t i = 0; i < total; ++i) msg.certs.insert(msg.certs.end(), cert.begin(), cert.end());
        Signer s;
        s.sid = build([&](Writer& w) { w.sequence([&](Writer& q) { q.raw(issuer_and_serial(cert)); }); });
        msg.signerInfos = s.der();
        const Bytes der = msg.der();
        std::vector<uint8_t> area(KX_P7_MAX_CERTIFICATES);
        uint32_t count = 0, alg = 0, sigLen = 0;
        const uint32_t rc =
            KxP7DecodeSignedData(der.data(), static_cast<uint32_t>(der.size()), nullptr, nullptr, area.data(),
                                 &count, &alg, nullptr, nullptr, &sigLen);
        // The count is the same on both sides of the limit: the certificate that no longer fits is
        // neither counted nor handed out in part.
        EXPECT_EQ(fit, count);
        // The certificates lie back to back from the start of the area, number i at i times the
        // certificate's size.
        for (size_t i = 0; i < fit; ++i)
            EXPECT_TRUE(
                std::equal(cert.begin(), cert.end(), area.begin() + static_cast<ptrdiff_t>(i * cert.size())));
        if (total == fit) {
            EXPECT_EQ(KX_OK, rc);
            // The default signature of Signer has 4 bytes, so this shows that reading went on past
            // the certificates to the end.
            EXPECT_EQ(4u, sigLen);
        } else {
            EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, rc);
            // Running out of room stops the reading at the certificates, so the signer behind them
            // is not reached.
            EXPECT_EQ(KX_P7_NOT_READ, alg);
            EXPECT_EQ(0u, sigLen);
        }
    }
}

}  // namespace
