// Password-based decryption: every scheme the openssl command can write
// (`openssl pkcs8 -topk8`, PBES2 with each cipher and prf, PBES1, the
// PKCS#12 schemes, empty passwords) opens to exactly OpenSSL's unencrypted
// PKCS#8 DER; parameters changed field by field, truncated and garbled;
// the ciphertext cut and corrupted; the PKCS#12 password encoding.
#include <gtest/gtest.h>
#include <kxcommon/frame.h>
#include <kxcommon/symm.h>

#include <functional>
#include <optional>

#include "../der_build.h"
#include "../openssl_peer.h"
#include "../pki_testing.h"
#include "pki/der/writer.h"
#include "pki/oid_registry.h"
#include "pki/pbe/pbe.h"
#include "testutil.h"

namespace {

using kx::oid::Id;
using kxt::build;
using kxt::Bytes;
using kxt::hex;
using kxt::oid_of;

constexpr const char* kPassword = "kx-Secret.1";
constexpr const char* kLegacy = " -provider legacy -provider default";

// A P-256 key as unencrypted PKCS#8 DER and its encryptions by `openssl pkcs8 -topk8`,
// made in a temporary directory on first use.
class Pkcs8Workshop {
public:
    Pkcs8Workshop() : dir_("kx_pbe") {
        if (dir_.run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out key.pem") &&
            dir_.run("openssl pkcs8 -topk8 -nocrypt -in key.pem -outform DER -out key.der"))
            key_ = dir_.read("key.der");
    }
    const Bytes& key() const { return key_; }

