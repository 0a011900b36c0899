// PKCS#10 requests built and read here: the info layout byte for byte in
// each attribute form, the signature identifiers, the working-area limit,
// reading back with the self-signature check, and what tampering and
// malformed input give.
#include <kxcommon.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

#include "../pki_testing.h"
#include "p10_testing.h"
#include "testutil.h"

namespace {

using kx::asn1::child;
using kx::asn1::Tree;
using kxt::Bytes;
using kxt::cat;
using kxt::hex;
using kxt::unhex;
using namespace kxt::p10;

// ---- DER written out by hand -------------------------------------------------

// One element with the shortest length form.
Bytes tlv(uint8_t tag, const Bytes& content) {
    // Handles contents up to 65535 bytes: 127 bytes give the length 7F, 128 give 81 80, and 300
    // give 82 01 2C.
    Bytes out{tag};
    const size_t n = content.size();
    if (n >= 0x100)
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    else if (n >= 0x80)
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    else
        out.push_back(static_cast<uint8_t>(n));
    return cat({out, content});
}

// These four constants are complete OID elements with tag and length, so they go into cat directly
// and not through tlv.
const Bytes kOidEcPublicKey = unhex("06072A8648CE3D0201");
const Bytes kOidSm2 = unhex("06082A811CCF5501822D");
const Bytes kOidChallengePassword = unhex("0633AA9C6BB0B1E733B7DE");
const Bytes kOidSm2EncryptionKey = unhex("06092A864886F70D01093F");

// An SM2 record with a public point of recognisable bytes (never used to sign).
KX_ASYM_KEY sm2_point(uint8_t x, uint8_t y) {
    // The record starts out all zero, so its private half and unused bytes match what public_half
    // and a parsed record hold when same_key compares them byte for byte.
    KX_ASYM_KEY k{};
    k.type = KX_ASYM_SM2;
    k.keyLen = 32;
    std::memset(k.sm2.x, x, 32);
    std::memset(k.sm2.y, y, 32);
    return k;
}

Bytes sm2_spki(uint8_t x, uint8_t y) {
    // In the BIT STRING, 00 says that no bits are unused and 04 marks an uncompressed point,
    // followed by the 32 bytes of x and the 32 of y.
    return tlv(0x30, cat({tlv(0x30, cat({kOidEcPublicKey, kOidSm2})),
                          tlv(0x03, cat({{0x00, 0x04}, Bytes(32, x), Bytes(32, y)}))}));
}

// The SM2 form of a second key whose point has bytes x and y.
Bytes sm2_form(const std::string& password, uint8_t x, uint8_t y) {
    // The 8 leading bytes are followed by x, 32 zeros, y and 32 zeros, which is 8 + 4 * 32 = 136
    // bytes. The coordinates are padded on the right, not on the left.
    Bytes block = unhex("00B4000000010000");
    for (uint8_t v : {x, y}) block = cat({block, Bytes(32, v), Bytes(32, 0)});
    EXPECT_EQ(136u, block.size());
    const Bytes value = tlv(0x30, cat({unhex("020101"), tlv(0x04, block)}));
    // Both attributes hold their value directly after the OID, with no SET around it.
    // public_key_form below does use a SET, so the two helpers cannot share this step.
    return tlv(0xA0, cat({tlv(0x30, cat({kOidChallengePassword, tlv(0x13, kxt::bytes_of(password))})),
                          tlv(0x30, cat({kOidSm2EncryptionKey, tlv(0x04, value)}))}));
}

Bytes public_key_form(const Bytes& spki) {
    // The second key's whole SubjectPublicKeyInfo stands as the value of a challengePassword
    // attribute, where normally a password string would be.
    return tlv(0xA0, tlv(0x30, cat({kOidChallengePassword, tlv(0x31, spki)})));
}

// ---- the info ------------------------------------------------------------------

// The info of an SM2 subject key for "CN=A" in every attribute form, from
// the layout written out by hand.
TEST(P10Info, LayoutOfEachAttributeForm) {
    // Building an info only encodes the keys, so points made of repeated bytes will do and make
    // the expected bytes easy to recognise.
    const KX_ASYM_KEY subject = sm2_point(0x11, 0x22);
    const KX_ASYM_KEY sm2Second = sm2_point(0x33, 0x44);
    const KX_ASYM_KEY& rsaSecond = key_pair(KX_ASYM_RSA, 128);
    const KX_ASYM_KEY& p256Second = key_pair(KX_ECC_CURVE_P256);

    // The SPKI of the RSA and P-256 second keys, from their fields.
    const Bytes rsaPublic =
        tlv(0x30, cat({tlv(0x02, cat({{0x00}, Bytes(rsaSecond.rsa.n, rsaSecond.rsa.n + 128)})),
                       tlv(0x02, unhex("010001"))}));
    // The AlgorithmIdentifier is rsaEncryption with NULL parameters, and the BIT STRING wraps the
    // RSAPublicKey after its 00 byte for unused bits.
    const Bytes rsaSecondSpki =
        tlv(0x30, cat({unhex("300D06092A864886F70D0101010500"), tlv(0x03, cat({{0x00}, rsaPublic}))}));
    const Bytes p256SecondSpki =
        tlv(0x30, cat({tlv(0x30, cat({kOidEcPublicKey, unhex("06082A8648CE3D030107")})),
                       tlv(0x03, cat({{0x00, 0x04},
                                      Bytes(p256Second.ecc.x, p256Second.ecc.x + 32),
                                      Bytes(p256Second.ecc.y, p256Second.ecc.y + 32)}))}));
    ASSERT_EQ(0x80, rsaSecond.rsa.n[0] & 0x80);  // a 1024-bit modulus: its INTEGER gets a 00 in front

    struct Case {
        const char* what;
        uint32_t form;
        const KX_ASYM_KEY* key2;
        Bytes attributes;
    };
    // Without a second key the attributes are still present as an empty [0], A0 00.
    // KX_P10_ATTR_SM2 makes a difference only for an SM2 second key; with RSA or P-256 the
    // expected bytes are those of form 0.
    const Case cases[] = {
        {"no second key", KX_P10_ATTR_PUBLIC_KEY, nullptr, unhex("A000")},
        {"no second key, form 1", KX_P10_ATTR_SM2, nullptr, unhex("A000")},
        {"form 0, SM2", KX_P10_ATTR_PUBLIC_KEY, &sm2Second, public_key_form(sm2_spki(0x33, 0x44))},
        {"form 0, RSA", KX_P10_ATTR_PUBLIC_KEY, &rsaSecond, public_key_form(rsaSecondSpki)},
        {"form 1, SM2", KX_P10_ATTR_SM2, &sm2Second, sm2_form(KX_P10_DEFAULT_CHALLENGE_PASSWORD, 0x33, 0x44)},
        {"form 1, RSA", KX_P10_ATTR_SM2, &rsaSecond, public_key_form(rsaSecondSpki)},
        {"form 1, P-256", KX_P10_ATTR_SM2, &p256Second, public_key_form(p256SecondSpki)},
    };
    // The Name for "CN=A": a SEQUENCE of one SET of one SEQUENCE, which holds the commonName OID
    // and the UTF8String "A".
    const Bytes name = unhex("300C310A300806035504030C0141");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The order is version 0, subject, subject key, attributes. Other tests here rely on it
        // when they pick children 2 and 3 of an info.
        const Bytes expected = tlv(0x30, cat({unhex("020100"), name, sm2_spki(0x11, 0x22), c.attributes}));
        EXPECT_EQ(hex(expected), hex(info_of(subject, c.key2, "CN=A", c.form)));
    }
    // KxP10GenRequestInfo is form 0.
    EXPECT_EQ(hex(info_of(subject, &sm2Second, "CN=A")), hex(kxt::produce([&](uint8_t* out, uint32_t* len) {
                  return KxP10GenRequestInfo(&subject, &sm2Second, "CN=A", out, len);
              })));
}

