// Certificates and keys made by the openssl command: trees encode back to
// the same bytes, names convert to text and back, algorithm identifiers and
// signature values read as OpenSSL wrote them.
#include <kxcommon.h>

#include <openssl/ecdsa.h>

#include <string>

#include "internal/ossl.h"
#include "pki_testing.h"
#include "testutil.h"

namespace {

using kx::asn1::child;
using kx::asn1::Tree;
using kxt::Bytes;
using kxt::der_of;
using kxt::hex;
using kxt::tree_of;

std::string text_of(const KxAsn1Node* name) {
    return kxt::produce_text([name](char* out, uint32_t* len) { return KxAsn1NameToText(name, out, len); });
}

TEST(OpensslFiles, TreesEncodeBackToTheSameBytes) {
    for (const char* name :
         {"rsa1024.key.der", "rsa2048.key.der", "rsa1024.pub.der", "rsa2048.pub.der", "p256.key.der",
          "sm2.key.der", "rsa1024.spki.der", "rsa2048.spki.der", "p256.spki.der", "sm2.spki.der",
          "rsa2048.crt.der", "p256.crt.der", "sm2.crt.der"}) {
        SCOPED_TRACE(name);
        const Bytes der = kxt::openssl_file(name);
        ASSERT_FALSE(der.empty());
        Tree t = tree_of(der);
        ASSERT_TRUE(t);
        EXPECT_EQ(hex(der), hex(der_of(t.get())));
    }
}

struct CertCase {
    const char* file;
    uint32_t sigAlg, sigHash;  // signatureAlgorithm
    uint32_t keyAlg;           // subjectPublicKeyInfo
};

TEST(OpensslFiles, CertificateFields) {
    const CertCase cases[] = {
        {"rsa2048.crt.der", 1, KX_HASH_SHA256, 1},
        {"p256.crt.der", 0, KX_HASH_SHA384, 0x103},  // ECDSA identifiers name no curve
        {"sm2.crt.der", 2, KX_HASH_SM3, 2},
    };
    for (const CertCase& c : cases) {
        SCOPED_TRACE(c.file);
        Tree cert = tree_of(kxt::openssl_file(c.file));
        ASSERT_TRUE(cert);
        const KxAsn1Node* tbs = child(cert.get(), 0);
        uint32_t alg = 77, hashId = 77;
        ASSERT_EQ(KX_OK, KxAsn1ReadAlgId(child(cert.get(), 1), &alg, &hashId));
        EXPECT_EQ(c.sigAlg, alg);
        EXPECT_EQ(c.sigHash, hashId);
        // tbsCertificate: [0] version, serial, signature, issuer, validity, subject, spki, [3] extensions
        ASSERT_EQ(0xA0, child(tbs, 0)->tag);
        int32_t version = -1;
        EXPECT_EQ(KX_OK, KxAsn1GetInt(child(child(tbs, 0), 0), &version));
        EXPECT_EQ(2, version);
        ASSERT_EQ(KX_OK, KxAsn1ReadKeyAlgId(child(child(tbs, 6), 0), &alg));
        EXPECT_EQ(c.keyAlg, alg);

        // Names: issuer and subject to text, and the text back to a Name with the same text.
        for (unsigned pos : {3u, 5u}) {
            const std::string text = text_of(child(tbs, pos));
            EXPECT_EQ(kxt::kCertSubjectText, text);
            Tree rebuilt;
            ASSERT_EQ(KX_OK,
                      KxAsn1NameFromText(text.data(), static_cast<uint32_t>(text.size()), &rebuilt.node));
            EXPECT_EQ(text, text_of(rebuilt.get()));
        }
    }
}

// The P-256 certificate's signature value decodes to OpenSSL's r and s.
TEST(OpensslFiles, EcdsaSignatureValue) {
    Tree cert = tree_of(kxt::openssl_file("p256.crt.der"));
    ASSERT_TRUE(cert);
    const KxAsn1Node* bits = child(cert.get(), 2);
    ASSERT_EQ(0x03, bits->tag);
    ASSERT_GT(bits->length, 8u);
    ASSERT_EQ(0, bits->content[0]);
    const uint8_t* sig = bits->content + 1;
    const uint32_t sigLen = bits->length - 1;

    const unsigned char* p = sig;
    kx::ossl::EcdsaSig ref(d2i_ECDSA_SIG(nullptr, &p, sigLen));
    ASSERT_NE(nullptr, ref);
    uint8_t expected[64];
    BN_bn2binpad(ECDSA_SIG_get0_r(ref.get()), expected, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(ref.get()), expected + 32, 32);

    uint8_t raw[64];
    uint32_t len = sizeof raw;
    ASSERT_EQ(KX_OK, KxDerDecodeEccSignatureEx(sig, sigLen, 32, raw, &len));
    EXPECT_EQ(hex(expected, 64), hex(raw, 64));
    uint8_t der[80];
    len = sizeof der;
    ASSERT_EQ(KX_OK, KxDerEncodeEccSignature(raw, 64, der, &len));
    EXPECT_EQ(hex(sig, sigLen), hex(der, len));
}

}  // namespace
