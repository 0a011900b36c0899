// Requests with OpenSSL as the peer: ours pass `openssl req -verify` (the
// SM2 attribute form, which OpenSSL cannot load, is checked byte for byte
// and its signature verified with libcrypto), and requests made by
// `openssl req -new` read here and verify.
#include <kxcommon.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "../pki_testing.h"
#include "../x509/x509_testing.h"
#include "internal/ossl.h"
#include "p10_testing.h"
#include "testutil.h"

namespace {

using kx::asn1::child;
using kx::asn1::Tree;
using kxt::Bytes;
using kxt::hex;
using namespace kxt::p10;

// SM2 hashes a signer ID into the digest ahead of the message, so a verifier must use the ID the
// signer used. The openssl command gets it as distid and libcrypto through EVP_PKEY_CTX_set1_id.
constexpr char kSm2Id[] = "1234567812345678";

// A scratch directory for the openssl command, removed at exit.
const kxt::x509::Scratch& workshop() {
    // One directory serves all tests of this file, so file names in it must not clash: ours.der is
    // overwritten by each openssl_verify call, and the generated keys carry their case name.
    static const kxt::x509::Scratch w;
    return w;
}

// What `openssl req -verify` says of a DER request.
std::string openssl_verify(const Bytes& req, bool sm2) {
    workshop().write("ours.der", req);
    std::string out;
    // RFC2253 output lists the last RDN first: a request built for "C=CN,O=Kx Org,CN=Alice" is
    // printed as "CN=Alice,O=Kx Org,C=CN", which is the text the test looks for.
    workshop().run(
        std::string("openssl req -inform DER -in ours.der -noout -verify -subject -nameopt RFC2253") +
            (sm2 ? std::string(" -vfyopt distid:") + kSm2Id : ""),
        &out);
    return out;
}

// `openssl req -verify` exits 0 for a wrong signature too: its verdict is in the text.
bool says_verified(const std::string& out) {
    // The positive text is required as well, so output with neither text, such as a load error,
    // does not count as verified.
    return out.find("verify OK") != std::string::npos && out.find("verify failure") == std::string::npos;
}

// The SubjectPublicKeyInfo of an info, as DER.
Bytes spki_of(const Bytes& info) {
    // The children of an info are 0 version, 1 subject, 2 public key and 3 attributes. An info
    // that does not parse gives empty bytes.
    Tree t = kxt::tree_of(info);
    return t ? kxt::der_of(child(t.get(), 2)) : Bytes();
}

TEST(OpensslReq, VerifiesOurRequests) {
    const KX_ASYM_KEY& sm2Second = key_pair(KX_ASYM_SM2);
    const KX_ASYM_KEY& rsaSecond = key_pair(KX_ASYM_RSA, 128);
    const KX_ASYM_KEY& p256Second = key_pair(KX_ECC_CURVE_P256);
    struct Case {
        uint32_t type, keyLen, hashId;
        uint32_t form;
        const KX_ASYM_KEY* key2;
    };
    // The KX_P10_ATTR_SM2 rows pair that form with an RSA or P-256 second key, which is still
    // written in the public-key form that OpenSSL loads. An SM2 second key in that form has its
    // own test below.
    const Case cases[] = {
        {KX_ASYM_RSA, 256, KX_HASH_SHA256, 0, nullptr},
        {KX_ASYM_RSA, 128, KX_HASH_SHA1, 0, &sm2Second},
        {KX_ASYM_RSA, 256, KX_HASH_SHA512, KX_P10_ATTR_SM2, &rsaSecond},
        {KX_ASYM_SM2, 0, KX_HASH_SM3, 0, nullptr},
        {KX_ASYM_SM2, 0, KX_HASH_SM3, 0, &sm2Second},
        {KX_ASYM_SM2, 0, KX_HASH_SM3, KX_P10_ATTR_SM2, &p256Second},
        {KX_ECC_CURVE_P256, 0, KX_HASH_SHA256, 0, nullptr},
        {KX_ECC_CURVE_P256, 0, KX_HASH_SHA256, 0, &rsaSecond},
        {KX_ECC_CURVE_P384, 0, KX_HASH_SHA384, 0, &p256Second},
        {KX_ECC_CURVE_P521, 0, KX_HASH_SHA512, 0, nullptr},
        {KX_ECC_CURVE_SECP256K1, 0, KX_HASH_SHA256, 0, nullptr},
        {KX_ECC_CURVE_P224, 0, KX_HASH_SHA1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.key2 != nullptr ? " with a second key" : ""));
        const KX_ASYM_KEY& key = key_pair(c.type, c.keyLen);
        const Bytes req = signed_request(key, c.hashId, c.key2, "C=CN,O=Kx Org,CN=Alice", c.form);
        const std::string out = openssl_verify(req, c.type == KX_ASYM_SM2);
        EXPECT_TRUE(says_verified(out)) << out;
        EXPECT_NE(std::string::npos, out.find("subject=CN=Alice,O=Kx Org,C=CN")) << out;

        // 'A' (0x41) becomes '@' (0x40). The length and the DER structure stay as they were, so
        // the request still loads and only the signature over the info can tell the difference.
        Bytes bad = req;
        const Bytes alice = kxt::bytes_of("Alice");
        *std::search(bad.begin(), bad.end(), alice.begin(), alice.end()) ^= 0x01;
        const std::string badOut = openssl_verify(bad, c.type == KX_ASYM_SM2);
        EXPECT_FALSE(says_verified(badOut)) << badOut;
    }
}