// RSA and curve subject keys: the AlgorithmIdentifier of their kind, and a
// SubjectPublicKeyInfo that reads back as the key.
TEST(P10Info, SubjectKeysOfEachType) {
    struct Case {
        uint32_t type, keyLen;
        const char* algId;  // the AlgorithmIdentifier
    };
    // RSA has NULL parameters, while the curve keys share the ecPublicKey OID and differ in the
    // curve OID that follows it.
    const Case cases[] = {
        {KX_ASYM_RSA, 256, "300D06092A864886F70D0101010500"},
        {KX_ECC_CURVE_P256, 0, "301306072A8648CE3D020106082A8648CE3D030107"},
        {KX_ECC_CURVE_P384, 0, "301006072A8648CE3D020106052B81040022"},
        {KX_ECC_CURVE_SECP256K1, 0, "301006072A8648CE3D020106052B8104000A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const KX_ASYM_KEY& key = key_pair(c.type, c.keyLen);
        const Bytes info = info_of(key, nullptr, "CN=A");
        Tree tree = kxt::tree_of(info);
        ASSERT_TRUE(tree);
        const Bytes spki = kxt::der_of(child(tree.get(), 2));
        // The AlgorithmIdentifier comes right after the SPKI header, at two hex digits a byte: a
        // P-256 key has a 2-byte header and the text starts at digit 4, an RSA key of 256 bytes
        // has a 4-byte header and it starts at digit 8.
        EXPECT_EQ(c.algId, hex(spki).substr(2 * header_len(spki), std::strlen(c.algId)));
        KX_ASYM_KEY back;
        ASSERT_EQ(KX_OK, KxAsn1ReadSpki(child(tree.get(), 2), &back));
        // The generated pair also holds the private half, which the info does not carry, so it is
        // reduced to its public half before the byte comparison.
        EXPECT_TRUE(same_key(public_half(key), back));
    }
}

TEST(P10Info, RefusedArguments) {
    const KX_ASYM_KEY& rsa = key_pair(KX_ASYM_RSA, 128);
    // Takes the record by value, so the key pair shared through key_pair stays as it is for the
    // other tests.
    auto with = [](KX_ASYM_KEY k, uint32_t type, uint32_t keyLen) {
        k.type = type;
        k.keyLen = keyLen;
        return k;
    };
    const KX_ASYM_KEY sm2 = sm2_point(1, 2);
    struct Case {
        const char* what;
        uint32_t form;
        KX_ASYM_KEY key;
        const char* dn;
        // False passes a null length pointer, which must be refused even when only the size is
        // asked for.
        bool outLen;
        uint32_t rc;
    };
    // The lengths must fit the type: 48 bytes is wrong for P-256 and 64 for SM2. An empty DN is
    // accepted, whereas a null one is refused.
    const Case cases[] = {
        {"RSA keyLen 100", 0, with(rsa, KX_ASYM_RSA, 100), "CN=A", true, KX_ERR_INVALID_PARAMETER},
        {"RSA keyLen 384", 0, with(rsa, KX_ASYM_RSA, 384), "CN=A", true, KX_ERR_INVALID_PARAMETER},
        {"SM2 keyLen 64", 0, with(sm2, KX_ASYM_SM2, 64), "CN=A", true, KX_ERR_INVALID_PARAMETER},
        {"P-256 keyLen 48", 0, with(sm2, KX_ECC_CURVE_P256, 48), "CN=A", true, KX_ERR_INVALID_PARAMETER},
        {"curve not in the table", 0, with(sm2, 0x1FF, 32), "CN=A", true, KX_ERR_INVALID_PARAMETER},
        {"unknown type", 0, with(sm2, 7, 32), "CN=A", true, KX_ERR_INVALID_PARAMETER},
        {"form 2", 2, sm2, "CN=A", true, KX_ERR_INVALID_PARAMETER},
        {"no DN", 0, sm2, nullptr, true, KX_ERR_INVALID_PARAMETER},
        {"no length", 0, sm2, "CN=A", false, KX_ERR_INVALID_PARAMETER},
        {"empty DN: an empty Name", 0, sm2, "", true, KX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t len = 0;
        EXPECT_EQ(c.rc, KxP10GenRequestInfoWithType(c.form, &c.key, nullptr, c.dn, nullptr,
                                                    c.outLen ? &len : nullptr));
    }
    uint32_t len = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP10GenRequestInfo(nullptr, nullptr, "CN=A", nullptr, &len));
    // The second key is not held to the subject key's rules, but needs an encoding.
    const KX_ASYM_KEY noType = with(sm2, 9, 32);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP10GenRequestInfo(&sm2, &noType, "CN=A", nullptr, &len));
    // A length of 384 is refused for a subject key in the table above, yet accepted here for the
    // second key.
    const KX_ASYM_KEY rsa3072 = with(rsa, KX_ASYM_RSA, 384);
    EXPECT_EQ(KX_OK, KxP10GenRequestInfo(&sm2, &rsa3072, "CN=A", nullptr, &len));
}

