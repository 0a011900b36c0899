// The CFCA envelope: the RSA form opened by libcrypto (PKCS#1 v1.5
// decryption of the session key, then 3DES-ECB) to exactly the
// RSAPrivateKey OpenSSL writes for the transported key; the SM2 form
// opened with KxSm2Dec; the parts split back out; refusals as tables.
#include <gtest/gtest.h>
#include <kxcommon.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>

#include "../der_build.h"
#include "p7_testing.h"
#include "pki/der/reader.h"
#include "pki/der/writer.h"
#include "testutil.h"

namespace {

using kx::der::Writer;
using kxt::Bytes;
using kxt::hex;
using kxt::unhex;
using kxt::p7::made;
using kxt::x509::Kind;

// The block that KxCfcaEnvelopData allocates is copied and freed inside made, so callers hold
// plain bytes. A refusal arrives as rc, and made has then already checked that the out pointer was
// reset to null.
kxt::p7::Made seal(const KX_ASYM_KEY& recipient, uint32_t symmId, const KX_ASYM_KEY& key) {
    return made(
        [&](uint8_t** out, uint32_t* len) { return KxCfcaEnvelopData(&recipient, symmId, &key, out, len); });
}

// The outputs of KxCfcaEnvelopDataDecode.
struct Split {
    // Starts as success, so it means nothing until split has stored the decoder's own code in it.
    uint32_t rc = 0;
    uint32_t asymAlg = 0, symmAlg = 0;
    // Tells a null key pointer from an empty key: an encryptedKey of "0400" gives true with no
    // bytes, while the SM2 form gives false.
    bool keyGiven = false;
    Bytes encryptedKey, encryptedPrivateKey;
};

Split split(const Bytes& env) {
    Split s;
    // Both pointers start at an address that is not null and is not read through, so the null
    // checks on failure pass only if the decoder resets them itself.
    uint8_t* key = reinterpret_cast<uint8_t*>(&s);
    uint8_t* priv = reinterpret_cast<uint8_t*>(&s);
    // The values 7 and 77 are marks. A failing decode must leave both lengths and asymAlg as they
    // were, which shows only if they start at something recognisable.
    uint32_t keyLen = 7, privLen = 7;
    s.asymAlg = s.symmAlg = 77;
    s.rc = KxCfcaEnvelopDataDecode(env.data(), static_cast<uint32_t>(env.size()), &s.asymAlg, &s.symmAlg,
                                   &key, &keyLen, &priv, &privLen);
    if (s.rc != KX_OK) {
        EXPECT_EQ(nullptr, key);
        EXPECT_EQ(nullptr, priv);
        EXPECT_EQ(7u, keyLen);
        EXPECT_EQ(7u, privLen);
        EXPECT_EQ(77u, s.asymAlg);
        return s;
    }
    // Noted before the blocks are freed, because an empty encryptedKey could not be told from a
    // missing one by its bytes alone.
    s.keyGiven = key != nullptr;
    if (key != nullptr) s.encryptedKey.assign(key, key + keyLen);
    // A null key is accepted only with a length of 0, which is what the SM2 form hands out.
    EXPECT_TRUE(key != nullptr || keyLen == 0);
    s.encryptedPrivateKey.assign(priv, priv + privLen);
    // KxMemFree takes the address of a void pointer, so each block goes through this variable. By
    // now both blocks have been copied into s. In the SM2 form the first call gets the address of
    // a null pointer.
    void* block = key;
    KxMemFree(&block);
    block = priv;
    KxMemFree(&block);
    return s;
}

// libcrypto's RSA PKCS#1 v1.5 decryption.
Bytes rsa_decrypt(EVP_PKEY* pkey, const Bytes& in) {
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(pkey, nullptr));
    EXPECT_EQ(1, EVP_PKEY_decrypt_init(ctx.get()));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING));
    size_t len = 0;
    // With a null output, libcrypto reports only an upper bound, the modulus size. The second call
    // stores the true length. For a 2048-bit key and a 3DES session key, len goes from 256 to 24,
    // and the resize drops the rest.
    EXPECT_EQ(1, EVP_PKEY_decrypt(ctx.get(), nullptr, &len, in.data(), in.size()));
    Bytes out(len);
    EXPECT_EQ(1, EVP_PKEY_decrypt(ctx.get(), out.data(), &len, in.data(), in.size()));
    out.resize(len);
    return out;
}

