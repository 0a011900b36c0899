// OID text both ways, the OID -> algorithm table and AlgorithmIdentifiers.
#include <kxcommon.h>

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstring>
#include <string>

#include "../pki_testing.h"

namespace {

using kx::asn1::Tree;
using kxt::Bytes;
using kxt::hex;
using kxt::unhex;

// Runs the converter on content bytes without tag and length. Text that was cut for lack of room
// is still returned, so a test can check what was written along with the code, while other
// failures become the word error.
std::string oid_text(const Bytes& content, uint32_t capacity = KX_ASN1_OID_BUFFER, uint32_t* rc = nullptr) {
    std::string buf(capacity, '\xEE');
    const uint32_t r =
        KxAsn1OidToText(content.data(), static_cast<uint32_t>(content.size()), buf.data(), capacity);
    if (rc != nullptr) *rc = r;
    if (r != KX_OK && r != KX_ERR_BUFFER_TOO_SMALL) return "error";
    // c_str stops at the terminator the converter wrote. If it wrote none, the fill bytes would
    // show up in the result.
    return buf.c_str();
}

// The result is the whole element including tag and length, unlike the input of oid_text. Failure
// gives an empty value.
Bytes from_text(const char* text, uint32_t* rc = nullptr) {
    uint8_t out[KX_ASN1_OID_BUFFER];
    uint32_t len = 0;
    const uint32_t r = KxAsn1OidFromText(text, out, &len);
    if (rc != nullptr) *rc = r;
    return r == KX_OK ? Bytes(out, out + len) : Bytes{};
}

TEST(Asn1Oid, TextToDer) {
    // The first two arcs share one number, 40 times the first plus the second: 2 * 40 + 5 = 85 =
    // 0x55. Larger arcs are split into groups of seven bits, so 840 = 6 * 128 + 72 becomes 86 48.
    EXPECT_EQ("0603550403", hex(from_text("2.5.4.3")));
    EXPECT_EQ("06092A864886F70D01010B", hex(from_text("1.2.840.113549.1.1.11")));
    // 2 * 40 + 47 = 127 is the largest first number that fits one byte. 2.48 would need two and is
    // among the refused texts below.
    EXPECT_EQ("06017F", hex(from_text("2.47")));
    // These cover a single arc, empty text, a second arc above 39 under 0, a first arc above 2,
    // characters other than digits, and 2^64, one more than an arc can hold.
    const char* refused[] = {"1", "", "2.48", "0.40", "3.0", "1.2.a", "1.2.+3", "1.2.18446744073709551616"};
    for (const char* t : refused) {
        uint32_t rc = 0;
        EXPECT_TRUE(from_text(t, &rc).empty()) << t;
        EXPECT_EQ(KX_ERR_INVALID_DATA, rc) << t;
    }
    // 63 characters are used; longer text is refused rather than cut.
    std::string text = "1.2.3";
    while (text.size() < 63) text += ".1";
    ASSERT_EQ(63u, text.size());
    EXPECT_FALSE(from_text(text.c_str()).empty());
    // The last arc becomes 11, so the text is still well formed and its 64 characters are the sole
    // reason for the refusal.
    text += "1";
    uint32_t rc = 0;
    EXPECT_TRUE(from_text(text.c_str(), &rc).empty());
    EXPECT_EQ(KX_ERR_INVALID_DATA, rc);
    uint8_t out[KX_ASN1_OID_BUFFER];
    uint32_t len;
    // Null pointers are a parameter error, kept apart from the data error that bad text gives.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1OidFromText(nullptr, out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1OidFromText("2.5", nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1OidFromText("2.5", out, nullptr));
}

TEST(Asn1Oid, DerToText) {
    struct Case {
        const char* content;
        const char* text;
    };
    // The first number is split at 40 and 80: 0x27 = 39 is 0.39, 0x28 = 40 is 1.0, and everything
    // from 0x50 = 80 belongs to 2. 8837 is 8 * 128 + 55 = 1079, less 80 gives 999. The long arc of
    // ten bytes carries exactly 64 one bits, and the last row is one more than that.
    const Case cases[] = {
        {"550403", "2.5.4.3"},
        {"2A864886F70D01010B", "1.2.840.113549.1.1.11"},
        {"78", "2.40"},
        {"00", "0.0"},
        {"27", "0.39"},
        {"28", "1.0"},
        {"4F", "1.39"},
        {"50", "2.0"},
        {"8837", "2.999"},  // a first subidentifier of two bytes
        {"2A81FFFFFFFFFFFFFFFF7F", "1.2.18446744073709551615"},
        {"", "error"},
        {"2A86", "error"},                    // ends inside an arc
        {"2A8001", "error"},                  // arc not in its shortest form
        {"2A82808080808080808000", "error"},  // beyond 64 bits
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, oid_text(unhex(c.content))) << c.content;

    // A capacity too small cuts, terminates and says so.
    uint32_t rc = 0;
    // Capacity includes the terminator: 5 leaves room for four characters, while 8 holds all seven
    // of 2.5.4.3.
    EXPECT_EQ("2.5.", oid_text(unhex("550403"), 5, &rc));
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, rc);
    EXPECT_EQ("2.5.4.3", oid_text(unhex("550403"), 8, &rc));
    EXPECT_EQ(KX_OK, rc);

