// The ContentInfo readers shared with the PKCS#12 parser: data content and
// encryptedData decryption, on messages built here and on the
// encryptedData ContentInfos inside `openssl pkcs12 -export` files.
#include <gtest/gtest.h>

#include <string>

#include "../der_build.h"
#include "p7_testing.h"
#include "pki/der/writer.h"
#include "pki/oid_registry.h"
#include "pki/pkcs7/content.h"
#include "testutil.h"

namespace {

using kx::der::Writer;
using kx::oid::Id;
using kxt::build;
using kxt::Bytes;
using kxt::hex;
using kxt::unhex;
using kxt::p7::bag_certificate;
using kxt::p7::Pfx;

// Encrypts the OpenSSL files these tests make and is the default password of decrypt() below. Its
// one difference from the wrong password "kx-P12.Pass" is the case of a letter, so the tests also
// show that case counts.
constexpr const char* kPassword = "kx-P12.pass";

// Copies what read_data returns into the caller's own buffer, since the message passed in is often
// a temporary that is gone after the call. The copy is made whatever the result, so look at the
// code before the content.
uint32_t data_of(const Bytes& der, Bytes& content) {
    kx::der::Bytes c;
    const uint32_t rc = kx::pkcs7::read_data(der, c);
    content.assign(c.begin(), c.end());
    return rc;
}

TEST(Pkcs7Content, ReadsData) {
    Bytes c;
    // The lengths add up as 11 bytes of OID element plus 7 of [0], 18 or 0x12 in all; the [0]
    // holds the 5 byte OCTET STRING 04 03 61 62 63.
    ASSERT_EQ(KX_OK, data_of(unhex("3012 06092A864886F70D010701 A005 0403 616263"), c));
    EXPECT_EQ("616263", hex(c));
    // Empty content, a long length form, elements after the ones read.
    ASSERT_EQ(KX_OK, data_of(unhex("300F 06092A864886F70D010701 A002 0400"), c));
    EXPECT_TRUE(c.empty());
    // 81 19 and 81 03 are long forms of lengths below 128, which this reader must accept. The 0A
    // of [0] covers the 6 byte OCTET STRING and two NULLs; the third NULL follows [0] inside the
    // SEQUENCE (11 + 12 + 2 = 25 = 0x19).
    ASSERT_EQ(KX_OK, data_of(unhex("308119 06092A864886F70D010701 A00A 048103 616263 0500 0500 0500"), c));
    EXPECT_EQ("616263", hex(c));
}

TEST(Pkcs7Content, RefusesWhatIsNotData) {
    // The codes separate two kinds of fault. Bytes that do not frame as elements, or an OID other
    // than PKCS#7 data, give KX_ERR_INVALID_DATA. Well-framed elements of the wrong kind or in the
    // wrong place give KX_ERR_INVALID_PARAMETER. When changing a row, keep the lengths right
    // unless the length is the point, or the row tests framing instead.
    const struct {
        const char* der;
        uint32_t rc;
        const char* what;
    } cases[] = {
        {"3012 06092A864886F70D010702 A005 0403 616263", KX_ERR_INVALID_DATA, "signedData"},
        {"3012 06092A864886F70D010706 A005 0403 616263", KX_ERR_INVALID_DATA, "encryptedData"},
        {"3013 060A2A811CCF550601040201 A005 0403 616263", KX_ERR_INVALID_DATA, "GM/T data"},
        {"3012 06092A864886F70D010708 A005 0403 616263", KX_ERR_INVALID_DATA, "unknown type"},
        {"300D 06092A864886F70D010701 0500 ", KX_ERR_INVALID_PARAMETER, "no [0]"},
        {"300B 06092A864886F70D010701", KX_ERR_INVALID_PARAMETER, "type alone"},
        {"310B 06092A864886F70D010701", KX_ERR_INVALID_PARAMETER, "a SET"},
        {"3007 A005 0403 616263", KX_ERR_INVALID_PARAMETER, "no OID"},
        {"3012 06092A864886F70D010701 A005 0203 616263", KX_ERR_INVALID_PARAMETER, "[0] holds an INTEGER"},
        {"3014 06092A864886F70D010701 A007 2405 0403 616263", KX_ERR_INVALID_PARAMETER,
         "constructed OCTET STRING"},
        {"3012 06092A864886F70D010701 8005 0403 616263", KX_ERR_INVALID_PARAMETER, "primitive [0]"},
        {"300D 06092A864886F70D010701 A000", KX_ERR_INVALID_PARAMETER, "empty [0]"},
        {"3012 06092A864886F70D010701 A005 0403 616263 00", KX_ERR_INVALID_DATA, "a byte after the element"},
        {"3013 06092A864886F70D010701 A005 0403 616263", KX_ERR_INVALID_DATA, "cut short"},
        {"30840000001206092A864886F70D010701A0050403616263", KX_ERR_INVALID_DATA, "length form 84"},
        {"3080 06092A864886F70D010701 A005 0403 616263 0000", KX_ERR_INVALID_DATA, "indefinite length"},
        {"3012 06092A864886F70D010701 A005 0405 616263", KX_ERR_INVALID_DATA, "inner length past its end"},
        {"", KX_ERR_INVALID_DATA, "nothing"},
    };
    for (const auto& c : cases) {
        Bytes content;
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(data_of(unhex(c.der), content))) << c.what;
    }
}