// libcrypto's 3DES-ECB decryption with PKCS#5 padding.
Bytes des3_ecb_decrypt(const Bytes& key, const Bytes& in) {
    kx::ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    // ECB has no IV, hence the last null. The cipher reads 24 bytes at key.data(), so a caller
    // must have checked the key's length first.
    EXPECT_EQ(1, EVP_DecryptInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, key.data(), nullptr));
    // One spare block of 8 bytes, the most that EVP_DecryptUpdate may need beyond its input
    // length.
    Bytes out(in.size() + 8);
    int n = 0, last = 0;
    EXPECT_EQ(1, EVP_DecryptUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())));
    // The last block is held back until this call, which checks and strips its padding. It must
    // write behind the n bytes already there, and n + last is the length of the plaintext.
    EXPECT_EQ(1, EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &last));
    out.resize(static_cast<size_t>(n + last));
    return out;
}

// OpenSSL's RSAPrivateKey DER of a key.
Bytes rsa_private_der(EVP_PKEY* pkey) {
    // A null pointer makes i2d_PrivateKey allocate the buffer itself, so this function has to free
    // it.
    unsigned char* der = nullptr;
    const int len = i2d_PrivateKey(pkey, &der);
    EXPECT_GT(len, 0);
    Bytes out(der, der + len);
    // Wipes the private key before releasing it. The copy in out stays with the caller.
    OPENSSL_clear_free(der, static_cast<size_t>(len));
    return out;
}

TEST(CfcaEnvelope, RsaFormOpensWithLibcrypto) {
    // The CA's key receives and the leaf's key is carried, so the two roles hold different keys
    // and mixing them up would show.
    const kx::ossl::Pkey recipientKey = kxt::p7::ca_pkey(Kind::Rsa);      // RSA-2048
    const kx::ossl::Pkey transportedKey = kxt::p7::leaf_pkey(Kind::Rsa);  // RSA-2048
    const KX_ASYM_KEY recipient = kxt::x509::key_of(recipientKey.get());
    const KX_ASYM_KEY transported = kxt::x509::key_of(transportedKey.get());
    const Bytes expected = rsa_private_der(transportedKey.get());

    const kxt::p7::Made env = seal(recipient, KX_SYMM_3DES_3KEY, transported);
    ASSERT_EQ(KX_OK, env.rc);
    const Split s = split(env.der);
    ASSERT_EQ(KX_OK, s.rc);
    EXPECT_EQ(uint32_t{KX_ASYM_RSA}, s.asymAlg);
    EXPECT_EQ(KX_CFCA_SYMM_3DES, s.symmAlg);
    // An RSA ciphertext fills the modulus whatever was encrypted: 256 bytes here for a session key
    // of 24.
    EXPECT_EQ(recipient.keyLen, s.encryptedKey.size()) << "as long as the modulus";

    const Bytes session = rsa_decrypt(recipientKey.get(), s.encryptedKey);
    // Has to stop the test, since des3_ecb_decrypt reads 24 bytes from session without checking.
    ASSERT_EQ(24u, session.size());
    EXPECT_EQ(hex(expected), hex(des3_ecb_decrypt(session, s.encryptedPrivateKey)));
    // PKCS#5 adds 1 to 8 bytes, so the ciphertext is a multiple of 8 and strictly longer than the
    // key. A key of 1190 bytes would give 1192, and one of 1192 would give 1200.
    EXPECT_EQ(0u, s.encryptedPrivateKey.size() % 8);
    EXPECT_GT(s.encryptedPrivateKey.size(), expected.size()) << "a whole block of padding at most";

    // The five elements, in order, and a fresh session key each time.
    kx::der::Reader in(env.der), seq;
    kx::der::Bytes version, asym, symm, ek, epk;
    // Each call consumes one element, so the order of the operands is the order required in the
    // message. The closing seq.end() rules out a sixth element, and in.end() rules out bytes after
    // the envelope.
    ASSERT_TRUE(in.sequence(seq) && in.end() && seq.integer(version) && seq.oid(asym) && seq.oid(symm) &&
                seq.octet_string(ek) && seq.octet_string(epk) && seq.end());
    EXPECT_EQ("01", hex(version));
    EXPECT_EQ("2A864886F70D010101", hex(asym));
    EXPECT_EQ("2B06010401A6410107", hex(symm));
    const Split again = split(seal(recipient, KX_SYMM_3DES_3KEY, transported).der);
    // PKCS#1 v1.5 padding is random, so the encrypted keys would differ even for a repeated
    // session key. Only the next check, on the decrypted keys, proves that the session key itself
    // is fresh.
    EXPECT_NE(hex(s.encryptedKey), hex(again.encryptedKey));
    EXPECT_NE(hex(rsa_decrypt(recipientKey.get(), again.encryptedKey)), hex(session));
}