    char buf[64];
    // The node and element forms must agree with the content form above, but they also see the tag
    // and refuse an OCTET STRING holding the same bytes.
    Tree node = kxt::tree_of(unhex("0603550403"));
    EXPECT_EQ(KX_OK, KxAsn1OidToText(node.get(), buf, sizeof buf));
    EXPECT_STREQ("2.5.4.3", buf);
    Tree notOid = kxt::tree_of(unhex("0403550403"));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1OidToText(notOid.get(), buf, sizeof buf));

    const Bytes element = unhex("0603550403");
    EXPECT_EQ(KX_OK, KxAsn1OidElementToText(element.data(), 5, buf, sizeof buf));
    EXPECT_STREQ("2.5.4.3", buf);
    // The header announces three content bytes and only two lie within the given size.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1OidElementToText(element.data(), 4, buf, sizeof buf));
    const Bytes wrongTag = unhex("0403550403");
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1OidElementToText(wrongTag.data(), 5, buf, sizeof buf));
    // With no capacity there is not even room for a terminator, so this is a parameter error
    // rather than cut text.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1OidToText(element.data(), 5, buf, 0));
}

// Every OID of the table: our encoding equals OpenSSL's, decodes back to the
// same text and maps to its algorithm.
TEST(Asn1Oid, TableMatchesVectorsAndOpenSsl) {
    kxt::VectorFile vf("pki/vectors/oid_alg.txt");
    size_t rows = 0;
    for (const kxt::Record& r : vf) {
        SCOPED_TRACE(r.where());
        const std::string text = r.text("oid");
        const Bytes der = r.bytes("der");
        const Bytes element = from_text(text.c_str());
        // The vector file holds content bytes only, so the element is longer by a tag and a
        // one-byte length. A mismatch stops the test here because the next check reads at offset
        // 2.
        ASSERT_EQ(der.size() + 2, element.size());
        EXPECT_EQ(hex(der), hex(element.data() + 2, der.size()));
        EXPECT_EQ(text, oid_text(der));

        // The 1 restricts OpenSSL to the dotted form, so no name lookup can interfere.
        ASN1_OBJECT* obj = OBJ_txt2obj(text.c_str(), 1);
        ASSERT_NE(nullptr, obj);
        // A null pointer makes i2d allocate the output, which does not depend on the object freed
        // below and has its own release.
        unsigned char* ref = nullptr;
        const int refLen = i2d_ASN1_OBJECT(obj, &ref);
        ASN1_OBJECT_free(obj);
        EXPECT_EQ(hex(element), hex(ref, refLen));
        OPENSSL_free(ref);

        Tree node;
        ASSERT_EQ(KX_OK, KxAsn1NewOid(text.c_str(), &node.node));
        // The start value 77 shows that both outputs are written, even in rows where the expected
        // number is 0.
        uint32_t alg = 77, hashId = 77;
        ASSERT_EQ(KX_OK, KxAsn1OidToAlg(node.get(), &alg, &hashId));
        EXPECT_EQ(r.number("alg"), alg);
        EXPECT_EQ(r.number("hash"), hashId);
        ++rows;
    }
    // The fixed count catches a vector file that is empty or cut short, for which the loop would
    // pass without checking enough.
    EXPECT_EQ(33u, rows);

    Tree unknown = kxt::tree_of(unhex("0603550404"));
    uint32_t alg, hashId;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1OidToAlg(unknown.get(), &alg, &hashId));
    Tree notOid = kxt::tree_of(unhex("0500"));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1OidToAlg(notOid.get(), &alg, &hashId));
}