TEST(P10Info, ChallengePasswordSetting) {
    const KX_ASYM_KEY subject = sm2_point(0x11, 0x22);
    const KX_ASYM_KEY second = sm2_point(0x33, 0x44);
    // Builds a new info on each call, so the result shows the password in force at that moment.
    auto attributes = [&] {
        const Bytes info = info_of(subject, &second, "CN=A", KX_P10_ATTR_SM2);
        Tree tree = kxt::tree_of(info);
        return tree ? hex(kxt::der_of(child(tree.get(), 3))) : std::string();
    };
    EXPECT_EQ(hex(sm2_form("111111", 0x33, 0x44)), attributes());

    ASSERT_EQ(KX_OK, KxP10SetChallengePassword("Ab1 ?:"));
    EXPECT_EQ(hex(sm2_form("Ab1 ?:", 0x33, 0x44)), attributes());
    // The first three fail by length: 0, 5 and 7 characters. The others are six bytes long and
    // fail by content, since '*', '@', the two bytes above 0x7F and the tab are not
    // PrintableString characters. The accepted "Ab1 ?:" shows that space, '?' and ':' are.
    for (const char* refused : {"", "12345", "1234567", "pass*1", "pass@1", "p\xC3\xA4ss1", "tab\t12"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP10SetChallengePassword(refused));
    }
    EXPECT_EQ(hex(sm2_form("Ab1 ?:", 0x33, 0x44)), attributes());  // a refused value changes nothing
    // Null restores the default. The setting outlives this test, and the other tests that write
    // the SM2 form expect the default password, so this reset must stay.
    ASSERT_EQ(KX_OK, KxP10SetChallengePassword(nullptr));
    EXPECT_EQ(hex(sm2_form(KX_P10_DEFAULT_CHALLENGE_PASSWORD, 0x33, 0x44)), attributes());
}

// ---- the request ---------------------------------------------------------------

TEST(P10Request, SignatureAlgorithms) {
    const KX_ASYM_KEY& rsa = key_pair(KX_ASYM_RSA, 128);
    const KX_ASYM_KEY sm2 = sm2_point(0x11, 0x22);
    const KX_ASYM_KEY& p384 = key_pair(KX_ECC_CURVE_P384);
    struct Case {
        const KX_ASYM_KEY* key;
        uint32_t hashId;
        const char* oid;  // the OID element, or null: refused
    };
    // A hash id of 0 is refused for RSA and SM2, but for a curve key it gives
    // ecdsa-with-Specified, which names no digest. SM3 goes with RSA and SM2 and not with P-384,
    // and the RSA and SM2 identifiers for it differ.
    const Case cases[] = {
        {&rsa, KX_HASH_MD5, "06092A864886F70D010104"},
        {&rsa, KX_HASH_SHA1, "06092A864886F70D010105"},
        {&rsa, KX_HASH_SHA256, "06092A864886F70D01010B"},
        {&rsa, KX_HASH_SHA384, "06092A864886F70D01010C"},
        {&rsa, KX_HASH_SHA512, "06092A864886F70D01010D"},
        {&rsa, KX_HASH_SM3, "06082A811CCF55018378"},
        {&rsa, 0, nullptr},
        {&rsa, KX_HASH_MD5_SHA1, nullptr},
        {&sm2, KX_HASH_SM3, "06082A811CCF55018375"},
        {&sm2, KX_HASH_SHA256, nullptr},
        {&sm2, 0, nullptr},
        {&p384, 0, "06072A8648CE3D0403"},
        {&p384, KX_HASH_SHA1, "06072A8648CE3D0401"},
        {&p384, KX_HASH_SHA256, "06082A8648CE3D040302"},
        {&p384, KX_HASH_SHA384, "06082A8648CE3D040303"},
        {&p384, KX_HASH_SHA512, "06082A8648CE3D040304"},
        {&p384, KX_HASH_SM3, nullptr},
        {&p384, KX_HASH_SHA3_256, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key->type) + " " + std::to_string(c.hashId));
        const Bytes info = info_of(*c.key, nullptr, "CN=A");
        // A signature of the size the key gives: r || s with r's top bit set.
        Bytes sig(c.key->type == KX_ASYM_RSA ? c.key->keyLen : 2 * c.key->keyLen, 0x5A);
        sig[0] = 0x80;
        // A refusal must already show in the length query, so no output buffer is needed.
        if (c.oid == nullptr) {
            uint32_t len = 0;
            EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
                      KxP10GenRequest(info.data(), static_cast<uint32_t>(info.size()), sig.data(), c.hashId,
                                      nullptr, &len));
            continue;
        }
        // An RSA signature goes into the BIT STRING as it is. For the other keys the flat r || s
        // is split in half and written as a SEQUENCE of two INTEGERs.
        Bytes value = sig;
        if (c.key->type != KX_ASYM_RSA) {
            const size_t half = sig.size() / 2;
            // r starts with 0x80 and would read as negative, so it gets a 00 in front; s starts
            // with 0x5A and needs none. For P-384 the 96 bytes become INTEGERs of 49 and 48 bytes.
            value = tlv(0x30, cat({tlv(0x02, cat({{0x00}, Bytes(sig.begin(), sig.begin() + half)})),
                                   tlv(0x02, Bytes(sig.begin() + half, sig.end()))}));
        }
        // The parameters are an explicit NULL for every algorithm here, ECDSA and SM2 included.
        const Bytes expected =
            tlv(0x30,
                cat({info, tlv(0x30, cat({unhex(c.oid), unhex("0500")})), tlv(0x03, cat({{0x00}, value}))}));
        // The signature is made up, so this also shows that KxP10GenRequest wraps the value it is
        // given without verifying it.
        EXPECT_EQ(hex(expected), hex(request_of(info, sig, c.hashId)));
    }
}