// Recipients of 1024 and 2048 bits opened with the library's own RSA,
// padding and cipher functions, to the transported key's RSAPrivateKey.
TEST(CfcaEnvelope, RsaRecipientSizes) {
    // keyLen counts bytes of the modulus: 128 is 1024 bits and 256 is 2048.
    for (const uint32_t keyLen : {128u, 256u}) {
        KX_ASYM_KEY recipient{};
        // KxAsymGenKeyPair takes the type and size from the record, so both are set before the
        // call.
        recipient.type = KX_ASYM_RSA;
        recipient.keyLen = keyLen;
        ASSERT_EQ(KX_OK, KxAsymGenKeyPair(&recipient));
        const KX_ASYM_KEY transported = kxt::x509::generated(Kind::Rsa);
        const Split s = split(seal(recipient, KX_SYMM_3DES_3KEY, transported).der);
        ASSERT_EQ(KX_OK, s.rc);
        ASSERT_EQ(keyLen, s.encryptedKey.size());
        uint8_t block[256];
        uint32_t len = sizeof block;
        // The result is the whole padded block, not the session key; the padding is removed in a
        // step of its own below.
        ASSERT_EQ(KX_OK, KxAsymDec(&recipient, s.encryptedKey.data(), keyLen, block, &len));
        uint8_t session[256];
        uint32_t sessionLen = 0;
        // A type 2 block is 00 02, nonzero random bytes, 00 and then the data. With a 128-byte
        // modulus and 24 bytes of key, 101 random bytes are stripped.
        ASSERT_EQ(KX_OK, KxPaddingRemove(block, keyLen, KX_PAD_PKCS1_TYPE2, keyLen, session, &sessionLen));
        ASSERT_EQ(24u, sessionLen);
        Bytes plain(s.encryptedPrivateKey.size());
        len = static_cast<uint32_t>(plain.size());
        ASSERT_EQ(KX_OK, KxSymmDecEcb(KX_SYMM_3DES_3KEY, session, s.encryptedPrivateKey.data(), len,
                                      plain.data(), &len));
        uint32_t derLen = 0;
        // Strips the padding in place: plain is both input and output, and derLen receives the
        // length without the 1 to 8 padding bytes.
        ASSERT_EQ(KX_OK, KxPaddingRemove(plain.data(), len, KX_PAD_PKCS5, 8, plain.data(), &derLen));
        plain.resize(derLen);
        // The expected side is encoded afresh from the original record, so the comparison covers
        // every byte of the carried key.
        EXPECT_EQ(hex(kxt::produce(
                      [&](uint8_t* out, uint32_t* n) { return KxDerEncodePriKey(&transported, out, n); })),
                  hex(plain));
    }
}