TEST(Asn1Oid, InverseLookups) {
    struct Sig {
        uint32_t hashId;
        const char* oid;
    };
    // These are the RSA identifiers, SM3 included, and hash id 0 stands for the plain key
    // algorithm.
    const Sig sigs[] = {
        {0, "1.2.840.113549.1.1.1"},
        {KX_HASH_MD5, "1.2.840.113549.1.1.4"},
        {KX_HASH_SHA1, "1.2.840.113549.1.1.5"},
        {KX_HASH_SHA256, "1.2.840.113549.1.1.11"},
        {KX_HASH_SHA384, "1.2.840.113549.1.1.12"},
        {KX_HASH_SHA512, "1.2.840.113549.1.1.13"},
        {KX_HASH_SM3, "1.2.156.10197.1.504"},
    };
    for (const Sig& s : sigs) {
        const char* text = nullptr;
        EXPECT_EQ(KX_OK, KxAsn1SigAlgOid(s.hashId, &text));
        EXPECT_STREQ(s.oid, text);
    }
    const char* text = nullptr;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1SigAlgOid(KX_HASH_SHA3_256, &text));
    // Hash id 0 is valid, so the null output is what gets refused.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1SigAlgOid(0, nullptr));

    struct Curve {
        uint32_t id;
        const char* oid;
    };
    const Curve curves[] = {
        {0x101, "1.2.840.10045.3.1.1"}, {0x102, "1.3.132.0.33"}, {0x103, "1.2.840.10045.3.1.7"},
        {0x104, "1.3.132.0.34"},        {0x105, "1.3.132.0.35"}, {0x111, "1.3.132.0.31"},
        {0x112, "1.3.132.0.32"},        {0x113, "1.3.132.0.10"},
    };
    for (const Curve& c : curves) {
        EXPECT_EQ(KX_OK, KxAsn1CurveOid(c.id, &text));
        EXPECT_STREQ(c.oid, text);
    }
    // The bad ids include the neighbours of the first run, 0x100 and 0x106, and the key types 1
    // and 2, which are not curves.
    for (uint32_t bad : {0u, 1u, 2u, 3u, 0x100u, 0x106u, 0x1FFu, 1024u})
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1CurveOid(bad, &text)) << bad;
}

TEST(Asn1AlgId, Builders) {
    struct Case {
        const char* name;
        uint32_t keyType;
        uint32_t hashId;
        const char* der;
    };
    // RSA identifiers carry a NULL, curve keys the OID of the curve. SM2 is written as ecPublicKey
    // with the SM2 curve, not with an OID of its own.
    const Case cases[] = {
        {"RSA public key", 1, 0, "300D06092A864886F70D0101010500"},
        {"RSA with SHA-256", 1, KX_HASH_SHA256, "300D06092A864886F70D01010B0500"},
        {"SM2", 2, 0, "301306072A8648CE3D020106082A811CCF5501822D"},
        {"P-256", 0x103, 0, "301306072A8648CE3D020106082A8648CE3D030107"},
        {"secp256k1", 0x113, 0, "301006072A8648CE3D020106052B8104000A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        ASSERT_EQ(KX_OK, KxAsn1NewKeyAlgId(c.keyType, c.hashId, &t.node));
        uint32_t len = 64;
        uint8_t out[64];
        ASSERT_EQ(KX_OK, KxAsn1Encode(t.get(), out, &len));
        EXPECT_EQ(c.der, hex(out, len));
    }
    Tree t;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewKeyAlgId(0x106, 0, &t.node));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewKeyAlgId(3, 0, &t.node));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewKeyAlgId(1, KX_HASH_RIPEMD160, &t.node));

    // Explicit parameters are taken over on success and stay the caller's on failure.
    Tree params;
    ASSERT_EQ(KX_OK, KxAsn1NewIntegerU32(7, &params.node));
    // The text 1 is no valid OID, so the call fails with valid parameters in hand. The null parent
    // shows that they were not attached.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1NewAlgId("1", params.get(), &t.node));
    EXPECT_EQ(nullptr, params->parent);
    ASSERT_EQ(KX_OK, KxAsn1NewAlgId("1.2.3", params.get(), &t.node));
    // The new tree owns the parameters now. release makes params let go of them, otherwise both
    // would free the same node.
    EXPECT_EQ(t.get(), params.release()->parent);
    uint8_t out[16];
    uint32_t len = sizeof out;
    ASSERT_EQ(KX_OK, KxAsn1Encode(t.get(), out, &len));
    EXPECT_EQ("300706022A03020107", hex(out, len));
}

