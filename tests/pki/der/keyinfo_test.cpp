// The exported key containers: PKCS#8 (plain and password-protected), SEC 1
// ECPrivateKey and SubjectPublicKeyInfo, against the files `openssl` writes
// for the same keys and read back by libcrypto; records the encoders refuse
// and inputs the decoders refuse.
#include <gtest/gtest.h>
#include <kxcommon/der.h>
#include <kxcommon/ecc.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "../der_build.h"
#include "../openssl_peer.h"
#include "asym/ecc/curves.h"
#include "internal/ossl.h"
#include "pki/pbe/pbe.h"
#include "testutil.h"

namespace {

using kxt::Bytes;
using kxt::code_name;
using kxt::expect_same_key;
using kxt::hex;
using kxt::unhex;

// The same text goes to the openssl command line and to the decoders. It contains spaces, so the
// shell command has to quote it.
constexpr const char* kPassword = "Kx pass 1";

struct KeyCase {
    const char* name;
    const char* genpkey;
    uint32_t type;
};
// The tests pick entries by index: 0 is the RSA key, 1 is P-256, 4 is secp256k1 and 5 is SM2. Add
// new keys at the end, or adjust those uses.
constexpr KeyCase kKeys[] = {
    {"rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", KX_ASYM_RSA},
    {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:prime256v1", KX_ECC_CURVE_P256},
    {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:secp521r1", KX_ECC_CURVE_P521},
    {"secp224k1", "-algorithm EC -pkeyopt ec_paramgen_curve:secp224k1", KX_ECC_CURVE_SECP224K1},
    {"secp256k1", "-algorithm EC -pkeyopt ec_paramgen_curve:secp256k1", KX_ECC_CURVE_SECP256K1},
    {"sm2", "-algorithm EC -pkeyopt ec_paramgen_curve:SM2", KX_ASYM_SM2},
};

bool is_rsa(const KeyCase& c) { return c.type == KX_ASYM_RSA; }

// Per key: name.pem, and the DER files name.p8 (plain PKCS#8), name.pbes2
// (PBKDF2-HMAC-SHA256 with AES-256-CBC), name.3des (PBE-SHA1-3DES),
// name.spki and, for curve keys, name.sec1.
class Files {
public:
    Files() : dir_("kx_keyinfo") {
        // Single quotes keep the password together as one shell argument despite its spaces.
        const std::string pass = std::string(" -passout 'pass:") + kPassword + "'";
        for (const KeyCase& c : kKeys) {
            const std::string n = c.name;
            const std::string topk8 = "openssl pkcs8 -topk8 -in " + n + ".pem -outform DER";
            // The PEM file must come first, since the other commands read it. The && chain and the
            // leading ok_ stop all further commands after the first failure, so one broken step
            // does not produce a string of misleading ones.
            ok_ = ok_ && run("openssl genpkey " + std::string(c.genpkey) + " -out " + n + ".pem") &&
                  run(topk8 + " -nocrypt -out " + n + ".p8") &&
                  run(topk8 + " -v2 aes-256-cbc -v2prf hmacWithSHA256" + pass + " -out " + n + ".pbes2") &&
                  run(topk8 + " -v1 PBE-SHA1-3DES" + pass + " -out " + n + ".3des") &&
                  run("openssl pkey -in " + n + ".pem -pubout -outform DER -out " + n + ".spki") &&
                  (is_rsa(c) || run("openssl ec -in " + n + ".pem -outform DER -out " + n + ".sec1"));
        }
    }
    bool ok() const { return ok_; }
    Bytes read(const KeyCase& c, const char* ext) const { return dir_.read(std::string(c.name) + "." + ext); }
    // The record the tests compare against, built from the PEM file under the type listed in the
    // table.
    KX_ASYM_KEY reference(const KeyCase& c) const {
        return kxt::reference_key(dir_.path(std::string(c.name) + ".pem"), c.type);
    }
    std::string pem(const KeyCase& c) const { return dir_.path(std::string(c.name) + ".pem"); }

private:
    // The failing command is reported here, while the result travels on through ok_, so a later
    // test can stop at once instead of comparing empty files.
    bool run(const std::string& cmd) {
        const bool done = dir_.run(cmd);
        EXPECT_TRUE(done) << cmd;
        return done;
    }
    kxt::OpensslDir dir_;
    bool ok_ = true;
};

const Files& files() {
    // The keys are generated once, on first use, and shared by the tests, which only read them.
    // Since the generation may have failed, each test asserts ok() before using a file.
    static const Files f;
    return f;
}

using Encoder = uint32_t (*)(const KX_ASYM_KEY*, uint8_t*, uint32_t*);
using Decoder = uint32_t (*)(const uint8_t*, uint32_t, KX_ASYM_KEY*);

uint32_t decode_plain_pkcs8(const uint8_t* d, uint32_t n, KX_ASYM_KEY* k) {
    // The null password gives KxDerDecodePkcs8 the shape of Decoder, so it can stand in the same
    // table as the other decoders.
    return KxDerDecodePkcs8(d, n, nullptr, k);
}

// The encoding by the length query; rc gets the code.
Bytes encode(Encoder f, const KX_ASYM_KEY& key, uint32_t& rc) {
    uint32_t len = 0;
    // The first call only asks for the size and the second fills the buffer. Whichever fails
    // leaves its code in rc, and the empty result then means no encoding.
    if ((rc = f(&key, nullptr, &len)) != KX_OK) return {};
    Bytes out(len);
    if ((rc = f(&key, out.data(), &len)) != KX_OK) return {};
    // The size announced by the query must be exactly the size written, or callers would keep
    // stray bytes at the end.
    EXPECT_EQ(out.size(), len);
    return out;
}
Bytes encode(Encoder f, const KX_ASYM_KEY& key) {
    uint32_t rc = 0;
    // This overload is for records that must encode; the result is compared by name so that a
    // failure prints a readable code.
    Bytes out = encode(f, key, rc);
    EXPECT_EQ(code_name(KX_OK), code_name(rc));
    return out;
}

// The public half of a record: what an SPKI carries.
KX_ASYM_KEY public_half(const KX_ASYM_KEY& k) {
    // Starting from zero leaves the private fields clear, which is how a record decoded from an
    // SPKI should look.
    KX_ASYM_KEY p{};
    p.type = k.type;
    p.keyLen = k.keyLen;
    // The key kind decides which member of the record holds the public values. Whole slots are
    // copied, not just keyLen bytes, so the unused tails match too.
    if (k.type == KX_ASYM_RSA) {
        std::memcpy(p.rsa.n, k.rsa.n, sizeof p.rsa.n);
        std::memcpy(p.rsa.e, k.rsa.e, sizeof p.rsa.e);
        p.rsa.eLen = k.rsa.eLen;
    } else if (k.type == KX_ASYM_SM2) {
        std::memcpy(p.sm2.x, k.sm2.x, sizeof p.sm2.x);
        std::memcpy(p.sm2.y, k.sm2.y, sizeof p.sm2.y);
    } else {
        std::memcpy(p.ecc.x, k.ecc.x, sizeof p.ecc.x);
        std::memcpy(p.ecc.y, k.ecc.y, sizeof p.ecc.y);
    }
    return p;
}

TEST(KeyInfo, EncodersWriteWhatOpensslWritesAndReads) {
    ASSERT_TRUE(files().ok());
    for (const KeyCase& c : kKeys) {
        SCOPED_TRACE(c.name);
        const KX_ASYM_KEY key = files().reference(c);
        const kx::ossl::Pkey want = kxt::pem_private_key(files().pem(c));
        ASSERT_TRUE(want);

        const Bytes p8 = encode(KxDerEncodePkcs8, key);
        EXPECT_EQ(hex(files().read(c, "p8")), hex(p8));
        // The d2i functions advance this pointer, so it is set again before each structure is
        // parsed.
        const uint8_t* p = p8.data();
        kx::ossl::Pkey got(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(p8.size())));
        ASSERT_TRUE(got) << "d2i_AutoPrivateKey";
        // EVP_PKEY_eq compares parameters and public values only. The private part is covered by
        // the byte comparison with the openssl file above.
        EXPECT_EQ(1, EVP_PKEY_eq(want.get(), got.get()));

        // The full private record goes in: the encoder has to pick out the public half itself.
        const Bytes spki = encode(KxDerEncodeSpki, key);
        EXPECT_EQ(hex(files().read(c, "spki")), hex(spki));
        p = spki.data();
        kx::ossl::Pkey pub(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
        ASSERT_TRUE(pub) << "d2i_PUBKEY";
        EXPECT_EQ(1, EVP_PKEY_eq(want.get(), pub.get()));

        // ECPrivateKey exists for curve keys only, so RSA is done here.
        if (is_rsa(c)) continue;
        const Bytes sec1 = encode(KxDerEncodeEcPriKey, key);
        EXPECT_EQ(hex(files().read(c, "sec1")), hex(sec1));
        p = sec1.data();
        kx::ossl::Pkey ec(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(sec1.size())));
        ASSERT_TRUE(ec) << "d2i_PrivateKey of the ECPrivateKey";
        EXPECT_EQ(1, EVP_PKEY_eq(want.get(), ec.get()));

        // The point written is d G: a record holding d alone gives the same bytes.
        KX_ASYM_KEY dOnly = key;
        // SM2 keeps its coordinates in a different member from the other curves, so the right one
        // has to be chosen before it is blanked.
        const bool sm2 = c.type == KX_ASYM_SM2;
        std::memset(sm2 ? dOnly.sm2.x : dOnly.ecc.x, 0, sm2 ? sizeof dOnly.sm2.x : sizeof dOnly.ecc.x);
        std::memset(sm2 ? dOnly.sm2.y : dOnly.ecc.y, 0, sm2 ? sizeof dOnly.sm2.y : sizeof dOnly.ecc.y);
        // With x and y zeroed, identical output is possible only if the encoder computes the point
        // from d rather than copying the coordinates in the record.
        EXPECT_EQ(hex(sec1), hex(encode(KxDerEncodeEcPriKey, dOnly)));
        EXPECT_EQ(hex(p8), hex(encode(KxDerEncodePkcs8, dOnly)));
    }
}

TEST(KeyInfo, DecodersReadOpensslFiles) {
    ASSERT_TRUE(files().ok());
    struct Form {
        const char* ext;
        const char* password;
        bool curveOnly;
    };
    // The plain p8 file appears twice, once with a password: a password that is not needed must be
    // ignored, so callers can pass one without knowing whether the file is encrypted.
    const Form privateForms[] = {
        {"p8", nullptr, false},     {"p8", kPassword, false}, {"pbes2", kPassword, false},
        {"3des", kPassword, false}, {"sec1", nullptr, true},
    };
    for (const KeyCase& c : kKeys) {
        const KX_ASYM_KEY want = files().reference(c);
        for (const Form& f : privateForms) {
            if (f.curveOnly && is_rsa(c)) continue;
            const std::string what =
                std::string(c.name) + "." + f.ext + (f.password ? " with a password" : "");
            const Bytes der = files().read(c, f.ext);
            KX_ASYM_KEY key;
            // The pattern makes sure that a field the decoder leaves alone does not pass for a
            // zero it wrote.
            std::memset(&key, 0xA5, sizeof key);
            const uint32_t rc =
                f.curveOnly
                    ? KxDerDecodeEcPriKey(der.data(), static_cast<uint32_t>(der.size()), &key)
                    : KxDerDecodePkcs8(der.data(), static_cast<uint32_t>(der.size()), f.password, &key);
            ASSERT_EQ(code_name(KX_OK), code_name(rc)) << what;
            expect_same_key(want, key, what);
        }
        const Bytes spki = files().read(c, "spki");
        KX_ASYM_KEY key;
        std::memset(&key, 0xA5, sizeof key);
        ASSERT_EQ(KX_OK, KxDerDecodeSpki(spki.data(), static_cast<uint32_t>(spki.size()), &key)) << c.name;
        // An SPKI has no private values, so the reference is cut down to its public half before
        // comparing.
        expect_same_key(public_half(want), key, std::string(c.name) + ".spki");
    }
}

TEST(KeyInfo, EncryptedPkcs8Passwords) {
    ASSERT_TRUE(files().ok());
    const KeyCase& c = kKeys[1];
    for (const char* ext : {"pbes2", "3des"}) {
        const Bytes der = files().read(c, ext);
        const auto len = static_cast<uint32_t>(der.size());
        struct Case {
            const char* password;
            uint32_t rc;
        };
        // Null means that no password was given, which an encrypted container cannot do without,
        // so it is a parameter error. The empty string is a real password that happens to be wrong
        // here, and it fails as data like any other wrong one.
        for (const Case& t : {Case{nullptr, KX_ERR_INVALID_PARAMETER}, Case{"", KX_ERR_INVALID_DATA},
                              Case{"Kx pass 2", KX_ERR_INVALID_DATA}}) {
            KX_ASYM_KEY key;
            std::memset(&key, 0xA5, sizeof key);
            EXPECT_EQ(code_name(t.rc), code_name(KxDerDecodePkcs8(der.data(), len, t.password, &key)))
                << ext << " password " << (t.password ? t.password : "(null)");
            // The OR is zero only if both fields are zero, so one check covers the type and the
            // length.
            EXPECT_EQ(0u, key.type | key.keyLen) << ext << ": the record is left cleared";
        }
        // The ciphertext one byte short of whole blocks, wrapped again.
        kx::der::Reader in(der), info;
        kx::der::Element alg;
        kx::der::Bytes sealed;
        // An EncryptedPrivateKeyInfo is a SEQUENCE of an AlgorithmIdentifier and an OCTET STRING
        // with the ciphertext. The first is kept as raw bytes so it can be written back unchanged.
        ASSERT_TRUE(in.sequence(info) && info.read(kx::der::Tag::kSequence, alg) &&
                    info.octet_string(sealed));
        const Bytes cut = kxt::build([&](kx::der::Writer& w) {
            // Writing the structure afresh gives correct DER lengths around the shortened
            // ciphertext. The parse therefore succeeds, and the refusal has to come from CBC
            // needing whole blocks: 16 bytes for AES, 8 for 3DES.
            w.sequence([&](kx::der::Writer& s) {
                s.raw(alg.raw);
                s.octet_string(sealed.first(sealed.size() - 1));
            });
        });
        KX_ASYM_KEY key;
        EXPECT_EQ(code_name(KX_ERR_INVALID_DATA),
                  code_name(KxDerDecodePkcs8(cut.data(), static_cast<uint32_t>(cut.size()), kPassword, &key)))
            << ext << " cut to no whole blocks";
    }
}

// The key in an EncryptedPrivateKeyInfo as OpenSSL decrypts it; null when it cannot.
kx::ossl::Pkey openssl_decrypt(const Bytes& der, const char* password) {
    const uint8_t* p = der.data();
    X509_SIG* sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(der.size()));
    if (sig == nullptr) return kx::ossl::Pkey(nullptr);
    // The length is passed explicitly, so an empty password reaches OpenSSL as zero bytes and not
    // as a missing one.
    PKCS8_PRIV_KEY_INFO* info = PKCS8_decrypt(sig, password, static_cast<int>(std::strlen(password)));
    X509_SIG_free(sig);
    // A wrong password ends here: PKCS8_decrypt returns null when the decrypted bytes are no valid
    // key structure.
    if (info == nullptr) return kx::ossl::Pkey(nullptr);
    kx::ossl::Pkey key(EVP_PKCS82PKEY(info));
    // EVP_PKCS82PKEY builds a separate key, so the parsed structure is still owned here and is
    // freed on its own.
    PKCS8_PRIV_KEY_INFO_free(info);
    return key;
}

Bytes encrypt(const KX_ASYM_KEY& key, const char* password, uint32_t iterations) {
    uint32_t len = 0;
    EXPECT_EQ(KX_OK, KxDerEncryptPkcs8(&key, password, iterations, nullptr, &len));
    Bytes out(len);
    EXPECT_EQ(KX_OK, KxDerEncryptPkcs8(&key, password, iterations, out.data(), &len));
    // Salt and IV are new on each encryption but have fixed lengths, so the size from the query
    // still holds for the call that writes.
    EXPECT_EQ(out.size(), len);
    return out;
}

TEST(KeyInfo, EncryptedPkcs8ReadByOpensslAndBack) {
    ASSERT_TRUE(files().ok());
    for (const KeyCase& c : kKeys) {
        SCOPED_TRACE(c.name);
        const KX_ASYM_KEY key = files().reference(c);
        const Bytes der = encrypt(key, kPassword, 1000);
        const kx::ossl::Pkey got = openssl_decrypt(der, kPassword);
        ASSERT_TRUE(got) << "PKCS8_decrypt";
        // Agreement here shows that libcrypto can read the container on its own, without relying
        // on the project's decoder, which is tried separately below.
        EXPECT_EQ(1, EVP_PKEY_eq(kxt::pem_private_key(files().pem(c)).get(), got.get()));
        EXPECT_FALSE(openssl_decrypt(der, "Kx pass 2")) << "another password";

        KX_ASYM_KEY back;
        ASSERT_EQ(KX_OK, KxDerDecodePkcs8(der.data(), static_cast<uint32_t>(der.size()), kPassword, &back));
        expect_same_key(key, back, "read back");
    }

    // The scheme: PBES2, PBKDF2-HMAC-SHA256 with the iterations asked for and
    // a 16-byte salt, AES-256-CBC; salt and IV fresh each time.
    const KX_ASYM_KEY key = files().reference(kKeys[1]);
    // Both results are kept outside the loop because the salts and IVs of the two runs are
    // compared with each other at the end.
    Bytes algIds[2];
    kx::pbe::Scheme schemes[2];
    for (int i = 0; i < 2; ++i) {
        // The same key, password and count are used both times, so any difference between the runs
        // comes from fresh random values. The count 70000 is 01 11 70 in hex and takes a
        // three-byte INTEGER.
        const Bytes der = encrypt(key, "", 70000);
        kx::der::Reader in(der), info;
        kx::der::Element alg;
        ASSERT_TRUE(in.sequence(info) && info.read(kx::der::Tag::kSequence, alg));
        algIds[i].assign(alg.raw.begin(), alg.raw.end());
        ASSERT_EQ(KX_OK, kx::pbe::read_scheme(algIds[i], schemes[i]));
        ASSERT_TRUE(openssl_decrypt(der, "")) << "the empty password";
    }
    const kx::pbe::Scheme& s = schemes[0];
    EXPECT_EQ(kx::pbe::Kdf::kPbkdf2, s.kdf);
    EXPECT_EQ(KX_HASH_SHA256, s.hash);
    EXPECT_EQ(KX_SYMM_AES256, s.cipher->symm);
    EXPECT_TRUE(s.cbc);
    EXPECT_EQ(70000u, s.iterations);
    EXPECT_EQ(16u, s.salt.size());
    EXPECT_EQ(16u, s.iv.size());
    // Two random 16-byte values practically never coincide, so equality would mean that a salt or
    // an IV was reused.
    EXPECT_NE(hex(s.salt.data(), 16), hex(schemes[1].salt.data(), 16));
    EXPECT_NE(hex(s.iv.data(), 16), hex(schemes[1].iv.data(), 16));
}

TEST(KeyInfo, EncryptedPkcs8Arguments) {
    ASSERT_TRUE(files().ok());
    const KX_ASYM_KEY key = files().reference(kKeys[1]);
    uint32_t need = 0;
    // These checks apply to the length query as well, so a caller learns of a bad argument before
    // allocating anything. At least one iteration is required.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncryptPkcs8(&key, nullptr, 1, nullptr, &need));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncryptPkcs8(&key, "x", 0, nullptr, &need));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncryptPkcs8(nullptr, "x", 1, nullptr, &need));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncryptPkcs8(&key, "x", 1, nullptr, nullptr));
    // A zeroed record has no type, and so no key that could be encrypted.
    KX_ASYM_KEY empty{};
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxDerEncryptPkcs8(&empty, "x", 1, nullptr, &need));