TEST(CfcaEnvelope, Sm2FormOpensWithSm2Dec) {
    const KX_ASYM_KEY recipient = kxt::x509::generated(Kind::Sm2);
    const KX_ASYM_KEY transported = kxt::x509::generated(Kind::Sm2);
    // An SM2 recipient needs no symmetric cipher, so a supported id, an unsuitable one and 0 must
    // all give the same form.
    for (const uint32_t symmId : {KX_SYMM_3DES_3KEY, KX_SYMM_AES128, 0u}) {  // ignored
        const kxt::p7::Made env = seal(recipient, symmId, transported);
        ASSERT_EQ(KX_OK, env.rc);
        // The plaintext is x, y and d, 96 bytes. SM2 adds C1 of 64 bytes and C3 of 32, which makes
        // 192, and the DER header takes 3 more.
        ASSERT_EQ(195u, env.der.size());
        // A length above 127 needs the long form: 81 says that one length byte follows, and C0 is
        // 192.
        EXPECT_EQ("0481C0", hex(Bytes(env.der.begin(), env.der.begin() + 3))) << "OCTET STRING of 192 bytes";
        const Split s = split(env.der);
        ASSERT_EQ(KX_OK, s.rc);
        EXPECT_EQ(uint32_t{KX_ASYM_SM2}, s.asymAlg);
        EXPECT_EQ(KX_CFCA_SYMM_NONE, s.symmAlg);
        // Nothing but the SM2 ciphertext is in this form, so the decoder must hand out a null key,
        // not an empty block.
        EXPECT_FALSE(s.keyGiven);
        ASSERT_EQ(192u, s.encryptedPrivateKey.size());
        uint8_t plain[96];
        // Goes in as the buffer's capacity and comes back as the length written. The second
        // decryption below reuses it at 96, which is still the full size of plain.
        uint32_t len = sizeof plain;
        ASSERT_EQ(KX_OK, KxSm2Dec(recipient.sm2.d, s.encryptedPrivateKey.data(), 192, plain, &len));
        ASSERT_EQ(96u, len);
        // Fixes the order inside the plaintext: the public point first, then the private scalar,
        // each at its full 32 bytes.
        EXPECT_EQ(hex(transported.sm2.x, 32) + hex(transported.sm2.y, 32) + hex(transported.sm2.d, 32),
                  hex(plain, 96));
        // The layout is C1 || C3 || C2.
        EXPECT_EQ(KX_OK, KxSm2DecWithMode(recipient.sm2.d, s.encryptedPrivateKey.data(), 192, plain, &len,
                                          KX_SM2_C1C3C2));
    }
}