    // EncryptedPrivateKeyInfo of the key under `args` and password pw.
    Bytes encrypt(const std::string& args, const std::string& pw = kPassword) {
        const std::string name = std::to_string(made_.size()) + ".der";
        const std::string cmd =
            "openssl pkcs8 -topk8 -inform DER -in key.der -outform DER -passout 'pass:" + pw + "' " + args +
            " -out " + name;
        EXPECT_TRUE(dir_.run(cmd)) << cmd;
        made_.push_back(name);
        return dir_.read(name);
    }

private:
    kxt::OpensslDir dir_;
    Bytes key_;
    std::vector<std::string> made_;
};

Pkcs8Workshop& workshop() {
    static Pkcs8Workshop w;
    return w;
}

// The AlgorithmIdentifier and the ciphertext of an EncryptedPrivateKeyInfo.
struct Parts {
    Bytes algId;
    Bytes ciphertext;
};

Parts split(const Bytes& epki) {
    kx::der::Reader top(epki), seq;
    kx::der::Element alg;
    kx::der::Bytes ct;
    EXPECT_TRUE(top.sequence(seq) && seq.next(alg) && seq.octet_string(ct) && seq.end()) << hex(epki);
    return {Bytes(alg.raw.begin(), alg.raw.end()), Bytes(ct.begin(), ct.end())};
}

// KxPbeDecrypt: the code, and the plaintext on success.
struct Opened {
    uint32_t rc;
    Bytes plain;
};

Opened open(const Bytes& algId, const Bytes& ct, const char* password = kPassword) {
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint32_t len = 0;
    Opened r{KxPbeDecrypt(algId.data(), static_cast<uint32_t>(algId.size()), ct.data(),
                          static_cast<uint32_t>(ct.size()), password, &out, &len),
             {}};
    if (r.rc == KX_OK) {
        r.plain.assign(out, out + len);
    } else {
        EXPECT_EQ(nullptr, out) << "no block handed out on failure";
    }
    void* block = out;
    KxMemFree(&block);
    return r;
}

Opened open(const Parts& p, const char* password = kPassword) {
    return open(p.algId, p.ciphertext, password);
}

// The outcome of a wrong key: bad padding, except for the one time in about
// 256 that the garbage ends in a sound pad (and always for RC4): then some
// plaintext, but never the one protected.
constexpr uint32_t kWrongKey = 0xFFFFFFFEu;

::testing::AssertionResult outcome(const Opened& r, uint32_t expected, const Bytes& plain) {
    if (expected == kWrongKey) {
        if (r.rc == KX_ERR_INVALID_DATA || (r.rc == KX_OK && r.plain != plain))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a wrong key gave " << kxt::code_name(r.rc);
    }
    if (r.rc != expected)
        return ::testing::AssertionFailure() << kxt::code_name(r.rc) << ", not " << kxt::code_name(expected);
    if (expected == KX_OK && r.plain != plain) return ::testing::AssertionFailure() << "another plaintext";
    return ::testing::AssertionSuccess();
}

// ---- Interop ------------------------------------------------------------------

struct Made {
    const char* args;
    const char* what;
};

const Made kMatrix[] = {
    {"-v2 aes-128-cbc", "PBES2 AES-128-CBC, HMAC-SHA256 (the first 16 bytes of its output)"},
    {"-v2 aes-192-cbc", "PBES2 AES-192-CBC, HMAC-SHA256"},
    {"-v2 aes-256-cbc", "PBES2 AES-256-CBC, HMAC-SHA256"},
    {"-v2 aes-128-ecb", "PBES2 AES-128-ECB (an empty IV OCTET STRING)"},
    {"-v2 aes-256-ecb", "PBES2 AES-256-ECB"},
    {"-v2 des-ede3-cbc", "PBES2 3DES-CBC, HMAC-SHA256"},
    {"-v2 des-ede3-cbc -v2prf hmacWithSHA1", "PBES2 3DES-CBC, HMAC-SHA1 (24 key bytes from a 20-byte PRF)"},
    {"-v2 des-cbc -provider legacy -provider default", "PBES2 DES-CBC"},
    {"-v2 aes-256-cbc -v2prf hmacWithMD5", "PBES2, HMAC-MD5 (32 key bytes from a 16-byte PRF)"},
    {"-v2 aes-256-cbc -v2prf hmacWithSHA1", "PBES2, no prf field (HMAC-SHA1)"},
    {"-v2 aes-256-cbc -v2prf hmacWithSHA384", "PBES2, HMAC-SHA384"},
    {"-v2 aes-256-cbc -v2prf hmacWithSHA512", "PBES2, HMAC-SHA512"},
    {"-v2 aes-128-cbc -iter 1", "PBES2, one iteration"},
    {"-v1 PBE-MD5-DES", "PBES1 MD5 DES (PBKDF1)"},
    {"-v1 PBE-SHA1-DES", "PBES1 SHA-1 DES (PBKDF1)"},
    {"-v1 PBE-MD5-RC2-64", "PBES1 MD5 RC2-64 (PBKDF1)"},
    {"-v1 PBE-SHA1-RC2-64", "PBES1 SHA-1 RC2-64 (PBKDF1)"},
    {"-v1 PBE-SHA1-RC4-128", "PKCS#12 RC4-128 (a stream, no padding)"},
    {"-v1 PBE-SHA1-RC4-40", "PKCS#12 RC4-40"},
    {"-v1 PBE-SHA1-3DES", "PKCS#12 3-key 3DES"},
    {"-v1 PBE-SHA1-2DES", "PKCS#12 2-key 3DES"},
    {"-v1 PBE-SHA1-RC2-128", "PKCS#12 RC2-128"},
    {"-v1 PBE-SHA1-RC2-40", "PKCS#12 RC2-40"},
};

bool legacy(const std::string& args) { return args.starts_with("-v1") && args != "-v1 PBE-SHA1-3DES"; }

TEST(PbeDecrypt, OpensWhatOpenSslWrites) {
    Pkcs8Workshop& w = workshop();
    ASSERT_FALSE(w.key().empty()) << "openssl genpkey failed";
    int padded = 0, refused = 0;
    for (const Made& m : kMatrix) {
        SCOPED_TRACE(m.what);
        std::string args = m.args;
        if (legacy(args)) args += kLegacy;
        const Parts p = split(w.encrypt(args));
        const Opened r = open(p);
        ASSERT_EQ(kxt::code_name(KX_OK), kxt::code_name(r.rc));
        EXPECT_EQ(hex(w.key()), hex(r.plain));

        const Opened wrong = open(p, "kx-Secret.2");
        EXPECT_TRUE(outcome(wrong, kWrongKey, w.key()));
        if (args.find("RC4") == std::string::npos) {
            ++padded;
            refused += wrong.rc == KX_ERR_INVALID_DATA;
        }
    }
    // A wrong key passes the padding check about once in 256 tries.
    EXPECT_GE(refused, padded - 2);
}

// OpenSSL derives the PKCS#12 schemes' keys for an empty password from the
// two zero bytes of the empty BMPString; PBES1 and PBES2 from no bytes.
TEST(PbeDecrypt, EmptyPasswords) {
    Pkcs8Workshop& w = workshop();
    for (const char* args :
         {"-v1 PBE-SHA1-3DES", "-v1 PBE-SHA1-RC4-128", "-v2 aes-256-cbc", "-v1 PBE-MD5-DES"}) {
        SCOPED_TRACE(args);
        const Parts p = split(w.encrypt(std::string(args) + (legacy(args) ? kLegacy : ""), ""));
        for (const char* pw : {"", static_cast<const char*>(nullptr)}) {
            const Opened r = open(p, pw);
            ASSERT_EQ(kxt::code_name(KX_OK), kxt::code_name(r.rc));
            EXPECT_EQ(hex(w.key()), hex(r.plain));
        }
    }
}

// A PKCS#12 AlgorithmIdentifier with SEQUENCE { salt, INTEGER content }.
Bytes salted_alg_id(kx::der::Bytes schemeOid, const Bytes& salt, const Bytes& iterations, bool extra = false);

// Both forms of the empty PKCS#12 password, pinned or left to the padding
// check: OpenSSL's content (the two zero bytes), and content made here
// under the keys of no bytes, with a fixed salt and plaintext.
TEST(PbeDecrypt, EmptyPkcs12PasswordForms) {
    using kx::pbe::EmptyPassword;
    struct Case {
        EmptyPassword form;
        uint32_t rc;
    };
    auto check = [](const Bytes& algId, const Bytes& ct, const Bytes& plain,
                    std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.form));
            Opened r{0, {}};
            kx::SecureBytes out;
            r.rc = kx::pbe::decrypt(algId, ct, "", out, {.empty = c.form});
            r.plain.assign(out.begin(), out.end());
            EXPECT_TRUE(outcome(r, c.rc, plain));
        }
    };
    Pkcs8Workshop& w = workshop();
    const Parts p = split(w.encrypt("-v1 PBE-SHA1-3DES", ""));
    check(p.algId, p.ciphertext, w.key(),
          {{EmptyPassword::kEither, KX_OK},
           {EmptyPassword::kTerminator, KX_OK},
           {EmptyPassword::kNoBytes, kWrongKey}});

    const Bytes algId =
        salted_alg_id(kx::oid::get(Id::kPbeSha1Des3).content(), kxt::unhex("0102030405060708"), {7});
    kx::pbe::Scheme s;
    ASSERT_EQ(KX_OK, kx::pbe::read_scheme(algId, s));
    kx::pbe::Keys k;
    ASSERT_EQ(KX_OK, kx::pbe::derive(s, {}, k));
    const Bytes plain = kxt::bytes_of("protected by no password");  // 24 bytes: a whole block of padding
    Bytes padded = plain;
    padded.resize(plain.size() + 8, 8);
    Bytes ct(padded.size());
    uint32_t len = static_cast<uint32_t>(ct.size());
    ASSERT_EQ(KX_OK, KxSymmEncCbc(KX_SYMM_3DES_3KEY, k.key, k.iv, padded.data(), len, ct.data(), &len));
    check(algId, ct, plain,
          {{EmptyPassword::kEither, KX_OK},
           {EmptyPassword::kNoBytes, KX_OK},
           {EmptyPassword::kTerminator, KX_ERR_INVALID_DATA}});
}