// The SM2 form as the peers expect it, for a real second key, and the
// request's signature checked by libcrypto over the info bytes.
TEST(OpensslReq, Sm2AttributeFormVerifiedByLibcrypto) {
    const KX_ASYM_KEY& second = key_pair(KX_ASYM_SM2);
    struct Subject {
        uint32_t type, keyLen, hashId;
    };
    // The attribute form follows from the second key alone, so an SM2 and a P-256 subject must
    // give the same attribute bytes.
    for (const Subject subject :
         {Subject{KX_ASYM_SM2, 0, KX_HASH_SM3}, Subject{KX_ECC_CURVE_P256, 0, KX_HASH_SHA256}}) {
        SCOPED_TRACE(subject.type);
        const KX_ASYM_KEY& key = key_pair(subject.type, subject.keyLen);
        const Bytes info = info_of(key, &second, "CN=Alice", KX_P10_ATTR_SM2);
        const Bytes req = request_of(info, sign(key, subject.hashId, info), subject.hashId);

        // The attributes, byte for byte.
        Bytes block = kxt::unhex("00B4000000010000");
        // Each 32-byte coordinate is followed by 32 zero bytes, so the block is 8 + 2 * 64 = 136
        // (0x88) bytes, the length in "048188" below.
        for (const uint8_t* v : {second.sm2.x, second.sm2.y}) {
            block.insert(block.end(), v, v + 32);
            block.insert(block.end(), 32, 0);
        }
        // The lengths nest: 3 + 136 bytes of OCTET STRING and 3 of INTEGER make 0x8E, its header
        // makes 0x91, the next header and the 11-byte OID make 0x9F, and with the 21 bytes of the
        // password attribute the total is 0xB7. Neither value sits in the SET that a PKCS#10
        // attribute normally has.
        const std::string expected =
            "A081B7"
            "3013"
            "06092A864886F70D010907"
            "1306" +
            hex(kxt::bytes_of("111111")) +
            "30819F"
            "06092A864886F70D01093F"
            "048191"
            "30818E"
            "020101"
            "048188" +
            hex(block);
        Tree t = kxt::tree_of(info);
        ASSERT_TRUE(t);
        EXPECT_EQ(expected, hex(kxt::der_of(child(t.get(), 3))));

        // libcrypto checks the signature of the request over the info bytes.
        Tree r = kxt::tree_of(req);
        ASSERT_TRUE(r);
        const KxAsn1Node* bits = child(r.get(), 2);
        const Bytes spki = spki_of(info);
        // d2i_PUBKEY moves the pointer it is given past the bytes it read, so it gets a copy and
        // spki keeps its own.
        const unsigned char* p = spki.data();
        kx::ossl::Pkey pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
        ASSERT_NE(nullptr, pkey);
        kx::ossl::MdCtx md(EVP_MD_CTX_new());
        // EVP_DigestVerifyInit sets this to a context that belongs to md, so it is not freed here.
        EVP_PKEY_CTX* pctx = nullptr;
        const bool sm2 = subject.type == KX_ASYM_SM2;
        ASSERT_EQ(1,
                  EVP_DigestVerifyInit(md.get(), &pctx, sm2 ? EVP_sm3() : EVP_sha256(), nullptr, pkey.get()));
        if (sm2) {
            // The ID goes into the start of the digest, so it must be set after the init and
            // before any data is hashed.
            ASSERT_EQ(1, EVP_PKEY_CTX_set1_id(pctx, kSm2Id, std::strlen(kSm2Id)));
        }
        // The first content byte of a BIT STRING counts its unused bits; the signature starts
        // after it, hence + 1 and - 1.
        EXPECT_EQ(1,
                  EVP_DigestVerify(md.get(), bits->content + 1, bits->length - 1, info.data(), info.size()));

        EXPECT_EQ(KX_OK, parse(req).rc);
    }
}