TEST(Asn1AlgId, Readers) {
    struct Case {
        const char* name;
        const char* der;
        uint32_t rc, alg, hashId;  // KxAsn1ReadAlgId
        uint32_t keyRc, keyAlg;    // KxAsn1ReadKeyAlgId
    };
    const uint32_t BAD = KX_ERR_INVALID_DATA;
    // An algorithm that names no key type, such as ecdsa-with-SHA256, is readable with alg 0 but
    // refused by the key reader. A trailing NULL must not be taken for a curve, and after
    // ecPublicKey a known OID that is no curve is refused like an unknown one.
    const Case cases[] = {
        {"ecPublicKey with P-256", "301306072A8648CE3D020106082A8648CE3D030107", KX_OK, 0x103, 0, KX_OK,
         0x103},
        {"ecPublicKey with SM2", "301306072A8648CE3D020106082A811CCF5501822D", KX_OK, 2, 0, KX_OK, 2},
        {"ecdsa-with-SHA256 alone", "300A06082A8648CE3D040302", KX_OK, 0, KX_HASH_SHA256, BAD, 0},
        {"ecdsa-with-SHA256 and NULL", "300C06082A8648CE3D0403020500", KX_OK, 0, KX_HASH_SHA256, BAD, 0},
        {"ecPublicKey alone", "300906072A8648CE3D0201", KX_OK, 0, 0, BAD, 0},
        {"rsaEncryption", "300D06092A864886F70D0101010500", KX_OK, 1, 0, KX_OK, 1},
        {"sha256WithRSAEncryption", "300D06092A864886F70D01010B0500", KX_OK, 1, KX_HASH_SHA256, KX_OK, 1},
        {"SM2 signature", "300A06082A811CCF55018375", KX_OK, 2, KX_HASH_SM3, KX_OK, 2},
        {"ecPublicKey with a non-curve OID", "301406072A8648CE3D020106092A864886F70D010101", BAD, 0, 0, BAD,
         0},
        {"ecPublicKey with an unknown curve", "301406072A8648CE3D020106092B2403030208010107", BAD, 0, 0, BAD,
         0},
        {"unknown algorithm", "30050603550404", BAD, 0, 0, BAD, 0},
        {"empty SEQUENCE", "3000", BAD, 0, 0, BAD, 0},
        {"not a SEQUENCE", "31050603550403", BAD, 0, 0, BAD, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes der = unhex(c.der);
        Tree t;
        // A fixture that does not parse is reported as such and skipped, so that it is not
        // mistaken for a refusal by the readers and the other rows still run.
        if (KxAsn1Parse(der.data(), static_cast<uint32_t>(der.size()), &t.node) != KX_OK) {
            ADD_FAILURE() << "fixture does not parse";
            continue;
        }
        uint32_t alg = 77, hashId = 77;
        EXPECT_EQ(c.rc, KxAsn1ReadAlgId(t.get(), &alg, &hashId));
        if (c.rc == KX_OK) {
            EXPECT_EQ(c.alg, alg);
            EXPECT_EQ(c.hashId, hashId);
        }
        // Reset so that the key reader has to write the value itself instead of passing on the
        // result of the first reader.
        alg = 77;
        EXPECT_EQ(c.keyRc, KxAsn1ReadKeyAlgId(t.get(), &alg));
        if (c.keyRc == KX_OK) {
            EXPECT_EQ(c.keyAlg, alg);
        }
    }
}

}  // namespace