// The tree form takes the AlgorithmIdentifier node and its next sibling.
TEST(PbeDecrypt, TreeForm) {
    Pkcs8Workshop& w = workshop();
    const Bytes epki = w.encrypt("-v2 aes-128-cbc");
    const kx::asn1::Tree t = kxt::tree_of(epki);
    ASSERT_TRUE(t);
    const KxAsn1Node* alg = t->firstChild;
    uint8_t* out = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(KX_OK, KxPbeDecrypt(alg, kPassword, &out, &len));
    EXPECT_EQ(hex(w.key()), hex(out, len));
    void* block = out;
    KxMemFree(&block);

    // Without the ciphertext node, or with a constructed one.
    const kx::asn1::Tree lone = kxt::tree_of(split(epki).algId);
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxPbeDecrypt(lone.get(), kPassword, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxPbeDecrypt(lone->firstChild->next, kPassword, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPbeDecrypt(nullptr, kPassword, &out, &len));
    EXPECT_EQ(nullptr, out);
}

// ---- Parameters field by field ---------------------------------------------------

Bytes small_int(int64_t v, size_t bytes) {
    Bytes b(bytes);
    for (size_t i = 0; i < bytes; ++i) b[bytes - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// The fields of a PBES2 AlgorithmIdentifier, as OpenSSL writes them by
// default, each one open to change.
struct Pbes2 {
    Id scheme = Id::kPbes2;
    Id kdf = Id::kPbkdf2;
    Bytes salt;
    Bytes iterations;  // INTEGER content
    std::optional<Bytes> keyLength;
    std::optional<Bytes> prfOid;  // absent: no prf
    bool prfNull = true;
    Bytes cipherOid;
    std::optional<Bytes> iv;
    std::optional<Bytes> extra;  // an element after the prf

    Bytes encode() const {
        return build([&](kx::der::Writer& w) {
            w.sequence([&](kx::der::Writer& a) {
                a.oid(oid_of(scheme));
                a.sequence([&](kx::der::Writer& p) {
                    p.sequence([&](kx::der::Writer& k) {
                        k.oid(oid_of(kdf));
                        k.sequence([&](kx::der::Writer& kp) {
                            kp.octet_string(salt);
                            kp.element(kx::der::Tag::kInteger, iterations);
                            if (keyLength) kp.element(kx::der::Tag::kInteger, *keyLength);
                            if (prfOid) {
                                kp.sequence([&](kx::der::Writer& prf) {
                                    prf.oid(*prfOid);
                                    if (prfNull) prf.null();
                                });
                            }
                            if (extra) kp.raw(*extra);
                        });
                    });
                    p.sequence([&](kx::der::Writer& e) {
                        e.oid(cipherOid);
                        if (iv) e.octet_string(*iv);
                    });
                });
            });
        });
    }
};

// The fields of the AlgorithmIdentifier that `openssl pkcs8 -v2 aes-256-cbc` wrote.
Pbes2 fields_of(const Bytes& algId) {
    kx::pbe::Scheme s;
    EXPECT_EQ(KX_OK, kx::pbe::read_scheme(algId, s));
    Pbes2 f;
    f.salt.assign(s.salt.begin(), s.salt.end());
    f.iterations = small_int(s.iterations, 2);
    f.prfOid = oid_of(Id::kHmacWithSha256);
    f.cipherOid = oid_of(Id::kAes256Cbc);
    f.iv = Bytes(s.iv.begin(), s.iv.end());
    return f;
}

Bytes salted_alg_id(kx::der::Bytes schemeOid, const Bytes& salt, const Bytes& iterations, bool extra) {
    return build([&](kx::der::Writer& w) {
        w.sequence([&](kx::der::Writer& a) {
            a.oid(schemeOid);
            a.sequence([&](kx::der::Writer& q) {
                q.octet_string(salt);
                q.element(kx::der::Tag::kInteger, iterations);
                if (extra) q.null();
            });
        });
    });
}

TEST(PbeDecrypt, Pbes2Parameters) {
    Pkcs8Workshop& w = workshop();
    const Parts p = split(w.encrypt("-v2 aes-256-cbc"));
    const Pbes2 base = fields_of(p.algId);
    ASSERT_EQ(hex(p.algId), hex(base.encode())) << "the fields rebuild OpenSSL's encoding";

    struct Case {
        const char* what;
        std::function<void(Pbes2&)> change;
        uint32_t rc;
    };
    const Case cases[] = {
        {"keyLength equal to the cipher's", [](Pbes2& f) { f.keyLength = Bytes{32}; }, KX_OK},
        {"keyLength of another cipher", [](Pbes2& f) { f.keyLength = Bytes{16}; }, KX_ERR_INVALID_DATA},
        {"keyLength 0", [](Pbes2& f) { f.keyLength = Bytes{0}; }, KX_ERR_INVALID_DATA},
        {"keyLength of five bytes", [](Pbes2& f) { f.keyLength = small_int(32, 5); }, KX_ERR_INVALID_DATA},
        {"prf without NULL", [](Pbes2& f) { f.prfNull = false; }, KX_OK},
        {"prf unknown", [](Pbes2& f) { f.prfOid = oid_of(Id::kSha256); }, KX_ERR_INVALID_DATA},
        {"prf hmacWithSHA224 (no SHA-224 here)", [](Pbes2& f) { f.prfOid = kxt::unhex("2A864886F70D0208"); },
         KX_ERR_INVALID_DATA},
        {"prf absent: HMAC-SHA1, another key", [](Pbes2& f) { f.prfOid.reset(); }, kWrongKey},
        {"an element after the prf",
         [](Pbes2& f) {
             f.extra = Bytes{0x05, 0x00};
         },
         KX_ERR_INVALID_DATA},
        {"key derivation not PBKDF2", [](Pbes2& f) { f.kdf = Id::kPbes2; }, KX_ERR_INVALID_DATA},
        {"cipher of the CFCA envelope", [](Pbes2& f) { f.cipherOid = oid_of(Id::kCfcaDes3); },
         KX_ERR_INVALID_DATA},
        {"cipher unknown", [](Pbes2& f) { f.cipherOid = kxt::unhex("2A0304"); }, KX_ERR_INVALID_DATA},
        {"IV one byte short", [](Pbes2& f) { f.iv->pop_back(); }, KX_ERR_INVALID_DATA},
        {"IV missing", [](Pbes2& f) { f.iv.reset(); }, KX_ERR_INVALID_DATA},
        {"salt empty", [](Pbes2& f) { f.salt.clear(); }, KX_ERR_INVALID_DATA},
        {"iterations of five bytes", [](Pbes2& f) { f.iterations = small_int(2048, 5); },
         KX_ERR_INVALID_DATA},
        {"scheme unknown", [](Pbes2& f) { f.scheme = Id::kSha1; }, KX_ERR_NOT_SUPPORTED},
        {"a bare cipher as the scheme", [](Pbes2& f) { f.scheme = Id::kAes256Cbc; }, KX_ERR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pbes2 f = base;
        c.change(f);
        EXPECT_TRUE(outcome(open(f.encode(), p.ciphertext), c.rc, w.key()));
    }
}

// PKCS#12 and PBES1: SEQUENCE { salt, iterations }, counts of 0 or less read as 1.
TEST(PbeDecrypt, SaltedParameters) {
    Pkcs8Workshop& w = workshop();
    for (const char* args : {"-v1 PBE-SHA1-3DES -iter 1", "-v1 PBE-SHA1-DES -iter 1"}) {
        SCOPED_TRACE(args);
        const Parts p = split(w.encrypt(std::string(args) + (legacy(args) ? kLegacy : "")));
        kx::pbe::Scheme s;
        ASSERT_EQ(KX_OK, kx::pbe::read_scheme(p.algId, s));
        kx::der::Reader top(p.algId), alg;
        kx::der::Bytes schemeOid;
        ASSERT_TRUE(top.sequence(alg) && alg.oid(schemeOid));
        auto encode = [&](const Bytes& salt, const Bytes& iterations, bool extra) {
            return salted_alg_id(schemeOid, salt, iterations, extra);
        };
        const Bytes salt(s.salt.begin(), s.salt.end());
        struct Case {
            const char* what;
            Bytes algId;
            uint32_t rc;
        };
        const Case cases[] = {
            {"as written", encode(salt, {1}, false), KX_OK},
            {"0 iterations", encode(salt, {0}, false), KX_OK},
            {"-5 iterations", encode(salt, {0xFB}, false), KX_OK},
            {"empty INTEGER (0)", encode(salt, {}, false), KX_OK},
            {"2 iterations", encode(salt, {2}, false), kWrongKey},
            {"empty salt", encode({}, {1}, false), KX_ERR_INVALID_DATA},
            {"an element after the count", encode(salt, {1}, true), KX_ERR_INVALID_DATA},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_TRUE(outcome(open(c.algId, p.ciphertext), c.rc, w.key()));
        }
    }
}

// Every prefix and every single-byte change of the parameters: a code of
// the documented set, never a plaintext from a prefix.
TEST(PbeDecrypt, TruncatedAndGarbledParameters) {
    Pkcs8Workshop& w = workshop();
    for (const char* args : {"-v2 aes-128-cbc", "-v1 PBE-SHA1-3DES -iter 3", "-v1 PBE-SHA1-RC4-40 -iter 3"}) {
        SCOPED_TRACE(args);
        const Parts p = split(w.encrypt(std::string(args) + (legacy(args) ? kLegacy : "")));
        for (size_t n = 1; n < p.algId.size(); ++n) {
            const Bytes cut(p.algId.begin(), p.algId.begin() + static_cast<ptrdiff_t>(n));
            EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), kxt::code_name(open(cut, p.ciphertext).rc)) << n;
        }
        kxt::Rng rng;
        for (size_t i = 0; i < p.algId.size(); ++i) {
            Bytes g = p.algId;
            g[i] ^= static_cast<uint8_t>(rng.range(1, 255));
            const uint32_t rc = open(g, p.ciphertext).rc;
            EXPECT_TRUE(rc == KX_OK || rc == KX_ERR_INVALID_DATA || rc == KX_ERR_NOT_SUPPORTED ||
                        rc == KX_ERR_INVALID_LENGTH)
                << i << ": " << kxt::code_name(rc);
        }
    }
}

TEST(PbeDecrypt, Ciphertext) {
    Pkcs8Workshop& w = workshop();
    const Parts p = split(w.encrypt("-v2 aes-128-cbc -iter 1"));
    // CBC: a change in the last but one block lands on the same byte of the
    // last plaintext block; this one turns the pad length k into 0.
    Bytes noPad = p.ciphertext;
    const auto k = static_cast<uint8_t>(16 - w.key().size() % 16);
    noPad[noPad.size() - 17] ^= k;
    struct Case {
        const char* what;
        Bytes ct;
        uint32_t rc;
    };
    const Case cases[] = {
        {"empty", {}, KX_ERR_INVALID_DATA},
        {"not whole blocks", Bytes(p.ciphertext.begin(), p.ciphertext.end() - 1), KX_ERR_INVALID_LENGTH},
        {"pad length 0", noPad, KX_ERR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(open(p.algId, c.ct).rc));
    }
    uint8_t* out = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxPbeDecrypt(nullptr, 4, p.ciphertext.data(), 16, kPassword, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER,
              KxPbeDecrypt(p.algId.data(), 0, p.ciphertext.data(), 16, kPassword, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPbeDecrypt(p.algId.data(), static_cast<uint32_t>(p.algId.size()),
                                                     nullptr, 16, kPassword, &out, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPbeDecrypt(p.algId.data(), static_cast<uint32_t>(p.algId.size()),
                                                     p.ciphertext.data(), 16, kPassword, nullptr, &len));
}

TEST(PbeDecrypt, IterationBound) {
    Pkcs8Workshop& w = workshop();
    const Parts p = split(w.encrypt("-v2 aes-128-cbc"));  // 2048 iterations
    kx::SecureBytes plain;
    EXPECT_EQ(KX_ERR_NOT_SUPPORTED,
              kx::pbe::decrypt(p.algId, p.ciphertext, kPassword, plain, {.maxIterations = 2047}));
    EXPECT_EQ(KX_OK, kx::pbe::decrypt(p.algId, p.ciphertext, kPassword, plain, {.maxIterations = 2048}));
}

// The padding check on its own: every pad length of both block sizes, and
// the malformed pads.
TEST(PbeUnpad, Pkcs5Padding) {
    for (uint32_t b : {8u, 16u}) {
        for (uint32_t k = 1; k <= b; ++k) {
            Bytes d(2 * b, 0xA5);
            std::fill(d.end() - k, d.end(), static_cast<uint8_t>(k));
            uint32_t good = 0;
            EXPECT_EQ(2 * b - k, kx::pbe::unpad(d.data(), 2 * b, b, good)) << b << "/" << k;
            EXPECT_EQ(0xFFFFFFFFu, good);
            if (k > 1) {
                d[d.size() - k] ^= 1;  // the first pad byte
                EXPECT_EQ(0u, kx::pbe::unpad(d.data(), 2 * b, b, good));
                EXPECT_EQ(0u, good) << b << "/" << k;
            }
        }
        for (uint8_t last : {uint8_t{0}, static_cast<uint8_t>(b + 1), uint8_t{0xFF}}) {
            Bytes d(b, last);
            uint32_t good = 1;
            EXPECT_EQ(0u, kx::pbe::unpad(d.data(), b, b, good));
            EXPECT_EQ(0u, good) << b << " last " << int{last};
        }
    }
}

TEST(Pkcs12Password, Encoding) {
    using kx::pbe::EmptyPassword;
    auto enc = [](const char* t, EmptyPassword f) {
        const kx::SecureBytes p = kx::pbe::pkcs12_password(t, f);
        return hex(p.data(), p.size());
    };
    EXPECT_EQ("006100620000", enc("ab", EmptyPassword::kNoBytes));
    EXPECT_EQ("00E900410000", enc("\xE9"
                                  "A",
                                  EmptyPassword::kTerminator))
        << "every byte one character";
    EXPECT_EQ("0000", enc("", EmptyPassword::kTerminator));
    EXPECT_EQ("0000", enc(nullptr, EmptyPassword::kEither));
    EXPECT_EQ("", enc("", EmptyPassword::kNoBytes));
    EXPECT_EQ("", enc(nullptr, EmptyPassword::kNoBytes));
}

}  // namespace