TEST(P10Request, MalformedInfo) {
    const KX_ASYM_KEY sm2 = sm2_point(0x11, 0x22);
    const Bytes info = info_of(sm2, nullptr, "CN=A");
    // KxP10GenRequest takes no signature length, so the size has to follow from the key inside the
    // info: 64 bytes for SM2. That is why an info whose key cannot be read is refused.
    const Bytes sig(64, 0x33);
    const Bytes spki = sm2_spki(0x11, 0x22);
    const Bytes name = unhex("300C310A300806035504030C0141");
    struct Case {
        const char* what;
        Bytes info;
        uint32_t rc;
    };
    // The rows damage the outer framing (extra byte, missing byte, wrong tag) or the list of
    // elements. The attributes are the one part that may be absent; version, subject and a
    // readable key may not.
    const Case cases[] = {
        {"a trailing byte", cat({info, {0x00}}), KX_ERR_INVALID_DATA},
        {"one byte short", Bytes(info.begin(), info.end() - 1), KX_ERR_INVALID_DATA},
        {"a SET", cat({{0x31}, Bytes(info.begin() + 1, info.end())}), KX_ERR_INVALID_DATA},
        {"no version", tlv(0x30, cat({name, spki, unhex("A000")})), KX_ERR_INVALID_DATA},
        {"no key", tlv(0x30, cat({unhex("020100"), name})), KX_ERR_INVALID_DATA},
        {"a key of an unknown curve",
         tlv(0x30, cat({unhex("020100"), name,
                        tlv(0x30, cat({tlv(0x30, cat({kOidEcPublicKey, unhex("06052B81040063")})),
                                       tlv(0x03, cat({{0x00, 0x04}, Bytes(56, 1)}))}))})),
         KX_ERR_INVALID_DATA},
        {"no attributes: enough", tlv(0x30, cat({unhex("020100"), name, spki})), KX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t len = 0;
        EXPECT_EQ(c.rc, KxP10GenRequest(c.info.data(), static_cast<uint32_t>(c.info.size()), sig.data(),
                                        KX_HASH_SM3, nullptr, &len));
    }
    // From here the info is well formed and one argument at a time is null or zero, which gives
    // KX_ERR_INVALID_PARAMETER rather than KX_ERR_INVALID_DATA.
    uint32_t len = 0;
    const auto n = static_cast<uint32_t>(info.size());
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP10GenRequest(nullptr, n, sig.data(), KX_HASH_SM3, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxP10GenRequest(info.data(), 0, sig.data(), KX_HASH_SM3, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP10GenRequest(info.data(), n, nullptr, KX_HASH_SM3, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxP10GenRequest(info.data(), n, sig.data(), KX_HASH_SM3, nullptr, nullptr));
}

// Requests of up to 4096 bytes are written; a longer one is refused, not cut.
TEST(P10Request, WorkingAreaLimit) {
    const KX_ASYM_KEY& key = key_pair(KX_ECC_CURVE_P256);
    const Bytes sig(64, 0x11);  // r and s without a top bit: the request size does not vary
    // Returns the size from a length query for a CN of cnLen letters, and hands the result code
    // back through rc.
    auto request_size = [&](size_t cnLen, uint32_t& rc) {
        const std::string dn = "CN=" + std::string(cnLen, 'a');
        const Bytes info = info_of(key, nullptr, dn.c_str());
        uint32_t len = 0;
        rc = KxP10GenRequest(info.data(), static_cast<uint32_t>(info.size()), sig.data(), KX_HASH_SHA256,
                             nullptr, &len);
        return len;
    };
    uint32_t rc = 0;
    const uint32_t base = request_size(3000, rc);
    ASSERT_EQ(KX_OK, rc);
    // From 3000 letters up, the lengths around the CN all take the same three-byte form (82 and
    // two bytes), so each further letter adds exactly one byte. The room left below the limit is
    // therefore the number of letters to add.
    const size_t fits = 3000 + (KX_P10_MAX_REQUEST - base);
    EXPECT_EQ(KX_P10_MAX_REQUEST, request_size(fits, rc));
    EXPECT_EQ(KX_OK, rc);
    const uint32_t before = 0xABCD;
    uint32_t len = before;
    const std::string dn = "CN=" + std::string(fits + 1, 'a');
    // One letter too many for the request. The info itself is still written, since it lacks the
    // algorithm and the signature and stays below the limit.
    const Bytes info = info_of(key, nullptr, dn.c_str());
    // The buffer is larger than the limit, so the refusal cannot come from lack of space in it.
    uint8_t out[KX_P10_MAX_REQUEST + 8];
    len = sizeof out;
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, KxP10GenRequest(info.data(), static_cast<uint32_t>(info.size()),
                                                     sig.data(), KX_HASH_SHA256, out, &len));
    // The length keeps its input value on this refusal, so a caller does not learn a needed size
    // from it.
    EXPECT_EQ(sizeof out, len);
}

// ---- reading back ------------------------------------------------------------

struct RoundTrip {
    // keyLen matters for RSA rows only; the others leave it 0, as key_pair expects.
    uint32_t type, keyLen, hashId;
};

// Every key type, each with a hash of its signature table.
constexpr RoundTrip kRoundTrips[] = {
    {KX_ASYM_RSA, 128, KX_HASH_MD5},
    {KX_ASYM_RSA, 128, KX_HASH_SHA1},
    {KX_ASYM_RSA, 256, KX_HASH_SHA256},
    {KX_ASYM_RSA, 128, KX_HASH_SHA384},
    {KX_ASYM_RSA, 128, KX_HASH_SHA512},
    {KX_ASYM_SM2, 0, KX_HASH_SM3},
    {KX_ECC_CURVE_P192, 0, KX_HASH_SHA1},
    {KX_ECC_CURVE_P224, 0, KX_HASH_SHA256},
    {KX_ECC_CURVE_P256, 0, KX_HASH_SHA256},
    {KX_ECC_CURVE_P384, 0, KX_HASH_SHA384},
    {KX_ECC_CURVE_P521, 0, KX_HASH_SHA512},
    {KX_ECC_CURVE_SECP192K1, 0, KX_HASH_SHA256},
    {KX_ECC_CURVE_SECP224K1, 0, KX_HASH_SHA256},
    {KX_ECC_CURVE_SECP256K1, 0, KX_HASH_SHA256},
};

TEST(P10Parse, RoundTripEveryKeyType) {
    // The text must come back unchanged, so it uses the spellings the parser writes: S for the
    // state, and the OID form for the e-mail attribute.
    const char* dn = "C=CN,S=Beijing,O=Kx Org,OU=Unit,CN=Alice,OID.1.2.840.113549.1.9.1=a@example.com";
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.hashId));
        const KX_ASYM_KEY& key = key_pair(c.type, c.keyLen);
        // parse also checks the self-signature, so one call covers building, signing, reading and
        // verifying for the key type.
        const Parsed p = parse(signed_request(key, c.hashId, nullptr, dn));
        EXPECT_EQ(KX_OK, p.rc) << kxt::code_name(p.rc);
        EXPECT_TRUE(same_key(public_half(key), p.key));
        EXPECT_TRUE(is_zero(p.key2));
        EXPECT_EQ(dn, p.dn);
    }
}