// ---- encryptedData -----------------------------------------------------------------

// An EncryptedData ContentInfo whose parts the cases change.
struct Encrypted {
    Bytes type = kxt::oid_of(Id::kPkcs7EncryptedData);
    Bytes eciType = kxt::oid_of(Id::kPkcs7Data);
    // The whole AlgorithmIdentifier with its tag and length, because der() writes it raw.
    Bytes algId;
    // Content bytes alone; der() puts the header on. Both this and algId start empty, so a message
    // that decrypts needs them filled in first.
    Bytes ciphertext;
    // The usual form is a primitive [0] whose tag replaces that of the OCTET STRING. context(0)
    // makes der() wrap a nested OCTET STRING in a constructed [0] instead; other tags go straight
    // over the ciphertext.
    uint16_t contentTag = kx::der::Tag::context_primitive(0);
    bool innerSequence = true;
    bool withAlg = true;
    bool withContent = true;

    // Builds the message from the outside in: the outer type, [0], then version 0 and the
    // encrypted content info. The lengths are worked out afresh at each call, so changing a field
    // leaves the framing sound and a refusal points to that field.
    Bytes der() const {
        return build([&](Writer& w) {
            w.sequence([&](Writer& ci) {
                ci.oid(type);
                ci.explicit_tagged(0, [&](Writer& x) {
                    x.constructed(innerSequence ? kx::der::Tag::kSequence : kx::der::Tag::kSet,
                                  [&](Writer& ed) {
                                      ed.integer(unhex("00"));
                                      ed.sequence([&](Writer& eci) {
                                          eci.oid(eciType);
                                          if (withAlg) eci.raw(algId);
                                          if (withContent && contentTag == kx::der::Tag::context(0)) {
                                              eci.constructed(contentTag,
                                                              [&](Writer& c) { c.octet_string(ciphertext); });
                                          } else if (withContent) {
                                              eci.element(contentTag, ciphertext);
                                          }
                                      });
                                  });
                });
            });
        });
    }
};

// Runs read_encrypted_data and copies the plaintext out. A failed call must leave no partial
// plaintext behind, which is checked here for every caller. EXPECT is used because the fatal
// ASSERT macros need a function returning void.
uint32_t decrypt(const Bytes& der, Bytes& plain, const char* password = kPassword,
                 const kx::pbe::Options& options = {}) {
    kx::SecureBytes p;
    const uint32_t rc = kx::pkcs7::read_encrypted_data(der, password, p, options);
    if (rc != KX_OK) {
        EXPECT_TRUE(p.empty());
    }
    plain.assign(p.begin(), p.end());
    return rc;
}