// Requests made by `openssl req -new`: they read here, the key is the one
// OpenSSL wrote, the subject converts to text, and a changed subject byte
// fails the signature check.
TEST(OpensslReq, RequestsMadeByOpenssl) {
    const std::string subj = "-subj \"/C=CN/ST=Beijing/O=Kx Org/CN=Alice Example\"";
    // What OpenSSL calls ST appears as S in our text, and the order is that of the encoding, not
    // reversed as in RFC2253.
    const char* dn = "C=CN,S=Beijing,O=Kx Org,CN=Alice Example";
    struct Case {
        const char* name;
        const char* genkey;  // openssl genpkey arguments
        const char* req;     // openssl req arguments
        uint32_t type;
        uint32_t rc;
    };
    // The 3072-bit key is one that reads but is not verified: its row expects KX_ERR_NOT_SUPPORTED
    // and still compares the key and the DN. The rsa2048x row adds an extension request, which
    // must not be taken for a second key.
    const Case cases[] = {
        {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "-sha256", KX_ASYM_RSA, KX_OK},
        {"rsa1024", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024", "-sha1", KX_ASYM_RSA, KX_OK},
        {"rsa2048x", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048",
         "-sha512 -addext subjectAltName=DNS:example.com -addext keyUsage=digitalSignature", KX_ASYM_RSA,
         KX_OK},
        {"rsa3072", "-algorithm RSA -pkeyopt rsa_keygen_bits:3072", "-sha256", KX_ASYM_RSA,
         KX_ERR_NOT_SUPPORTED},
        {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "-sha384", KX_ECC_CURVE_P256, KX_OK},
        {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", "-sha512", KX_ECC_CURVE_P521, KX_OK},
        {"k256", "-algorithm EC -pkeyopt ec_paramgen_curve:secp256k1", "-sha256", KX_ECC_CURVE_SECP256K1,
         KX_OK},
        {"sm2", "-algorithm EC -pkeyopt ec_paramgen_curve:SM2", "-sm3 -sigopt distid:1234567812345678",
         KX_ASYM_SM2, KX_OK},
    };
    const kxt::x509::Scratch& w = workshop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = c.name;
        std::string out;
        ASSERT_EQ(0, w.run("openssl genpkey " + std::string(c.genkey) + " -out " + n + ".pem", &out)) << out;
        ASSERT_EQ(0, w.run("openssl req -new -key " + n + ".pem " + subj + " " + c.req +
                               " -outform DER -out " + n + ".csr.der",
                           &out))
            << out;
        // The public key is exported by a separate command, so the expected record does not come
        // from the request under test.
        ASSERT_EQ(0,
                  w.run("openssl pkey -in " + n + ".pem -pubout -outform DER -out " + n + ".spki.der", &out))
            << out;
        const Bytes req = w.read(n + ".csr.der");
        const Bytes spki = w.read(n + ".spki.der");
        KX_ASYM_KEY expected;
        ASSERT_EQ(KX_OK, KxDerReadSpki(spki.data(), static_cast<uint32_t>(spki.size()), &expected));

        const Parsed p = parse(req);
        EXPECT_EQ(c.rc, p.rc) << kxt::code_name(p.rc);
        EXPECT_EQ(c.type, p.key.type);
        EXPECT_TRUE(same_key(expected, p.key));
        EXPECT_TRUE(is_zero(p.key2));
        EXPECT_EQ(dn, p.dn);
        // The 3072-bit request ends here, because without a verification there is no verdict for a
        // changed byte to overturn.
        if (c.rc != KX_OK) continue;

        // Flipping 0x20 turns 'A' into 'a', so the DN stays plain text and the changed name can be
        // compared although the signature fails.
        Bytes bad = req;
        const Bytes alice = kxt::bytes_of("Alice");
        *std::search(bad.begin(), bad.end(), alice.begin(), alice.end()) ^= 0x20;
        const Parsed q = parse(bad);
        EXPECT_EQ(KX_ERR_VERIFY_FAILED, q.rc) << kxt::code_name(q.rc);
        EXPECT_EQ("C=CN,S=Beijing,O=Kx Org,CN=alice Example", q.dn);
    }
}

}  // namespace
