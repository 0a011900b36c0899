// SubjectPublicKeyInfo: OpenSSL's RSA, P-256 and SM2 keys read through the
// tree and the flat reader, and rebuilt byte for byte; signature values.
#include <kxcommon.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "../pki_testing.h"
#include "internal/ossl.h"
#include "testutil.h"

namespace {

using kx::asn1::child;
using kx::asn1::Tree;
using kxt::Bytes;
using kxt::der_of;
using kxt::hex;
using kxt::tree_of;

// The SubjectPublicKeyInfo our builders make for a key (RSA: the encoded
// public key SEQUENCE wrapped in the BIT STRING).
Bytes build_spki(const KX_ASYM_KEY& key) {
    Tree algId, bits;
    // Hash id 0 asks for the plain key algorithm rather than a signature algorithm.
    EXPECT_EQ(KX_OK, KxAsn1NewKeyAlgId(key.type, 0, &algId.node));
    EXPECT_EQ(KX_OK, KxAsn1NewPublicKey(&key, &bits.node));
    if (key.type == KX_ASYM_RSA) {
        // NewPublicKey yields a bare SEQUENCE for RSA but a finished BIT STRING for curve keys.
        // The encoding is copied out before reset drops the SEQUENCE, because bits.node then
        // receives the wrapper.
        const Bytes rsa = der_of(bits.get());
        bits.reset();
        EXPECT_EQ(KX_OK, KxAsn1NewBitString(rsa.data(), static_cast<uint32_t>(rsa.size()), &bits.node));
    }
    // The last argument supplies the first element and also receives the new SEQUENCE. That gives
    // the order algorithm, then key, and is why algId is what gets encoded below.
    EXPECT_EQ(KX_OK, KxAsn1NewPair(0x30, &bits.node, &algId.node));
    return der_of(algId.get());
}

// The public point OpenSSL reports (04 || x || y) or the RSA modulus.
std::string openssl_public(const Bytes& spki) {
    // d2i_PUBKEY advances the pointer it is given, so it gets a copy.
    const unsigned char* p = spki.data();
    kx::ossl::Pkey pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
    EXPECT_NE(nullptr, pkey);
    // A function that returns a value cannot use the ASSERT macros, so a failed parse is recorded
    // above and left here before the key is used.
    if (!pkey) return {};
    if (EVP_PKEY_get_base_id(pkey.get()) == EVP_PKEY_RSA) {
        // Starting from null makes OpenSSL allocate the number, which is then ours to free.
        BIGNUM* n = nullptr;
        EXPECT_EQ(1, EVP_PKEY_get_bn_param(pkey.get(), OSSL_PKEY_PARAM_RSA_N, &n));
        // BN_num_bytes counts no leading zero bytes. The text therefore matches our_public when
        // the modulus fills keyLen bytes, as a 2048-bit one fills 256.
        Bytes b(BN_num_bytes(n));
        BN_bn2bin(n, b.data());
        BN_free(n);
        return hex(b);
    }
    uint8_t pub[200];
    size_t len = 0;
    EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(pkey.get(), OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &len));
    return hex(pub, len);
}

// Gives our record in the same form as openssl_public, so that the two strings can be compared
// directly. SM2 coordinates live in a different member from those of the other curves.
std::string our_public(const KX_ASYM_KEY& k) {
    if (k.type == KX_ASYM_RSA) return hex(k.rsa.n, k.keyLen);
    const uint8_t* x = k.type == KX_ASYM_SM2 ? k.sm2.x : k.ecc.x;
    const uint8_t* y = k.type == KX_ASYM_SM2 ? k.sm2.y : k.ecc.y;
    return "04" + hex(x, k.keyLen) + hex(y, k.keyLen);
}