TEST(CfcaEnvelope, SealRefusals) {
    const KX_ASYM_KEY rsa = kxt::x509::generated(Kind::Rsa);
    const KX_ASYM_KEY sm2 = kxt::x509::generated(Kind::Sm2);
    const KX_ASYM_KEY p256 = kxt::x509::generated(Kind::P256);
    // Each broken record is a copy of a good one with a single field changed, so a refusal can be
    // traced to that field.
    KX_ASYM_KEY rsaOddSize = rsa;
    // Only the stated size changes, to 192 bytes or 1536 bits; the modulus data stays that of the
    // generated key.
    rsaOddSize.keyLen = 192;
    KX_ASYM_KEY sm2Short = sm2;
    sm2Short.keyLen = 24;
    KX_ASYM_KEY sm2OffCurve = sm2;
    // Flipping one bit of y leaves a point of the right size that no longer satisfies the curve
    // equation, so a length check alone cannot catch it.
    sm2OffCurve.sm2.y[31] ^= 1;
    KX_ASYM_KEY rsaBadExponent = rsa;
    rsaBadExponent.rsa.eLen = 0;
    // The rows refer to the key records above without copying them, so those locals must outlive
    // the table.
    const struct {
        const KX_ASYM_KEY& recipient;
        uint32_t symmId;
        const KX_ASYM_KEY& key;
        uint32_t rc;
        const char* what;
    } cases[] = {
        {rsa, KX_SYMM_AES128, rsa, KX_ERR_INVALID_DATA, "RSA recipient, AES-128"},
        {rsa, KX_SYMM_3DES_2KEY, rsa, KX_ERR_INVALID_DATA, "RSA recipient, two-key 3DES"},
        {rsa, KX_SYMM_3DES_3KEY, sm2, KX_ERR_INVALID_DATA, "RSA recipient, SM2 key"},
        {rsaOddSize, KX_SYMM_3DES_3KEY, rsa, KX_ERR_INVALID_PARAMETER, "a 1536-bit recipient"},
        {rsaBadExponent, KX_SYMM_3DES_3KEY, rsa, KX_ERR_INVALID_PARAMETER, "recipient without exponent"},
        {sm2, KX_SYMM_3DES_3KEY, rsa, KX_ERR_INVALID_PARAMETER, "SM2 recipient, RSA key"},
        {sm2, 0, sm2Short, KX_ERR_INVALID_PARAMETER, "SM2 key of 24 bytes"},
        {sm2Short, 0, sm2, KX_ERR_INVALID_PARAMETER, "SM2 recipient of 24 bytes"},
        {sm2OffCurve, 0, sm2, KX_ERR_INVALID_DATA, "SM2 recipient off the curve"},
        {p256, KX_SYMM_3DES_3KEY, rsa, KX_ERR_INVALID_PARAMETER, "a P-256 recipient"},
    };
    // Comparing names instead of numbers makes a failure readable. Going through seal also checks,
    // for each refusal, that no block was handed out.
    for (const auto& c : cases)
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(seal(c.recipient, c.symmId, c.key).rc)) << c.what;
    // An address that is not null and is not read, so that the null found after the first refusal
    // must have been written by the call. The calls then fault one pointer argument each.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t len = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCfcaEnvelopData(nullptr, KX_SYMM_3DES_3KEY, &rsa, &out, &len));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCfcaEnvelopData(&rsa, KX_SYMM_3DES_3KEY, nullptr, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCfcaEnvelopData(&rsa, KX_SYMM_3DES_3KEY, &rsa, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCfcaEnvelopData(&rsa, KX_SYMM_3DES_3KEY, &rsa, &out, nullptr));
}

// An RSA-form envelope of the elements given.
Bytes envelope(uint16_t rootTag, const std::string& elements) {
    // The elements go under the root as they are, with only the outer tag and length computed.
    // That lets the table leave out, swap or mistype an element and still have a well-formed outer
    // header.
    const Bytes content = unhex(elements);
    return kxt::build([&](Writer& w) { w.constructed(rootTag, [&](Writer& x) { x.raw(content); }); });
}

