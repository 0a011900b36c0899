// The OID registry beside OpenSSL's object table, the lookups, and the
// tables served from it staying what they were.
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <set>
#include <string>

#include "pki/oid_registry.h"
#include "pki_testing.h"

namespace {

using kx::oid::Entry;
using kx::oid::Id;
using kxt::hex;
using kxt::unhex;

// Our encoding is OpenSSL's, and our display name is the one OpenSSL
// prints (its long name, else its short name) for every OID it knows.
TEST(OidRegistry, EncodingAndNamesMatchOpenSsl) {
    size_t known = 0;
    std::set<std::string> names;
    for (const Entry& e : kx::oid::kRegistry) {
        SCOPED_TRACE(e.text);
        EXPECT_TRUE(names.insert(e.name).second) << "display names are unique";
        ASN1_OBJECT* obj = OBJ_txt2obj(e.text, 1);
        ASSERT_NE(nullptr, obj);
        EXPECT_EQ(hex(OBJ_get0_data(obj), OBJ_length(obj)), hex(e.content().data(), e.content().size()));
        if (OBJ_obj2nid(obj) != NID_undef) {
            char name[128];
            OBJ_obj2txt(name, sizeof name, obj, 0);
            EXPECT_STREQ(name, e.name);
            ++known;
        }
        ASN1_OBJECT_free(obj);
    }
    EXPECT_GT(known, kx::oid::kRegistry.size() * 9 / 10) << "almost every entry is one OpenSSL names";
}

TEST(OidRegistry, Lookups) {
    for (const Entry& e : kx::oid::kRegistry) {
        EXPECT_EQ(&e, &kx::oid::get(e.id));
        EXPECT_EQ(&e, kx::oid::find(e.content())) << e.text;
        EXPECT_EQ(&e, kx::oid::find_text(e.text)) << e.text;
    }
    EXPECT_EQ(&kx::oid::get(Id::kSurname), kx::oid::find(unhex("550404")));
    EXPECT_EQ(nullptr, kx::oid::find(unhex("55040400")));
    EXPECT_EQ(nullptr, kx::oid::find_text("2.5.4.4.0"));
    EXPECT_EQ(nullptr, kx::oid::find({}));

    // Compile-time use, as a table consumer outside the library has it.
    static_assert(kx::oid::get(Id::kEcPublicKey).content().size() == 7);
    static_assert(kx::oid::find_text("1.2.156.10197.1.301")->id == Id::kSm2);
}

// The OID -> algorithm table is exactly the registry's rows with an
// algorithm code, in the order of the vector file (the inverse lookups take
// the first match); every other entry stays unknown to KxAsn1OidToAlg.
TEST(OidRegistry, AlgorithmTableIsUnchanged) {
    kxt::VectorFile vf("pki/vectors/oid_alg.txt");
    std::vector<std::string> expected;
    for (const kxt::Record& r : vf) {
        expected.push_back(r.text("oid"));
        (void)r.bytes("der");
        (void)r.number("alg");
        (void)r.number("hash");
    }
    std::vector<std::string> rows;
    for (const Entry& e : kx::oid::kRegistry) {
        kx::asn1::Tree node;
        ASSERT_EQ(KX_OK, KxAsn1NewOid(e.text, &node.node));
        uint32_t alg = 0;
        uint32_t hash = 0;
        const uint32_t rc = KxAsn1OidToAlg(node.get(), &alg, &hash);
        if (!e.in_algorithm_table()) {
            EXPECT_EQ(KX_ERR_INVALID_DATA, rc) << e.text;
            continue;
        }
        rows.push_back(e.text);
        EXPECT_EQ(KX_OK, rc) << e.text;
        EXPECT_EQ(e.alg, alg) << e.text;
        EXPECT_EQ(e.hash, hash) << e.text;
    }
    EXPECT_EQ(expected, rows);
}

// The display names the kx tool printed from its own table before it used
// the registry.
TEST(OidRegistry, HoldsTheToolsNames) {
    const std::pair<const char*, const char*> names[] = {
        {"1.2.840.113549.1.1.1", "rsaEncryption"},
        {"1.2.840.113549.1.1.4", "md5WithRSAEncryption"},
        {"1.2.840.113549.1.1.5", "sha1WithRSAEncryption"},
        {"1.2.840.113549.1.1.11", "sha256WithRSAEncryption"},
        {"1.2.840.113549.1.1.12", "sha384WithRSAEncryption"},
        {"1.2.840.113549.1.1.13", "sha512WithRSAEncryption"},
        {"1.2.156.10197.1.504", "sm3WithRSAEncryption"},
        {"1.2.156.10197.1.301", "sm2"},
        {"1.2.156.10197.1.501", "SM2-with-SM3"},
        {"1.2.156.10197.1.401", "sm3"},
        {"1.2.840.10045.2.1", "id-ecPublicKey"},
        {"1.2.840.10045.4.1", "ecdsa-with-SHA1"},
        {"1.2.840.10045.4.3.2", "ecdsa-with-SHA256"},
        {"1.2.840.10045.4.3.3", "ecdsa-with-SHA384"},
        {"1.2.840.10045.4.3.4", "ecdsa-with-SHA512"},
        {"1.2.840.10045.3.1.1", "prime192v1"},
        {"1.3.132.0.33", "secp224r1"},
        {"1.2.840.10045.3.1.7", "prime256v1"},
        {"1.3.132.0.34", "secp384r1"},
        {"1.3.132.0.35", "secp521r1"},
        {"1.3.132.0.31", "secp192k1"},
        {"1.3.132.0.32", "secp224k1"},
        {"1.3.132.0.10", "secp256k1"},
        {"1.2.840.113549.2.5", "md5"},
        {"1.3.14.3.2.26", "sha1"},
        {"2.16.840.1.101.3.4.2.1", "sha256"},
        {"2.16.840.1.101.3.4.2.2", "sha384"},
        {"2.16.840.1.101.3.4.2.3", "sha512"},
        {"1.2.840.113549.1.7.1", "pkcs7-data"},
        {"1.2.840.113549.1.7.2", "pkcs7-signedData"},
        {"1.2.840.113549.1.7.3", "pkcs7-envelopedData"},
        {"1.2.840.113549.1.9.1", "emailAddress"},
        {"2.5.4.3", "commonName"},
        {"2.5.4.4", "surname"},
        {"2.5.4.5", "serialNumber"},
        {"2.5.4.6", "countryName"},
        {"2.5.4.7", "localityName"},
        {"2.5.4.8", "stateOrProvinceName"},
        {"2.5.4.9", "streetAddress"},
        {"2.5.4.10", "organizationName"},
        {"2.5.4.11", "organizationalUnitName"},
        {"2.5.4.12", "title"},
        {"2.5.4.42", "givenName"},
        {"2.5.29.14", "X509v3 Subject Key Identifier"},
        {"2.5.29.15", "X509v3 Key Usage"},
        {"2.5.29.17", "X509v3 Subject Alternative Name"},
        {"2.5.29.19", "X509v3 Basic Constraints"},
        {"2.5.29.35", "X509v3 Authority Key Identifier"},
        {"2.5.29.37", "X509v3 Extended Key Usage"},
    };
    for (const auto& [oid, name] : names) {
        const Entry* e = kx::oid::find_text(oid);
        ASSERT_NE(nullptr, e) << oid;
        EXPECT_STREQ(name, e->name);
    }
}

// Content and bag type numbers are the last arcs of their OIDs.
TEST(OidRegistry, FormatEntries) {
    std::set<unsigned> contentTypes;
    std::set<unsigned> bagTypes;
    for (const Entry& e : kx::oid::kRegistry) {
        const std::string text = e.text;
        if (e.kind == kx::oid::Kind::kContentType && e.number != 0) {
            EXPECT_EQ("1.2.840.113549.1.7." + std::to_string(e.number), text);
            contentTypes.insert(e.number);
        }
        if (e.kind == kx::oid::Kind::kBagType) {
            EXPECT_EQ("1.2.840.113549.1.12.10.1." + std::to_string(e.number), text);
            bagTypes.insert(e.number);
        }
    }
    EXPECT_EQ((std::set<unsigned>{1, 2, 3, 4, 5, 6}), contentTypes);
    EXPECT_EQ((std::set<unsigned>{1, 2, 3, 4, 5, 6}), bagTypes);
}

}  // namespace