// The certificate of the plaintext, or nothing when it does not open.
Bytes opened(const Bytes& der, const char* password, const kx::pbe::Options& options = {}) {
    Bytes plain;
    // A refusal and a plaintext without a certificate should look the same to callers, who compare
    // the result with the real certificate. bag_certificate therefore has to cope with garbage
    // from a wrong key.
    return decrypt(der, plain, password, options) == KX_OK ? bag_certificate(plain) : Bytes();
}

TEST(Pkcs7Content, DecryptsOpenSslPkcs12Contents) {
    // The args go to the OpenSSL export. -certpbe is the option that matters, since the
    // certificates are what OpenSSL puts in encryptedData; the private key is encrypted
    // separately. RC2 comes from OpenSSL's legacy provider, hence -legacy on both RC2 rows.
    const struct {
        const char* args;
        const char* what;
    } made[] = {
        {"", "default: PBES2, AES-256-CBC, HMAC-SHA256"},
        {"-certpbe AES-128-CBC", "PBES2, AES-128-CBC"},
        {"-certpbe DES-EDE3-CBC", "PBES2, 3DES"},
        {"-legacy", "pbeWithSHA1And40BitRC2-CBC"},
        {"-certpbe PBE-SHA1-3DES", "pbeWithSHA1And3-KeyTripleDES-CBC"},
        {"-certpbe PBE-SHA1-RC2-128 -legacy", "pbeWithSHA1And128BitRC2-CBC"},
        {"-iter 1", "one iteration"},
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.what);
        const Pfx p = kxt::p7::pfx(m.args, kPassword);
        Bytes plain;
        ASSERT_EQ(kxt::code_name(KX_OK), kxt::code_name(decrypt(p.encryptedData, plain)));
        EXPECT_EQ(hex(p.certificate), hex(bag_certificate(plain)));
        // A wrong key passes the padding check now and then, but never opens the bag.
        EXPECT_NE(hex(p.certificate), hex(opened(p.encryptedData, "kx-P12.Pass")));
    }
}

// OpenSSL derives the PKCS#12 schemes' keys for an empty password from the
// two zero bytes of the empty BMPString; the options pass through.
TEST(Pkcs7Content, PassesOptionsThrough) {
    using kx::pbe::EmptyPassword;
    // A PKCS#12 scheme is needed here, as the choice between terminator and no bytes concerns its
    // BMPString form of the password. PBES2 takes the password bytes as they are.
    const Pfx legacy = kxt::p7::pfx("-certpbe PBE-SHA1-3DES", "");
    const std::string cert = hex(legacy.certificate);
    EXPECT_EQ(cert, hex(opened(legacy.encryptedData, "")));
    EXPECT_EQ(cert, hex(opened(legacy.encryptedData, nullptr)));
    EXPECT_EQ(cert, hex(opened(legacy.encryptedData, "", {.empty = EmptyPassword::kTerminator})));
    // With no bytes at all the derived key differs. The comparison allows either outcome, a
    // refusal or a garbage plaintext.
    EXPECT_NE(cert, hex(opened(legacy.encryptedData, "", {.empty = EmptyPassword::kNoBytes})));

    Bytes plain;

    const Pfx iter = kxt::p7::pfx("-iter 100", kPassword);
    // The limit is inclusive: a file with 100 iterations is refused at 99 and opens at 100. The
    // refusal is KX_ERR_NOT_SUPPORTED, which tells a costly message from a malformed one.
    EXPECT_EQ(KX_ERR_NOT_SUPPORTED, decrypt(iter.encryptedData, plain, kPassword, {.maxIterations = 99}));
    EXPECT_EQ(KX_OK, decrypt(iter.encryptedData, plain, kPassword, {.maxIterations = 100}));
}