// An RSA request over SM3 carries the bare digest, without DigestInfo.
TEST(P10Parse, RsaWithSm3) {
    const KX_ASYM_KEY& key = key_pair(KX_ASYM_RSA, 128);
    const Bytes info = info_of(key, nullptr, "CN=A");
    // block and sig are 128 bytes, the modulus length of the key chosen above; another key size
    // needs other arrays here and in the calls below.
    uint8_t digest[32], block[128], sig[128];
    ASSERT_EQ(32, KxSm3Hash(0, nullptr, info.data(), static_cast<uint32_t>(info.size()), digest));
    // PKCS#1 type 1 padding gives 00 01, FF bytes, 00 and then the data. With a 32-byte digest in
    // 128 bytes there are 128 - 3 - 32 = 93 FF bytes.
    ASSERT_EQ(KX_OK, KxPadding(digest, 32, KX_PAD_PKCS1_TYPE1, 128, block, nullptr));
    uint32_t len = sizeof sig;
    // The padded block goes through the plain private-key operation, so the signature is made
    // without KxAsymSignMsg and shows independently which layout the parser accepts.
    ASSERT_EQ(KX_OK, KxAsymSign(&key, block, sig, &len));
    const Bytes req = request_of(info, Bytes(sig, sig + 128), KX_HASH_SM3);
    EXPECT_EQ(KX_OK, parse(req).rc);
}