TEST(Asn1Spki, OpensslKeys) {
    struct Case {
        const char* file;
        uint32_t type;
        uint32_t keyLen;
    };
    const Case cases[] = {
        {"rsa1024.spki.der", KX_ASYM_RSA, 128},
        {"rsa2048.spki.der", KX_ASYM_RSA, 256},
        {"p256.spki.der", 0x103, 32},
        {"sm2.spki.der", KX_ASYM_SM2, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes der = kxt::openssl_file(c.file);
        Tree spki = tree_of(der);
        ASSERT_TRUE(spki);
        KX_ASYM_KEY fromTree, fromDer;
        // The two records start from different fill bytes. The memcmp over the whole record below
        // then passes only if both readers set every byte, including the parts a key type does not
        // use.
        std::memset(&fromTree, 0xA5, sizeof fromTree);
        std::memset(&fromDer, 0x5A, sizeof fromDer);
        ASSERT_EQ(KX_OK, KxAsn1ReadSpki(spki.get(), &fromTree));
        ASSERT_EQ(KX_OK, KxDerReadSpki(der.data(), static_cast<uint32_t>(der.size()), &fromDer));
        EXPECT_EQ(c.type, fromTree.type);
        EXPECT_EQ(c.keyLen, fromTree.keyLen);
        EXPECT_EQ(0, std::memcmp(&fromTree, &fromDer, sizeof fromTree))
            << "both readers give the same record";
        // OpenSSL's own parse is the independent reference: two readers agreeing with each other
        // could still share a mistake.
        EXPECT_EQ(openssl_public(der), our_public(fromTree));
        if (c.type == KX_ASYM_RSA) {
            EXPECT_EQ("010001", hex(fromTree.rsa.e, fromTree.rsa.eLen));
        }
        // This closes the circle from OpenSSL's bytes through the tree and the record back to
        // bytes.
        EXPECT_EQ(hex(der), hex(build_spki(fromTree))) << "the builders write OpenSSL's bytes";
    }
}

// SM2 keys are recognised by the SM2 OID alone as well as by ecPublicKey with
// the SM2 curve; an algorithm and a point of different curves disagree.
TEST(Asn1Spki, AlgorithmAndKeyMustAgree) {
    const Bytes sm2 = kxt::openssl_file("sm2.spki.der");
    Tree spki = tree_of(sm2);
    ASSERT_TRUE(spki);
    // bits points into the tree held by spki, which must therefore stay alive while its content is
    // reused below.
    const KxAsn1Node* bits = child(spki.get(), 1);
    KX_ASYM_KEY k;

    Tree alone;
    ASSERT_EQ(KX_OK, KxAsn1NewAlgId("1.2.156.10197.1.301", nullptr, &alone.node));
    Tree copy;
    // The key goes into a new node because the original still belongs to spki. NewNode takes raw
    // content, so the leading count of unused bits comes along with the point.
    ASSERT_EQ(KX_OK, KxAsn1NewNode(0x03, bits->content, bits->length, &copy.node));
    ASSERT_EQ(KX_OK, KxAsn1NewPair(0x30, &copy.node, &alone.node));
    ASSERT_EQ(KX_OK, KxAsn1ReadSpki(alone.get(), &k));
    EXPECT_EQ(KX_ASYM_SM2, k.type);

    // ecPublicKey with P-384 around a 65-byte point.
    Tree p384;
    // P-384 coordinates have 48 bytes, so its uncompressed point takes 1 + 2 * 48 = 97 bytes and
    // 65 cannot fit.
    ASSERT_EQ(KX_OK, KxAsn1NewKeyAlgId(0x104, 0, &p384.node));
    ASSERT_EQ(KX_OK, KxAsn1NewNode(0x03, bits->content, bits->length, &copy.node));
    ASSERT_EQ(KX_OK, KxAsn1NewPair(0x30, &copy.node, &p384.node));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1ReadSpki(p384.get(), &k));
    // The flat reader works on encoded bytes, so the same mismatch is encoded once more to show
    // that both readers refuse it.
    const Bytes flat = der_of(p384.get());
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerReadSpki(flat.data(), static_cast<uint32_t>(flat.size()), &k));

    // ecdsa-with-SHA256 names no curve: no key type to read.
    Tree ecdsa;
    ASSERT_EQ(KX_OK, KxAsn1NewAlgId("1.2.840.10045.4.3.2", nullptr, &ecdsa.node));
    ASSERT_EQ(KX_OK, KxAsn1NewNode(0x03, bits->content, bits->length, &copy.node));
    ASSERT_EQ(KX_OK, KxAsn1NewPair(0x30, &copy.node, &ecdsa.node));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1ReadSpki(ecdsa.get(), &k));
}

// An RSA modulus of 1024 bits (an INTEGER of 129 content bytes) is accepted
// by the tree reader, one of 1016 bits refused.
TEST(Asn1Spki, RsaMinimumSize) {
    for (uint32_t keyLen : {128u, 127u}) {
        SCOPED_TRACE(keyLen);
        // The record is zeroed so that the bytes beyond the modulus and exponent are known for the
        // memcmp below, which the reader must reproduce.
        KX_ASYM_KEY k{};
        k.type = KX_ASYM_RSA;
        k.keyLen = keyLen;
        // The top bit of 0xC5 is set, so the modulus has its full 8 * keyLen bits and its INTEGER
        // needs a leading zero byte: 129 content bytes for 128.
        std::memset(k.rsa.n, 0xC5, keyLen);
        k.rsa.eLen = 3;
        // With e[1] left at zero this spells 01 00 01, the exponent 65537.
        k.rsa.e[0] = 1;
        k.rsa.e[2] = 1;
        const Bytes der = build_spki(k);
        Tree spki = tree_of(der);
        KX_ASYM_KEY back;
        EXPECT_EQ(keyLen == 128 ? KX_OK : KX_ERR_INVALID_DATA, KxAsn1ReadSpki(spki.get(), &back));
        if (keyLen == 128) {
            EXPECT_EQ(0, std::memcmp(&k, &back, sizeof k));
        }
    }
}