    ASSERT_EQ(KX_OK, KxDerEncryptPkcs8(&key, "x", 1, nullptr, &need));
    // One byte more than needed, filled with a marker, shows both a write to a buffer that is too
    // short and a write past the end.
    Bytes out(need + 1, 0xEE);
    uint32_t len = need - 1;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxDerEncryptPkcs8(&key, "x", 1, out.data(), &len));
    // On a short buffer, len is raised to the size needed, so the caller can allocate and call
    // again without a separate query.
    EXPECT_EQ(need, len);
    EXPECT_EQ(Bytes(need + 1, 0xEE), out);
    // A buffer that is too large is fine; len then comes down to the bytes really written.
    len = need + 1;
    ASSERT_EQ(KX_OK, KxDerEncryptPkcs8(&key, "x", 1, out.data(), &len));
    EXPECT_EQ(need, len);
}

TEST(KeyInfo, EncodersRefuseRecordsThatAreNoKey) {
    ASSERT_TRUE(files().ok());
    const KX_ASYM_KEY p256 = files().reference(kKeys[1]);
    const KX_ASYM_KEY rsa = files().reference(kKeys[0]);
    const kx::ecc::Curve& curve = *kx::ecc::find_curve(KX_ECC_CURVE_P256);
    struct Case {
        const char* what;
        KX_ASYM_KEY key;
        bool spkiToo;  // the public half is as wrong as the private one
    };
    // The entries start as valid keys, and the lines below spoil one field in each, addressed by
    // position. Each refusal thus has a single cause, and the order must match the indices used
    // there.
    Case cases[] = {
        {"no type", {}, true},
        {"P-256 with keyLen 31", p256, true},
        {"P-256 with keyLen 0", p256, true},
        {"P-256 with d = 0", p256, false},
        {"P-256 with d = n", p256, false},
        {"SM2 with keyLen 0", files().reference(kKeys[5]), true},
        {"RSA with eLen 0", rsa, true},
    };
    cases[1].key.keyLen = 31;
    cases[2].key.keyLen = 0;
    std::memset(cases[3].key.ecc.d, 0, sizeof cases[3].key.ecc.d);
    // The curve's order, kept as hex text. A private scalar must lie in 1 to n - 1, so d = 0 and d
    // = n are the nearest values outside the range on either side.
    const Bytes n = unhex(curve.n);
    std::memcpy(cases[4].key.ecc.d, n.data(), n.size());
    cases[5].key.keyLen = 0;
    cases[6].key.rsa.eLen = 0;
    for (const Case& t : cases) {
        uint32_t len = 0;
        // The length query is enough to provoke the refusal: the record is checked before any size
        // is reported.
        EXPECT_EQ(code_name(KX_ERR_INVALID_PARAMETER), code_name(KxDerEncodePkcs8(&t.key, nullptr, &len)))
            << t.what;
        // For RSA, ECPrivateKey is refused whatever the values are, so testing a spoiled record
        // would prove nothing. A valid RSA key is tried after the loop instead.
        if (t.key.type != KX_ASYM_RSA) {
            EXPECT_EQ(code_name(KX_ERR_INVALID_PARAMETER),
                      code_name(KxDerEncodeEcPriKey(&t.key, nullptr, &len)))
                << t.what;
        }
        // A bad d does not affect the public half, so nothing is asserted about SPKI for those
        // records.
        if (t.spkiToo) {
            EXPECT_EQ(code_name(KX_ERR_INVALID_PARAMETER), code_name(KxDerEncodeSpki(&t.key, nullptr, &len)))
                << t.what;
        }
    }
    uint32_t len = 0;
    EXPECT_EQ(code_name(KX_ERR_INVALID_PARAMETER), code_name(KxDerEncodeEcPriKey(&rsa, nullptr, &len)))
        << "an RSA key has no ECPrivateKey";
    for (Encoder f : {KxDerEncodePkcs8, KxDerEncodeEcPriKey, KxDerEncodeSpki}) {
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, f(nullptr, nullptr, &len));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, f(&p256, nullptr, nullptr));
    }
}

