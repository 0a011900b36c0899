// Data and encrypted-data messages through the exported functions: the
// content type, data messages both ways and beside libcrypto's PKCS7, and
// the encrypted data of `openssl pkcs12 -export` files.
#include <gtest/gtest.h>
#include <kxcommon.h>

#include <openssl/pkcs7.h>

#include "p7_testing.h"
#include "testutil.h"

namespace {

using kxt::Bytes;
using kxt::hex;
using kxt::unhex;
using kxt::p7::made;

// The data message for "abc", 20 bytes long: a 2 byte header and 0x12 = 18 bytes of body. The
// literal 20 in the Arguments test is this size.
constexpr const char* kAbcMessage = "301206092A864886F70D010701A0050403616263";

// made() supplies the output pointer and length and gathers the result code and bytes into one
// value, so the tests need not handle the output buffer themselves.
kxt::p7::Made encode(const Bytes& content) {
    return made([&](uint8_t** out, uint32_t* len) {
        return KxP7EncodeData(content.data(), static_cast<uint32_t>(content.size()), out, len);
    });
}

// KxP7Decode and KxP7DecodeData take the same arguments and must agree on data messages and on
// refusing signed ones; alias picks the former.
kxt::p7::Made decode(const Bytes& msg, bool alias = false) {
    return made([&](uint8_t** out, uint32_t* len) {
        const auto n = static_cast<uint32_t>(msg.size());
        return alias ? KxP7Decode(msg.data(), n, out, len) : KxP7DecodeData(msg.data(), n, out, len);
    });
}

uint32_t type_of(const Bytes& msg, uint32_t& type) {
    return KxP7GetDataType(msg.data(), static_cast<uint32_t>(msg.size()), &type);
}

// Checks against fixed bytes, so an encoder and a decoder that share a mistake cannot pass by
// agreeing with each other.
TEST(P7Data, ThreeBytes) {
    const kxt::p7::Made m = encode(unhex("616263"));
    ASSERT_EQ(KX_OK, m.rc);
    EXPECT_EQ(kAbcMessage, hex(m.der));
    for (const bool alias : {false, true}) {
        const kxt::p7::Made back = decode(m.der, alias);
        ASSERT_EQ(KX_OK, back.rc);
        EXPECT_EQ("616263", hex(back.der));
    }
    uint32_t type = 0;
    ASSERT_EQ(KX_OK, type_of(m.der, type));
    EXPECT_EQ(KX_P7_DATA, type);
}

// Lengths across the short and long length forms, each read back here and
// by libcrypto, and libcrypto's data messages read here.
TEST(P7Data, RoundTripsWithLibcrypto) {
    kxt::Rng rng;
    // The pairs 127/128, 255/256 and 65535/65536 sit where the OCTET STRING length grows: 7F to 81
    // 80, 81 FF to 82 01 00, 82 FF FF to 83 01 00 00. The outer SEQUENCE gets there sooner, as it
    // also holds the OID and headers: 113 bytes of content already make its body 128.
    for (const size_t n : {1u, 2u, 115u, 116u, 127u, 128u, 255u, 256u, 65535u, 65536u, 1u << 20}) {
        SCOPED_TRACE(n);
        const Bytes content = rng.bytes(n);
        const kxt::p7::Made m = encode(content);
        ASSERT_EQ(KX_OK, m.rc);
        EXPECT_EQ(hex(content), hex(decode(m.der).der));

        // d2i_PKCS7 moves the pointer it is given past what it read, so it gets a copy and m.der
        // stays whole for the comparison below.
        const unsigned char* p = m.der.data();
        PKCS7* theirs = d2i_PKCS7(nullptr, &p, static_cast<long>(m.der.size()));
        ASSERT_NE(nullptr, theirs);
        // d is a union, so d.data may be read only once the type is known to be data.
        ASSERT_TRUE(PKCS7_type_is_data(theirs));
        const ASN1_OCTET_STRING* os = theirs->d.data;
        EXPECT_EQ(hex(content), hex(ASN1_STRING_get0_data(os), ASN1_STRING_length(os)));
        // A null pointer makes i2d_PKCS7 allocate the buffer, which then has to go back through
        // OPENSSL_free. The octet string above belongs to theirs and lasts until PKCS7_free.
        unsigned char* again = nullptr;
        const int len = i2d_PKCS7(theirs, &again);
        EXPECT_EQ(hex(m.der), hex(again, len)) << "the same DER both ways";
        OPENSSL_free(again);
        PKCS7_free(theirs);
    }
}

TEST(P7Data, ContentTypes) {
    // SEQUENCE { 1.2.840.113549.1.7.n, [0] { NULL } }
    for (uint8_t n = 1; n <= 6; ++n) {
        Bytes msg = unhex("300F06092A864886F70D010700A0020500");
        // Index 12 is the last byte of the OID: 2 bytes of SEQUENCE header, 2 of OID header, then
        // the ninth OID byte.
        msg[12] = n;
        uint32_t type = 0;
        EXPECT_EQ(KX_OK, type_of(msg, type));
        // The public type values equal the last OID number, 1 to 6. Reading the type succeeds
        // although [0] holds only a NULL, so the content is not checked at this stage.
        EXPECT_EQ(n, type);
        const uint32_t rc = decode(msg).rc;
        // Decoding looks at the type before the content. Type 1 passes and then fails on the NULL
        // where an OCTET STRING belongs; types 2 to 6 are refused for the type itself.
        EXPECT_EQ(kxt::code_name(n == 1 ? KX_ERR_INVALID_PARAMETER : KX_ERR_INVALID_DATA), kxt::code_name(rc))
            << "type " << int(n);
    }
    const struct {
        const char* der;
        uint32_t rc;
        const char* what;
    } cases[] = {
        {"300F06092A864886F70D010707A0020500", KX_ERR_INVALID_DATA, "1.2.840.113549.1.7.7"},
        {"3010060A2A811CCF550601040202A0020500", KX_ERR_INVALID_DATA, "GM/T signed data"},
        {"3010060A2A811CCF550601040201A0020500", KX_ERR_INVALID_DATA, "GM/T data"},
        {"300F06092A864886F70D010701A1020500", KX_ERR_INVALID_PARAMETER, "[1] for [0]"},
        {"310F06092A864886F70D010701A0020500", KX_ERR_INVALID_PARAMETER, "a SET"},
        {"300D0500 06092A864886F70D010701", KX_ERR_INVALID_PARAMETER, "NULL first"},
        {"300F06092A864886F70D010701A0020500 00", KX_ERR_INVALID_DATA, "a trailing byte"},
        {"300F06092A864886F70D010701A00205", KX_ERR_INVALID_DATA, "cut short"},
        {"30", KX_ERR_INVALID_DATA, "one byte"},
    };
    for (const auto& c : cases) {
        // 77 is none of the type values, so finding it afterwards proves that a failed call leaves
        // the output alone.
        uint32_t type = 77;
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(type_of(unhex(c.der), type))) << c.what;
        EXPECT_EQ(77u, type) << c.what;
    }
}