TEST(Pkcs7Content, RefusesEncryptedDataShapes) {
    const Pfx p = kxt::p7::pfx("-certpbe PBE-SHA1-3DES", kPassword);
    Encrypted sound;
    {
        // Take the algorithm and the ciphertext from the file.
        kx::pkcs7::ContentInfo ci;
        ASSERT_EQ(KX_OK, kx::pkcs7::read_content_info(p.encryptedData, ci));
        kx::der::Reader inner(ci.content), ed, eci;
        kx::der::Element alg, ct;
        // Steps down to the two elements wanted: into EncryptedData, past the version, into the
        // encrypted content info, past its type, then the algorithm and the ciphertext. The order
        // of the chain matters, as each read moves its reader on.
        ASSERT_TRUE(inner.sequence(ed) && ed.skip() && ed.sequence(eci) && eci.skip() && eci.next(alg) &&
                    eci.next(ct));
        // raw keeps the header and content drops it, matching how der() writes the two fields.
        // Swapping them would give a doubled or a missing header.
        sound.algId.assign(alg.raw.begin(), alg.raw.end());
        sound.ciphertext.assign(ct.content.begin(), ct.content.end());
    }
    Bytes plain;
    // The unchanged rebuild must open first; otherwise the refusals below could come from a bad
    // rebuild and not from the change under test.
    ASSERT_EQ(KX_OK, decrypt(sound.der(), plain));
    EXPECT_EQ(hex(p.certificate), hex(bag_certificate(plain)));
    {
        Encrypted asOctets = sound;  // the primitive element after the algorithm may carry any tag
        asOctets.contentTag = kx::der::Tag::kOctetString;
        EXPECT_EQ(KX_OK, decrypt(asOctets.der(), plain));
    }

    // Each row makes one change to the sound message. The padding row relies on CBC with 8 byte
    // blocks: size - 9 is the last byte of the block before the final one, so flipping its low bit
    // flips the same bit of the last plaintext byte. Padding 04 04 04 04 then ends in 05, which
    // would need five bytes of 05; a lone 01 becomes 00, also invalid. Empty ciphertext has its
    // own code, KX_ERR_INVALID_DATA, although zero is a whole number of blocks.
    const struct {
        void (*change)(Encrypted&);
        uint32_t rc;
        const char* what;
    } cases[] = {
        {[](Encrypted& e) { e.type = unhex("2A864886F70D010701"); }, KX_ERR_INVALID_DATA, "type data"},
        {[](Encrypted& e) { e.type = unhex("2A864886F70D010709"); }, KX_ERR_INVALID_DATA, "unknown type"},
        {[](Encrypted& e) { e.innerSequence = false; }, KX_ERR_INVALID_PARAMETER, "[0] holds a SET"},
        {[](Encrypted& e) { e.eciType = unhex("2A864886F70D010702"); }, KX_ERR_INVALID_DATA,
         "encrypted content of type signedData"},
        {[](Encrypted& e) { e.withAlg = false; }, KX_ERR_INVALID_DATA, "no algorithm"},
        {[](Encrypted& e) { e.withContent = false; }, KX_ERR_INVALID_DATA, "no encrypted content"},
        {[](Encrypted& e) { e.contentTag = kx::der::Tag::context(0); }, KX_ERR_INVALID_DATA,
         "constructed encrypted content"},
        {[](Encrypted& e) { e.ciphertext.clear(); }, KX_ERR_INVALID_DATA, "empty encrypted content"},
        {[](Encrypted& e) { e.ciphertext.pop_back(); }, KX_ERR_INVALID_LENGTH, "not whole blocks"},
        {[](Encrypted& e) { e.ciphertext[e.ciphertext.size() - 9] ^= 1; }, KX_ERR_INVALID_DATA,
         "padding byte changed"},
        {[](Encrypted& e) { e.algId = unhex("300B06092A864886F70D010701"); }, KX_ERR_NOT_SUPPORTED,
         "not a password-based scheme"},
    };
    for (const auto& c : cases) {
        // A fresh copy per row keeps the changes from adding up.
        Encrypted e = sound;
        c.change(e);
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(decrypt(e.der(), plain))) << c.what;
    }
}

}  // namespace