TEST(P10Parse, SecondKeyInEachForm) {
    const KX_ASYM_KEY& subject = key_pair(KX_ASYM_SM2);
    const KX_ASYM_KEY& rsa = key_pair(KX_ASYM_RSA, 256);
    const KX_ASYM_KEY& p256 = key_pair(KX_ECC_CURVE_P256);
    const KX_ASYM_KEY sm2 = sm2_point(0x33, 0x44);  // not on the curve: a second key is only carried
    struct Case {
        const char* what;
        uint32_t form;
        const KX_ASYM_KEY* key2;
        // Whether parse gives the second key back. False stands for a request that is still KX_OK
        // but leaves key2 all zero.
        bool returned;
    };
    const Case cases[] = {
        {"form 0, RSA", KX_P10_ATTR_PUBLIC_KEY, &rsa, true},
        {"form 0, P-256", KX_P10_ATTR_PUBLIC_KEY, &p256, true},
        {"form 0, SM2", KX_P10_ATTR_PUBLIC_KEY, &sm2, true},
        {"form 1, RSA", KX_P10_ATTR_SM2, &rsa, true},
        {"form 1, SM2: not read back", KX_P10_ATTR_SM2, &sm2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the subject needs a real key pair, because its private half signs the info. The
        // second key takes no part in the signature.
        const Bytes req = signed_request(subject, KX_HASH_SM3, c.key2, "CN=A", c.form);
        const Parsed p = parse(req);
        ASSERT_EQ(KX_OK, p.rc) << kxt::code_name(p.rc);
        EXPECT_TRUE(same_key(public_half(subject), p.key));
        EXPECT_TRUE(c.returned ? same_key(public_half(*c.key2), p.key2) : is_zero(p.key2));
        // Without a second record the attributes are not looked at.
        KX_ASYM_KEY key;
        // A null second record must be accepted for both forms. Only the result code is looked at,
        // with the DN left as a length query.
        uint32_t dnLen = 0;
        EXPECT_EQ(KX_OK, KxP10ParseRequest(req.data(), static_cast<uint32_t>(req.size()), &key, nullptr,
                                           nullptr, &dnLen));
    }
}

// Attributes made by other software: the public-key form is found among
// others, and a form that claims a key but does not hold one is refused.
TEST(P10Parse, SecondKeyAmongOtherAttributes) {
    const KX_ASYM_KEY& subject = key_pair(KX_ECC_CURVE_P256);
    const Bytes name = unhex("300C310A300806035504030C0141");
    const Bytes subjectSpki = [&] {
        Tree t = kxt::tree_of(info_of(subject, nullptr, "CN=A"));
        return kxt::der_of(child(t.get(), 2));
    }();
    // Has the same OID as the public-key form, but its value is a UTF8String. The value's type
    // tells a password from a key, so this attribute must be skipped and not refused.
    const Bytes plainPassword =
        tlv(0x30, cat({kOidChallengePassword, tlv(0x31, tlv(0x0C, kxt::bytes_of("pw")))}));
    // The reverse case: the value is a SEQUENCE, as a key would be, but under the extensionRequest
    // OID.
    const Bytes extensionRequest =
        tlv(0x30, cat({unhex("06092A864886F70D01090E"), tlv(0x31, unhex("3000"))}));
    const Bytes keyAttr = tlv(0x30, cat({kOidChallengePassword, tlv(0x31, sm2_spki(0x55, 0x66))}));
    // The OID and the SEQUENCE are those of a key, but the content is a lone INTEGER, so reading
    // it as a SubjectPublicKeyInfo fails.
    const Bytes brokenKeyAttr = tlv(0x30, cat({kOidChallengePassword, tlv(0x31, unhex("30030201FF"))}));
    struct Case {
        const char* what;
        Bytes attributes;
        uint32_t rc;
        bool found;
    };
    // With two keys the first one, 0x55/0x66, is returned. An unreadable key ends the search with
    // an error even though a readable one follows it. Attributes under a tag other than [0] are
    // passed over without an error.
    const Case cases[] = {
        {"after a password and an extension request",
         tlv(0xA0, cat({plainPassword, extensionRequest, keyAttr})), KX_OK, true},
        {"the first of two",
         tlv(0xA0, cat({keyAttr, tlv(0x30, cat({kOidChallengePassword, tlv(0x31, sm2_spki(1, 2))}))})), KX_OK,
         true},
        {"only a plain password", tlv(0xA0, plainPassword), KX_OK, false},
        {"attributes not in [0]", tlv(0xA1, keyAttr), KX_OK, false},
        {"a key that does not read", tlv(0xA0, cat({brokenKeyAttr, keyAttr})), KX_ERR_INVALID_DATA, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes info = tlv(0x30, cat({unhex("020100"), name, subjectSpki, c.attributes}));
        // The handmade info is signed with the subject's real key, so the signature holds and the
        // attributes alone decide the result.
        const Parsed p = parse(request_of(info, sign(subject, KX_HASH_SHA256, info), KX_HASH_SHA256));
        EXPECT_EQ(c.rc, p.rc) << kxt::code_name(p.rc);
        EXPECT_EQ(c.found, same_key(public_half(sm2_point(0x55, 0x66)), p.key2));
        // On KX_ERR_INVALID_DATA nothing is handed out: the subject key is cleared too, although
        // it was readable.
        if (c.rc != KX_OK) {
            EXPECT_TRUE(is_zero(p.key) && is_zero(p.key2));
        }
    }
}

// The signature covers the info as it stands: a long length form where a
// shorter one would do is kept, and verifies.
TEST(P10Parse, SignedBytesAsTheyStand) {
    const KX_ASYM_KEY& key = key_pair(KX_ASYM_SM2);
    Bytes info = info_of(key, nullptr, "CN=A");
    // The insertion below works only if the length is a single byte, because that byte becomes the
    // last of three length bytes.
    ASSERT_GT(0x80, info[1]);
    // This info has 110 content bytes, so 30 6E becomes 30 83 00 00 6E with the same content. If
    // the parser hashed a re-encoded info instead of the bytes received, the signature would not
    // match.
    info.insert(info.begin() + 1, {0x83, 0x00, 0x00});  // 30 83 00 00 len for 30 len
    const Parsed p = parse(request_of(info, sign(key, KX_HASH_SM3, info), KX_HASH_SM3));
    EXPECT_EQ(KX_OK, p.rc) << kxt::code_name(p.rc);
    EXPECT_EQ("CN=A", p.dn);
}

// Changes of the signed bytes and of the signature value: the request
// still reads, and its signature does not match.
TEST(P10Parse, TamperingFailsVerification) {
    // Rows are picked by position: RSA with SHA-256, SM2, P-256 and P-521. Inserting or reordering
    // rows of kRoundTrips changes what is tested here, so add new ones at the end.
    for (const RoundTrip& c : {kRoundTrips[2], kRoundTrips[5], kRoundTrips[8], kRoundTrips[10]}) {
        SCOPED_TRACE(std::to_string(c.type));
        const KX_ASYM_KEY& key = key_pair(c.type, c.keyLen);
        const Bytes info = info_of(key, nullptr, "CN=Alice");
        const Bytes req = request_of(info, sign(key, c.hashId, info), c.hashId);
        // The untouched request must pass first, or the failures below would prove nothing.
        ASSERT_EQ(KX_OK, parse(req).rc);
        const size_t head = header_len(req);       // the info follows
        const size_t infoHead = header_len(info);  // the version follows
        const Bytes cn = kxt::bytes_of("Alice");
        struct At {
            const char* what;
            size_t offset;
        };
        // The version is the element 02 01 00, so its value is 2 bytes in, and 0 becomes 1. The
        // info ends in A0 00, so the byte at size - 3 is the last of the key: the end of y for a
        // curve key or SM2, the end of the exponent for RSA.
        const At places[] = {
            {"a subject byte",
             static_cast<size_t>(std::search(req.begin(), req.end(), cn.begin(), cn.end()) - req.begin())},
            {"the version", head + infoHead + 2},
            {"the last key byte", head + info.size() - 3},  // before the attributes A0 00
            {"the last signature byte", req.size() - 1},
        };
        for (const At& at : places) {
            SCOPED_TRACE(at.what);
            Bytes bad = req;
            // One flipped bit leaves all tags and lengths as they are, so the request still reads
            // and the result must be KX_ERR_VERIFY_FAILED, not KX_ERR_INVALID_DATA.
            bad[at.offset] ^= 0x01;
            const Parsed p = parse(bad);
            EXPECT_EQ(KX_ERR_VERIFY_FAILED, p.rc) << kxt::code_name(p.rc);
            EXPECT_EQ(c.type, p.key.type);  // read before the check
            // A failed check still hands back the subject and the key, so a caller must look at
            // the result code before using either.
            EXPECT_FALSE(p.dn.empty());
        }
    }
}

// A signature algorithm of another hash or another key type, or a value
// that is not a signature of the key: the signature does not match.
TEST(P10Parse, SignatureOfAnotherAlgorithm) {
    const KX_ASYM_KEY& p256 = key_pair(KX_ECC_CURVE_P256);
    const KX_ASYM_KEY& rsa = key_pair(KX_ASYM_RSA, 128);
    const KX_ASYM_KEY& sm2 = key_pair(KX_ASYM_SM2);
    const Bytes p256Info = info_of(p256, nullptr, "CN=A");
    const Bytes rsaInfo = info_of(rsa, nullptr, "CN=A");
    const Bytes sm2Info = info_of(sm2, nullptr, "CN=A");
    // Each signature is valid for its own info and hash, so the rows below fail only through what
    // they swap or damage.
    const Bytes p256Sig = sign(p256, KX_HASH_SHA256, p256Info);
    const Bytes rsaSig = sign(rsa, KX_HASH_SHA256, rsaInfo);
    const Bytes sm2Sig = sign(sm2, KX_HASH_SM3, sm2Info);
    // The request of an info with the signature value and identifier of another.
    auto mixed = [](const Bytes& info, const Bytes& other) {
        Tree t = kxt::tree_of(other);
        // Keeps the given info and takes the algorithm identifier (child 1) and the signature BIT
        // STRING (child 2) from the other request.
        return tlv(0x30, cat({info, kxt::der_of(child(t.get(), 1)), kxt::der_of(child(t.get(), 2))}));
    };
    struct Case {
        const char* what;
        Bytes req;
        uint32_t rc;
    };
    // The rows written with tlv are combinations that request_of does not make: a flat r || s
    // where a SEQUENCE belongs, a BIT STRING that claims one unused bit, an RSA value of 127
    // bytes. A bad value counts as a failed signature, not as malformed data. The last two rows
    // name a known algorithm that fixes no digest, so there is nothing to verify with and the
    // result is KX_ERR_NOT_SUPPORTED.
    const Case cases[] = {
        {"ECDSA signed with SHA-256, named SHA-384", request_of(p256Info, p256Sig, KX_HASH_SHA384),
         KX_ERR_VERIFY_FAILED},
        {"RSA signed with SHA-256, named SHA-1", request_of(rsaInfo, rsaSig, KX_HASH_SHA1),
         KX_ERR_VERIFY_FAILED},
        {"a P-256 key with an RSA signature", mixed(p256Info, request_of(rsaInfo, rsaSig, KX_HASH_SHA256)),
         KX_ERR_VERIFY_FAILED},
        {"an RSA key with an ECDSA signature", mixed(rsaInfo, request_of(p256Info, p256Sig, KX_HASH_SHA256)),
         KX_ERR_VERIFY_FAILED},
        {"an SM2 key with an ECDSA signature", mixed(sm2Info, request_of(p256Info, p256Sig, KX_HASH_SHA256)),
         KX_ERR_VERIFY_FAILED},
        {"a P-256 key with an SM2 signature", mixed(p256Info, request_of(sm2Info, sm2Sig, KX_HASH_SM3)),
         KX_ERR_VERIFY_FAILED},
        {"an ECDSA value that is no SEQUENCE",
         tlv(0x30, cat({p256Info, unhex("300C06082A8648CE3D0403020500"), tlv(0x03, cat({{0x00}, p256Sig}))})),
         KX_ERR_VERIFY_FAILED},
        {"an RSA value one byte short",
         tlv(0x30, cat({rsaInfo, unhex("300D06092A864886F70D01010B0500"),
                        tlv(0x03, cat({{0x00}, Bytes(rsaSig.begin() + 1, rsaSig.end())}))})),
         KX_ERR_VERIFY_FAILED},
        {"unused bits in the value",
         tlv(0x30, cat({rsaInfo, unhex("300D06092A864886F70D01010B0500"), tlv(0x03, cat({{0x01}, rsaSig}))})),
         KX_ERR_VERIFY_FAILED},
        {"an RSA value that is not a type-1 block",
         tlv(0x30, cat({rsaInfo, unhex("300D06092A864886F70D01010B0500"),
                        tlv(0x03, cat({{0x00}, Bytes(128, 7)}))})),
         KX_ERR_VERIFY_FAILED},
        {"RSA named by its key algorithm: no digest",
         tlv(0x30, cat({rsaInfo, unhex("300D06092A864886F70D0101010500"), tlv(0x03, cat({{0x00}, rsaSig}))})),
         KX_ERR_NOT_SUPPORTED},
        {"ecdsa-with-Specified: no digest", request_of(p256Info, p256Sig, 0), KX_ERR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse(c.req);
        EXPECT_EQ(c.rc, p.rc) << kxt::code_name(p.rc);
        // No row expects KX_ERR_INVALID_DATA, so the key type must be set in each: the key is read
        // and returned even when the algorithm is not supported.
        EXPECT_EQ(c.rc != KX_ERR_INVALID_DATA, p.key.type != 0);
    }
}

TEST(P10Parse, MalformedRequests) {
    const KX_ASYM_KEY& key = key_pair(KX_ECC_CURVE_P256);
    const Bytes info = info_of(key, nullptr, "CN=A");
    const Bytes sig = sign(key, KX_HASH_SHA256, info);
    const Bytes req = request_of(info, sig, KX_HASH_SHA256);
    // The valid request is taken apart into its elements, so that a row can replace one part and
    // keep the rest.
    Tree t = kxt::tree_of(req);
    const Bytes algId = kxt::der_of(child(t.get(), 1));
    const Bytes value = kxt::der_of(child(t.get(), 2));
    Tree it = kxt::tree_of(info);
    const Bytes version = kxt::der_of(child(it.get(), 0)), name = kxt::der_of(child(it.get(), 1)),
                spki = kxt::der_of(child(it.get(), 2));
    struct Case {
        const char* what;
        Bytes req;
    };
    // Rows that change the info no longer match the signature, yet KX_ERR_INVALID_DATA is
    // expected: the structure is judged before the signature. An unknown signature OID belongs
    // here too, unlike the known ones without a digest in the test above, which give
    // KX_ERR_NOT_SUPPORTED.
    const Case cases[] = {
        {"a trailing byte", cat({req, {0x00}})},
        {"one byte short", Bytes(req.begin(), req.end() - 1)},
        {"a SET", cat({{0x31}, Bytes(req.begin() + 1, req.end())})},
        {"no signature", tlv(0x30, cat({info, algId}))},
        {"a fourth element", tlv(0x30, cat({info, algId, value, unhex("0500")}))},
        {"the signature an OCTET STRING",
         tlv(0x30, cat({info, algId, tlv(0x04, Bytes(value.begin() + 2, value.end()))}))},
        {"an unknown signature OID", tlv(0x30, cat({info, unhex("300706032A0304 0500"), value}))},
        {"an empty AlgorithmIdentifier", tlv(0x30, cat({info, unhex("3000"), value}))},
        {"an info of two", tlv(0x30, cat({tlv(0x30, cat({version, name})), algId, value}))},
        {"a version that is no INTEGER",
         tlv(0x30, cat({tlv(0x30, cat({unhex("0500"), name, spki})), algId, value}))},
        {"a subject that is no Name",
         tlv(0x30, cat({tlv(0x30, cat({version, unhex("3103020101"), spki})), algId, value}))},
        {"an attribute of three parts",
         tlv(0x30, cat({tlv(0x30, cat({version, unhex("3011310F300D06035504030C01410C01420500"), spki})),
                        algId, value}))},
        {"a key that does not read",
         tlv(0x30, cat({tlv(0x30, cat({version, name, unhex("3003020101")})), algId, value}))},
        {"an indefinite length", cat({{0x30, 0x80}, Bytes(req.begin() + 2, req.end()), {0x00, 0x00}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KX_ASYM_KEY k, k2;
        // The records start out filled with 0x5A, so the zero check at the end shows that the call
        // cleared them and did not merely leave them alone.
        std::memset(&k, 0x5A, sizeof k);
        std::memset(&k2, 0x5A, sizeof k2);
        uint32_t dnLen = 0;
        EXPECT_EQ(KX_ERR_INVALID_DATA, KxP10ParseRequest(c.req.data(), static_cast<uint32_t>(c.req.size()),
                                                         &k, &k2, nullptr, &dnLen));
        EXPECT_TRUE(is_zero(k) && is_zero(k2));
    }
}

TEST(P10Parse, Arguments) {
    const KX_ASYM_KEY& key = key_pair(KX_ASYM_SM2);
    const Bytes req = signed_request(key, KX_HASH_SM3, nullptr, "CN=Alice");
    const auto n = static_cast<uint32_t>(req.size());
    KX_ASYM_KEY k, k2;
    uint32_t dnLen = 0;
    // Filled with a non-zero pattern, so that the clearing is visible after a call that fails on
    // its first argument.
    std::memset(&k2, 0x5A, sizeof k2);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP10ParseRequest(nullptr, n, &k, &k2, nullptr, &dnLen));
    EXPECT_TRUE(is_zero(k2));  // cleared first, whatever follows
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP10ParseRequest(req.data(), 0, &k, &k2, nullptr, &dnLen));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP10ParseRequest(req.data(), n, nullptr, &k2, nullptr, &dnLen));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP10ParseRequest(req.data(), n, &k, &k2, nullptr, nullptr));
    // The two key records must be distinct; the same one for both is refused.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP10ParseRequest(req.data(), n, &k, &k, nullptr, &dnLen));

    // The DN by the length query: a short buffer reports the length and hands out no key.
    char dn[16];
    // "CN=Alice" is 8 characters and the length counts the terminating NUL, so 9 bytes are needed
    // and 5 are too few.
    dnLen = 5;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxP10ParseRequest(req.data(), n, &k, &k2, dn, &dnLen));
    EXPECT_EQ(9u, dnLen);
    // The request is valid, but with the DN not delivered the key is withheld as well; the caller
    // repeats the call with enough room.
    EXPECT_TRUE(is_zero(k));
    // The length is input and output: it gives the 16 bytes available and comes back as the 9
    // bytes written.
    dnLen = sizeof dn;
    EXPECT_EQ(KX_OK, KxP10ParseRequest(req.data(), n, &k, &k2, dn, &dnLen));
    EXPECT_EQ(9u, dnLen);
    EXPECT_STREQ("CN=Alice", dn);
}

}  // namespace