TEST(P7Data, DecodeRefusals) {
    // A signed message, certificates only.
    const auto& ca = kxt::x509::openssl_ca(kxt::x509::Kind::P256);
    const Bytes signedMsg = kxt::p7::signed_message(KX_ASYM_RSA, KX_HASH_SHA256, {}, ca.certificate, {});
    EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), kxt::code_name(decode(signedMsg).rc));
    EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), kxt::code_name(decode(signedMsg, true).rc));
    // Empty content reads back as an empty block.
    const kxt::p7::Made empty = decode(unhex("300F06092A864886F70D010701A0020400"));
    EXPECT_EQ(KX_OK, empty.rc);
    EXPECT_TRUE(empty.der.empty());
}

TEST(P7Data, Arguments) {
    const Bytes msg = unhex(kAbcMessage);
    // A non-null marker that is never dereferenced. The null check after the first call then
    // proves that a refusal clears the output pointer. It has to be set again before the decoding
    // calls, because the encoding ones have already cleared it.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t len = 0, type = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7GetDataType(nullptr, 20, &type));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7GetDataType(msg.data(), 0, &type));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7GetDataType(msg.data(), 20, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7EncodeData(nullptr, 3, &out, &len));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7EncodeData(msg.data(), 0, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7EncodeData(msg.data(), 3, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7EncodeData(msg.data(), 3, &out, nullptr));
    out = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeData(nullptr, 20, &out, &len));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeData(msg.data(), 0, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeData(msg.data(), 20, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7Decode(msg.data(), 20, &out, nullptr));
}

// ---- encrypted data ------------------------------------------------------------

constexpr const char* kPassword = "kx-P7.secret";

kxt::p7::Made decrypt(const Bytes& msg, const char* password) {
    return made([&](uint8_t** out, uint32_t* len) {
        return KxP7DecodeEncryptedData(msg.data(), static_cast<uint32_t>(msg.size()), password, out, len);
    });
}

TEST(P7EncryptedData, OpensOpenSslContent) {
    // One case from each family: PBES2 by default, 40 bit RC2 through -legacy, and the PKCS#12
    // scheme with triple DES.
    for (const char* args : {"", "-legacy", "-certpbe PBE-SHA1-3DES"}) {
        SCOPED_TRACE(args);
        const kxt::p7::Pfx p = kxt::p7::pfx(args, kPassword);
        const kxt::p7::Made m = decrypt(p.encryptedData, kPassword);
        ASSERT_EQ(kxt::code_name(KX_OK), kxt::code_name(m.rc));
        EXPECT_EQ(hex(p.certificate), hex(kxt::p7::bag_certificate(m.der)));
        const kxt::p7::Made wrong = decrypt(p.encryptedData, "kx-P7.Secret");
        // Success alone proves nothing for a wrong password: about one garbage block in 256 ends
        // in 01 and passes as padding. The test therefore accepts either an error or a plaintext
        // without the right certificate.
        EXPECT_TRUE(wrong.rc != KX_OK || kxt::p7::bag_certificate(wrong.der) != p.certificate);
        uint32_t type = 0;
        // The content type lies outside the encryption, so it can be read with no password.
        EXPECT_EQ(KX_OK, type_of(p.encryptedData, type));
        EXPECT_EQ(KX_P7_ENCRYPTED_DATA, type);
    }
}

TEST(P7EncryptedData, Refusals) {
    // Made with an empty password on purpose: the refusal of "" below then cannot be put down to a
    // password that does not match the message.
    const kxt::p7::Pfx empty = kxt::p7::pfx("-certpbe PBE-SHA1-3DES", "");
    const Bytes& msg = empty.encryptedData;
    const auto n = static_cast<uint32_t>(msg.size());
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t len = 0;
    // The interface takes no empty password, whatever the content was made with.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeEncryptedData(msg.data(), n, "", &out, &len));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeEncryptedData(msg.data(), n, nullptr, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeEncryptedData(nullptr, n, kPassword, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeEncryptedData(msg.data(), 0, kPassword, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeEncryptedData(msg.data(), n, kPassword, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxP7DecodeEncryptedData(msg.data(), n, kPassword, &out, nullptr));
    // All arguments are valid here, so the call gets as far as the content type and refuses plain
    // data with KX_ERR_INVALID_DATA, unlike the argument errors above.
    EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), kxt::code_name(decrypt(unhex(kAbcMessage), kPassword).rc));
}

}  // namespace