TEST(KeyInfo, EncodersFollowTheLengthQuery) {
    ASSERT_TRUE(files().ok());
    const KX_ASYM_KEY key = files().reference(kKeys[4]);
    for (Encoder f : {KxDerEncodePkcs8, KxDerEncodeEcPriKey, KxDerEncodeSpki}) {
        uint32_t need = 0;
        ASSERT_EQ(KX_OK, f(&key, nullptr, &need));
        Bytes out(need + 1, 0xEE);
        // One byte short of the need: the tightest buffer that still has to be refused, and
        // refused before the first byte is written.
        uint32_t len = need - 1;
        EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, f(&key, out.data(), &len));
        EXPECT_EQ(need, len);
        EXPECT_EQ(Bytes(need + 1, 0xEE), out) << "nothing written to a short buffer";
        len = need + 1;
        ASSERT_EQ(KX_OK, f(&key, out.data(), &len));
        EXPECT_EQ(need, len);
        // The spare byte still has its marker, so the encoder kept to the reported length although
        // the buffer was longer.
        EXPECT_EQ(0xEE, out[need]);
    }
}

TEST(KeyInfo, DecodersRefuseMalformedInput) {
    ASSERT_TRUE(files().ok());
    const KeyCase& p256 = kKeys[1];
    const KeyCase& rsa = kKeys[0];
    struct Target {
        const char* what;
        Decoder decode;
        Bytes der;
    };
    const Target targets[] = {
        {"PKCS#8 P-256", decode_plain_pkcs8, files().read(p256, "p8")},
        {"PKCS#8 RSA", decode_plain_pkcs8, files().read(rsa, "p8")},
        {"encrypted PKCS#8", decode_plain_pkcs8, files().read(p256, "pbes2")},
        {"SEC 1", KxDerDecodeEcPriKey, files().read(p256, "sec1")},
        {"SPKI P-256", KxDerDecodeSpki, files().read(p256, "spki")},
        {"SPKI RSA", KxDerDecodeSpki, files().read(rsa, "spki")},
    };
    struct Change {
        const char* what;
        Bytes (*apply)(Bytes);
    };
    // Each change touches the outermost element only, by its tag, its length or the bytes after
    // it, so the same list fits every structure in targets. A trailing byte counts as malformed,
    // because the input must be exactly one element.
    const Change changes[] = {
        {"cut by one byte", [](Bytes b) { return b.pop_back(), b; }},
        {"cut to the header", [](Bytes b) { return b.resize(4), b; }},
        {"a byte after it", [](Bytes b) { return b.push_back(0), b; }},
        {"a SET outside", [](Bytes b) { return b[0] = 0x31, b; }},
        {"an empty SEQUENCE",
         [](Bytes) {
             return Bytes{0x30, 0x00};
         }},
        {"indefinite length",
         [](Bytes b) {
             // 80 as a length byte means indefinite length, which BER allows and DER forbids.
             b[1] = 0x80;
             return b;
         }},
    };
    for (const Target& t : targets) {
        for (const Change& c : changes) {
            const Bytes der = c.apply(t.der);
            KX_ASYM_KEY key;
            std::memset(&key, 0xA5, sizeof key);
            // The encrypted target is decoded without a password too, and still has to report bad
            // data, not the parameter error a sound container gets. The outer structure is
            // therefore checked before the password is asked for.
            EXPECT_EQ(code_name(KX_ERR_INVALID_DATA),
                      code_name(t.decode(der.data(), static_cast<uint32_t>(der.size()), &key)))
                << t.what << ", " << c.what;
            EXPECT_EQ(0u, key.type | key.keyLen)
                << t.what << ", " << c.what << ": the record is left cleared";
        }
        KX_ASYM_KEY key;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, t.decode(nullptr, 10, &key)) << t.what;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, t.decode(t.der.data(), 0, &key)) << t.what;
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
                  t.decode(t.der.data(), static_cast<uint32_t>(t.der.size()), nullptr))
            << t.what;
    }

    // Each decoder refuses the others' structures.
    const Bytes sec1 = files().read(p256, "sec1");
    const Bytes p8 = files().read(p256, "p8");
    const Bytes spki = files().read(p256, "spki");
    KX_ASYM_KEY key;
    EXPECT_EQ(KX_ERR_INVALID_DATA, decode_plain_pkcs8(sec1.data(), static_cast<uint32_t>(sec1.size()), &key));
    EXPECT_EQ(KX_ERR_INVALID_DATA, decode_plain_pkcs8(spki.data(), static_cast<uint32_t>(spki.size()), &key));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerDecodeEcPriKey(p8.data(), static_cast<uint32_t>(p8.size()), &key));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxDerDecodeSpki(p8.data(), static_cast<uint32_t>(p8.size()), &key));

    // SPKI: the point's form and length, and the BIT STRING itself.
    struct SpkiCase {
        const char* what;
        Bytes der;
    };
    Bytes compressed = spki;  // 30 59 30 13 ... 03 42 00 04 x y
    // Dropping y takes 32 bytes off both enclosing lengths: 59 becomes 39 and 42 becomes 22, in
    // hex. Byte 26 is the point's form, where 02 means compressed. The DER stays consistent, so
    // only the point form is left to refuse.
    compressed[1] -= 32, compressed[24] -= 32, compressed[26] = 0x02,
                                               compressed.resize(compressed.size() - 32);
    Bytes longer = spki;
    // Both lengths grow with the added byte, so the structure parses and the point is 66 bytes
    // where P-256 needs 65.
    longer[1] += 1, longer[24] += 1, longer.push_back(0);
    Bytes octets = spki;
    // Byte 23 is the tag of the element holding the point; only the tag changes, from 03 to 04.
    octets[23] = 0x04;
    // RSA with n or e padded by a zero byte beyond the sign byte.
    const KX_ASYM_KEY rsaKey = files().reference(rsa);
    auto rsaSpki = [&](const Bytes& n, const Bytes& e) {
        // The inner SEQUENCE of n and e is built first, since it becomes the content of the BIT
        // STRING. The INTEGER contents are written as given, which lets the cases below add bytes
        // that DER would not allow.
        const Bytes bits = kxt::build([&](kx::der::Writer& w) {
            w.sequence([&](kx::der::Writer& s) {
                s.element(kx::der::Tag::kInteger, n);
                s.element(kx::der::Tag::kInteger, e);
            });
        });
        return kxt::build([&](kx::der::Writer& w) {
            w.sequence([&](kx::der::Writer& s) {
                s.sequence([&](kx::der::Writer& a) {
                    a.oid(kxt::oid_of(kx::oid::Id::kRsaEncryption));
                    a.null();
                });
                s.bit_string(bits);
            });
        });
    };
    Bytes n(rsaKey.rsa.n, rsaKey.rsa.n + rsaKey.keyLen), e(rsaKey.rsa.e, rsaKey.rsa.e + rsaKey.rsa.eLen);
    n.insert(n.begin(), 0);  // the sign byte of a modulus with its top bit set
    Bytes padded = n, paddedE = e;
    // After the sign byte there is now a second zero, so the INTEGER is no longer the shortest
    // form. The value is unchanged, which means only a check on the encoding can refuse it.
    padded.insert(padded.begin(), 0);
    paddedE.insert(paddedE.begin(), 2, 0);
    const Bytes handBuilt = rsaSpki(n, e);
    // The unpadded key must be accepted first. That proves the hand-built structure is right, so
    // the refusals of the padded variants can be put down to the padding alone.
    ASSERT_EQ(KX_OK, KxDerDecodeSpki(handBuilt.data(), static_cast<uint32_t>(handBuilt.size()), &key));
    expect_same_key(public_half(rsaKey), key, "RSA SPKI built by hand");
    for (const SpkiCase& s :
         {SpkiCase{"compressed point", compressed}, SpkiCase{"point one byte long", longer},
          SpkiCase{"OCTET STRING for BIT STRING", octets}, SpkiCase{"RSA n padded", rsaSpki(padded, e)},
          SpkiCase{"RSA e padded", rsaSpki(n, paddedE)}}) {
        EXPECT_EQ(code_name(KX_ERR_INVALID_DATA),
                  code_name(KxDerDecodeSpki(s.der.data(), static_cast<uint32_t>(s.der.size()), &key)))
            << s.what;
    }
}

}  // namespace