TEST(Asn1Spki, PublicKeyBitsRefusals) {
    KX_ASYM_KEY k;
    Tree bits;
    // An uncompressed point for a curve with 32-byte coordinates: the marker 04 and 64 arbitrary
    // bytes. Nothing in the bits says which curve is meant, so the same value is accepted for SM2
    // and for 0x113.
    Bytes point(65, 0x31);
    point[0] = 0x04;
    ASSERT_EQ(KX_OK, KxAsn1NewBitString(point.data(), 65, &bits.node));
    EXPECT_EQ(KX_OK, KxAsn1ReadPublicKeyBits(bits.get(), KX_ASYM_SM2, &k));
    EXPECT_EQ(KX_OK, KxAsn1ReadPublicKeyBits(bits.get(), 0x113, &k));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1ReadPublicKeyBits(bits.get(), 0x104, &k));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1ReadPublicKeyBits(bits.get(), 3, &k));
    // An RSA key would have to be an encoded SEQUENCE inside the bits, and these start with 04
    // instead of 30.
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1ReadPublicKeyBits(bits.get(), KX_ASYM_RSA, &k));
    // The first content byte counts the unused bits at the end. A key consists of whole bytes, so
    // anything but 0 is refused.
    bits->content[0] = 1;  // unused bits
    std::memset(&k, 0xEE, sizeof k);
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1ReadPublicKeyBits(bits.get(), KX_ASYM_SM2, &k));
    // Restored so that the next refusal can come only from the point's marker byte.
    bits->content[0] = 0;
    bits->content[1] = 0x02;  // compressed point
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1ReadPublicKeyBits(bits.get(), KX_ASYM_SM2, &k));
    Tree octets;
    // The same 65 bytes under the wrong tag: content alone is not enough.
    ASSERT_EQ(KX_OK, KxAsn1NewOctetString(point.data(), 65, &octets.node));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1ReadPublicKeyBits(octets.get(), KX_ASYM_SM2, &k));

    KX_ASYM_KEY bad{};
    bad.type = 0x200;
    Tree out;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewPublicKey(&bad, &out.node));
    bad.type = 0x105;
    bad.keyLen = 257;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1NewPublicKey(&bad, &out.node));
    bad.keyLen = 66;
    ASSERT_EQ(KX_OK, KxAsn1NewPublicKey(&bad, &out.node));
    // The content is the unused-bits count, the 04 marker and two coordinates of 66 bytes, 134
    // bytes in all.
    EXPECT_EQ(2u + 2 * 66, out->length);

    // An empty SET, which fails because the outer tag has to be that of a SEQUENCE.
    const Bytes notSeq = {0x31, 0x00};
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerReadSpki(notSeq.data(), 2, &k));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerReadSpki(nullptr, 2, &k));
}

TEST(Asn1SigValue, FromCertificates) {
    struct Case {
        const char* file;
        uint32_t keyType;
        uint32_t length;
    };
    const Case cases[] = {
        {"rsa2048.crt.der", KX_ASYM_RSA, 256},
        {"p256.crt.der", 0x103, 64},
        {"sm2.crt.der", KX_ASYM_SM2, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Tree cert = tree_of(kxt::openssl_file(c.file));
        ASSERT_TRUE(cert);
        // A certificate is the signed body, the algorithm and the signature, so index 2 is the
        // signature BIT STRING.
        const KxAsn1Node* bits = child(cert.get(), 2);
        uint32_t len = 0;
        // A null buffer asks for the length alone, and the second call fills a buffer of that
        // size.
        ASSERT_EQ(KX_OK, KxAsn1ReadSigValue(bits, c.keyType, nullptr, &len));
        EXPECT_EQ(c.length, len);
        Bytes sig(len);
        ASSERT_EQ(KX_OK, KxAsn1ReadSigValue(bits, c.keyType, sig.data(), &len));
        if (c.keyType == KX_ASYM_RSA) {
            // An RSA signature is stored as it is, right after the unused-bits byte.
            EXPECT_EQ(hex(bits->content + 1, 256), hex(sig));
        } else {
            // Without a curve the halves are padded to the longer value only.
            uint32_t plainLen = 0;
            ASSERT_EQ(KX_OK, KxAsn1ReadSigValue(bits, 0, nullptr, &plainLen));
            Bytes plain(plainLen);
            ASSERT_EQ(KX_OK, KxAsn1ReadSigValue(bits, 0, plain.data(), &plainLen));
            const uint32_t half = plainLen / 2;
            // The known curve pads each half to 32 bytes on the left, so the shorter form must
            // match the end of each half. If half is 31, r is compared from byte 1 and s from byte
            // 33.
            EXPECT_EQ(hex(plain.data(), half), hex(sig.data() + 32 - half, half));
            EXPECT_EQ(hex(plain.data() + half, half), hex(sig.data() + 64 - half, half));
        }
    }
    Tree empty;
    ASSERT_EQ(KX_OK, KxAsn1NewBitString(nullptr, 0, &empty.node));
    uint32_t len = 0;
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxAsn1ReadSigValue(empty.get(), KX_ASYM_RSA, nullptr, &len));
    // The value is bad here too, so this also shows that the missing length pointer is reported
    // ahead of the data error.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxAsn1ReadSigValue(empty.get(), KX_ASYM_RSA, nullptr, nullptr));
}

}  // namespace