TEST(CfcaEnvelope, Split) {
    // Each string is one complete DER element in hex, with tag, length and content: ek is an OCTET
    // STRING of 3 bytes, AA BB CC. Rows are built by joining them.
    const std::string version = "020101", rsa = "06092A864886F70D010101", ec = "06072A8648CE3D0201",
                      sm2 = "06082A811CCF5501822D", des3 = "06092B06010401A6410107",
                      sm4 = "06092A811CCF5501822D03", sha1 = "06052B0E03021A", ek = "0403AABBCC",
                      epk = "0402DDEE";
    // In rows that fail, asym and symm are just filler, because the loop leaves before comparing
    // them.
    const struct {
        Bytes der;
        uint32_t rc, asym, symm;
        const char* what;
    } cases[] = {
        {envelope(0x30, version + rsa + des3 + ek + epk), KX_OK, 1, 4, "RSA, 3DES"},
        {envelope(0x30, version + sm2 + sm4 + ek + epk), KX_OK, 2, 1024, "SM2, SM4"},
        {envelope(0x30, version + ec + des3 + ek + epk), KX_OK, 2, 4, "id-ecPublicKey reads as SM2"},
        {envelope(0x31, "0500" + rsa + des3 + ek + epk + "0500"), KX_OK, 1, 4,
         "any constructed root, any first element, more after"},
        {envelope(0x30, version + rsa + des3 + "0400" + epk), KX_OK, 1, 4, "an empty encryptedKey"},
        {envelope(0x30, version + sha1 + des3 + ek + epk), KX_ERR_INVALID_DATA, 0, 0,
         "a digest for asymmetric"},
        {envelope(0x30, version + "06032A0304" + des3 + ek + epk), KX_ERR_INVALID_DATA, 0, 0,
         "unknown asymmetric"},
        {envelope(0x30, version + rsa + rsa + ek + epk), KX_ERR_INVALID_DATA, 0, 0, "RSA for symmetric"},
        {envelope(0x30, version + rsa + "060960864801650304012A" + ek + epk), KX_ERR_INVALID_DATA, 0, 0,
         "AES-256-CBC for symmetric"},
        {envelope(0x30, version + rsa + des3 + ek), KX_ERR_INVALID_PARAMETER, 0, 0, "no encryptedPrivateKey"},
        {envelope(0x30, version + rsa + des3), KX_ERR_INVALID_PARAMETER, 0, 0, "no encryptedKey"},
        {envelope(0x30, version + rsa + des3 + "0203AABBCC" + epk), KX_ERR_INVALID_PARAMETER, 0, 0,
         "an INTEGER for encryptedKey"},
        {envelope(0x30, version + "0500" + des3 + ek + epk), KX_ERR_INVALID_PARAMETER, 0, 0,
         "NULL for an OID"},
        {envelope(0x30, ""), KX_ERR_INVALID_PARAMETER, 0, 0, "empty"},
        {unhex("0403010203"), KX_OK, 2, 0, "SM2 form"},
        {unhex("8003010203"), KX_OK, 2, 0, "any primitive root"},
        {unhex("0400"), KX_OK, 2, 0, "an empty SM2 form"},
        {unhex("0403010203 00"), KX_ERR_INVALID_DATA, 0, 0, "a trailing byte"},
        {unhex("04040102 03"), KX_ERR_INVALID_DATA, 0, 0, "cut short"},
        {unhex("3084000000050403010203"), KX_ERR_INVALID_DATA, 0, 0, "length form 84"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Split s = split(c.der);
        ASSERT_EQ(kxt::code_name(c.rc), kxt::code_name(s.rc));
        // On failure split has already checked that the pointers were nulled and the lengths left
        // alone.
        if (c.rc != KX_OK) continue;
        EXPECT_EQ(c.asym, s.asymAlg);
        EXPECT_EQ(c.symm, s.symmAlg);
        // A symm of 0 marks the SM2 form, the one in which no encrypted session key exists. The
        // row with an empty encryptedKey still has to give a pointer.
        EXPECT_EQ(c.symm != 0, s.keyGiven);
        if (c.symm != 0) {
            EXPECT_EQ("DDEE", hex(s.encryptedPrivateKey));
        } else {
            // In the SM2 form the output is the root's content. Skipping two bytes works because
            // these rows all use a one-byte length: 0403010203 yields 010203.
            EXPECT_EQ(hex(c.der.data() + 2, c.der.size() - 2), hex(s.encryptedPrivateKey));
        }
    }
    // From here each call has one bad argument, a null pointer or a zero length, and the rest
    // valid, so the refusal can come only from that argument.
    uint32_t a = 0, sy = 0, kl = 0, pl = 0;
    uint8_t *k = nullptr, *p = nullptr;
    const Bytes der = unhex("0403010203");
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCfcaEnvelopDataDecode(nullptr, 5, &a, &sy, &k, &kl, &p, &pl));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCfcaEnvelopDataDecode(der.data(), 0, &a, &sy, &k, &kl, &p, &pl));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxCfcaEnvelopDataDecode(der.data(), 5, nullptr, &sy, &k, &kl, &p, &pl));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxCfcaEnvelopDataDecode(der.data(), 5, &a, &sy, nullptr, &kl, &p, &pl));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxCfcaEnvelopDataDecode(der.data(), 5, &a, &sy, &k, &kl, &p, nullptr));
}

}  // namespace
