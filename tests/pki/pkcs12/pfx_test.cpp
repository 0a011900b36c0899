// KxPfxParse against OpenSSL: files made by `openssl pkcs12 -export` in its
// default, legacy and per-scheme forms, with empty passwords and CA
// certificates, for RSA and table-curve keys, open to the leaf certificate
// and the key record libcrypto reads from the same key; files assembled
// here bag by bag (MAC by libcrypto) walk to the key's own certificate and
// refuse what they must; MAC, iteration bound, file and argument refusals.
#include <gtest/gtest.h>
#include <kxcommon/pfx.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../der_build.h"
#include "../openssl_peer.h"
#include "internal/guard.h"
#include "internal/ossl.h"
#include "pki/der/writer.h"
#include "pki/oid_registry.h"
#include "pki/pkcs12/pfx.h"
#include "testutil.h"

namespace {

using kx::der::Writer;
using kx::oid::Id;
using kxt::build;
using kxt::Bytes;
using kxt::expect_same_key;
using kxt::hex;
using kxt::oid_of;
using kxt::oid_text;

// Goes into a shell command inside single quotes, so it must hold no single quote itself. The
// wrong-password test tries the same text with only its last letter in the other case.
constexpr const char* kPassword = "kx-Pfx.pass";

// One key to generate. The name serves as file stem and as certificate subject, and genpkey and
// digest are pasted into shell commands as they stand, so one string may hold several options. A
// type of 0 marks a key with no entry among the supported types.
struct KeyCase {
    const char* name;
    uint32_t type;
    const char* genpkey;
    const char* digest;  // of its self-signed certificate
};
// Each row yields a key pair and a self-signed certificate. "p256x" shares its type with "p256"
// because explicit parameters change the encoding, not the curve. Ed25519 has an empty digest,
// since it signs without a separately chosen one. The order of secp224k1 lies just above 2^224, so
// its private scalar is encoded in 29 bytes although the field takes 28. The "ca" key issues the
// leaf certificate.
constexpr KeyCase kKeys[] = {
    {"rsa2048", KX_ASYM_RSA, "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "-sha256"},
    {"p256", KX_ECC_CURVE_P256, "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "-sha256"},
    {"sm2", KX_ASYM_SM2, "-algorithm EC -pkeyopt ec_paramgen_curve:SM2", "-sm3"},
    {"p384", KX_ECC_CURVE_P384, "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", "-sha384"},
    {"k224", KX_ECC_CURVE_SECP224K1, "-algorithm EC -pkeyopt ec_paramgen_curve:secp224k1", "-sha256"},
    {"p256x", KX_ECC_CURVE_P256,
     "-algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:explicit", "-sha256"},
    {"ed25519", 0, "-algorithm ED25519", ""},
    {"ca", KX_ECC_CURVE_P256, "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "-sha256"},
};

// A name that is not in kKeys gives 0, the same value as "ed25519", so the result alone does not
// tell an unlisted key from an unsupported one.
uint32_t type_of(const std::string& key) {
    for (const KeyCase& k : kKeys)
        if (key == k.name) return k.type;
    return 0;
}

// Keys, certificates (NAME.pem, NAME.crt and its DER NAME.cer, the PKCS#8
// DER NAME.p8) and the PKCS#12 files made from them, in one directory.
class Workshop {
public:
    // Later commands read the files of earlier ones: the certificate and PKCS#8 steps need the PEM
    // key, the leaf needs p256.pem and the CA pair, and the DER conversion needs all certificates.
    // Because each step starts with ok_ &&, the first failure stops the remaining commands and
    // stays visible in ok().
    Workshop() : dir_("kx_pfx") {
        for (const KeyCase& k : kKeys) {
            const std::string n = k.name;
            ok_ = ok_ && dir_.run("openssl genpkey " + std::string(k.genpkey) + " -out " + n + ".pem") &&
                  dir_.run("openssl req -x509 -new -days 30 -subj /CN=" + n + " " + k.digest + " -key " + n +
                           ".pem -out " + n + ".crt") &&
                  dir_.run("openssl pkcs8 -topk8 -nocrypt -in " + n + ".pem -outform DER -out " + n + ".p8");
        }
        // A leaf certificate for the P-256 key, issued by the CA.
        ok_ = ok_ && dir_.run("openssl req -new -subj /CN=leaf -key p256.pem -out leaf.csr") &&
              dir_.run(
                  "openssl x509 -req -in leaf.csr -CA ca.crt -CAkey ca.pem -set_serial 7 -days 30 -out "
                  "leaf.crt");
        // The stems are listed by hand because "leaf" has a certificate but no row in kKeys. It
        // certifies the p256 key, so tests may pair that key with either p256.cer or leaf.cer.
        for (const char* c : {"rsa2048", "p256", "sm2", "p384", "k224", "p256x", "ed25519", "ca", "leaf"})
            ok_ = ok_ &&
                  dir_.run(std::string("openssl x509 -in ") + c + ".crt -outform DER -out " + c + ".cer");
    }
    // Tests assert this before using any file, since after a failed command the later files do not
    // exist.
    bool ok() const { return ok_; }
    const kxt::OpensslDir& dir() const { return dir_; }

    // `openssl pkcs12 -export` of key and cert with args and the password;
    // the path of the file, empty when openssl failed.
    std::string pkcs12(const std::string& key, const std::string& cert, const std::string& args,
                       const std::string& password) {
        // The counter is shared with file(), so no name is reused within the directory and a file
        // from an earlier case is not overwritten.
        const std::string name = "made" + std::to_string(made_++) + ".p12";
        // args stays unquoted so that the shell splits it into separate options. Only the password
        // is quoted, which lets an empty one or a single blank arrive intact.
        const std::string cmd = "openssl pkcs12 -export -inkey " + key + ".pem -in " + cert +
                                ".crt -passout 'pass:" + password + "' " + args + " -out " + name;
        // An EXPECT, because the ASSERT macros need a function returning void. A failed command is
        // recorded with its text and the path is returned all the same.
        EXPECT_TRUE(dir_.run(cmd)) << cmd;
        return dir_.path(name);
    }
    // The same, read.
    Bytes pkcs12_der(const std::string& key, const std::string& cert, const std::string& args,
                     const std::string& password) {
        return read(pkcs12(key, cert, args, password));
    }
    // A file that cannot be opened reads as empty, as the iterators then meet the end at once.
    // Callers that depend on the content check for this, as DamagedFiles does before it loops over
    // the size.
    static Bytes read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A file of bytes in the directory.
    std::string file(const Bytes& data) {
        const std::string name = "file" + std::to_string(made_++) + ".p12";
        dir_.write(name, data);
        return dir_.path(name);
    }
    Bytes cert(const std::string& name) const { return dir_.read(name + ".cer"); }
    Bytes pkcs8(const std::string& name) const { return dir_.read(name + ".p8"); }
    // Takes a name from kKeys. "leaf" does not qualify: it has no PEM key of its own, and its key
    // is reached as "p256".
    KX_ASYM_KEY reference(const std::string& key) const {
        return kxt::reference_key(dir_.path(key + ".pem"), type_of(key));
    }

private:
    kxt::OpensslDir dir_;
    bool ok_ = true;
    unsigned made_ = 0;
};

Workshop& workshop() {
    // Built on first use and kept until the program ends, so key generation, the slow part, runs
    // once for all tests. A failed construction is not retried: each test sees the same ok()
    // result.
    static Workshop w;
    return w;
}

// The key starts zeroed, so a test that expects a cleared record after a refusal also notices a
// key that was only partly written.
struct Parsed {
    uint32_t rc = 0;
    KX_ASYM_KEY key{};
    Bytes cert;
};

// KxPfxParse with a length query first, then the certificate.
Parsed open(const std::string& path, const char* password) {
    Parsed r;
    uint32_t len = 0;
    // A null output buffer asks only for the certificate length. On a refusal the function returns
    // here, with cert still empty and the key as this first call left it.
    r.rc = KxPfxParse(path.c_str(), password, &r.key, nullptr, &len);
    if (r.rc != KX_OK) return r;
    r.cert.assign(len, 0);
    r.rc = KxPfxParse(path.c_str(), password, &r.key, r.cert.data(), &len);
    // The second call gets the exact length as its capacity and has to report the same length
    // again.
    EXPECT_EQ(r.cert.size(), len);
    return r;
}

// ---- files made by openssl pkcs12 -export ---------------------------------------

struct Made {
    // One openssl export: key and cert are file stems in the Workshop, args the extra options, and
    // password is used both to make the file and to open it.
    const char* what;
    const char* key;
    const char* cert;  // null: the key's self-signed certificate
    const char* args;
    const char* password;
};

// Selects the older algorithms and loads the provider that holds RC2, RC4 and single DES. Matrix
// rows that name one of those ciphers therefore carry the option too, while the 3DES rows do
// without it.
constexpr const char* kLegacy = " -legacy";

// -keypbe sets the protection of the key, -certpbe that of the certificates and -macalg the MAC
// digest, so the rows can mix them. A row naming only one of them leaves the others at openssl's
// default. Rows with a CA certificate check that the leaf is returned and not its issuer.
const Made kMatrix[] = {
    {"RSA, default form (PBES2 AES-256-CBC, SHA-256 MAC)", "rsa2048", nullptr, "", kPassword},
    {"P-256, default form", "p256", nullptr, "", kPassword},
    {"SM2, default form", "sm2", nullptr, "", kPassword},
    {"P-384, default form", "p384", nullptr, "", kPassword},
    {"secp224k1 (d of 29 bytes), default form", "k224", nullptr, "", kPassword},
    {"P-256 with explicit parameters", "p256x", nullptr, "", kPassword},
    {"RSA, legacy (RC2-40 certificates, 3DES key, SHA-1 MAC)", "rsa2048", nullptr, kLegacy, kPassword},
    {"SM2, legacy", "sm2", nullptr, kLegacy, kPassword},
    {"P-256, AES-128-CBC", "p256", nullptr, "-keypbe AES-128-CBC -certpbe AES-128-CBC", kPassword},
    {"RSA, PBE-SHA1-3DES, SHA-1 MAC", "rsa2048", nullptr,
     "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1", kPassword},
    {"SM2, unencrypted key bag and certificates", "sm2", nullptr, "-keypbe NONE -certpbe NONE", kPassword},
    {"P-256, RC4-128 key and RC4-40 certificates", "p256", nullptr,
     "-keypbe PBE-SHA1-RC4-128 -certpbe PBE-SHA1-RC4-40 -legacy", kPassword},
    {"RSA, RC2-128 key and 2-key 3DES certificates", "rsa2048", nullptr,
     "-keypbe PBE-SHA1-RC2-128 -certpbe PBE-SHA1-2DES -legacy", kPassword},
    {"P-384, PBES1 MD5-DES key", "p384", nullptr, "-keypbe PBE-MD5-DES -legacy", kPassword},
    {"P-256, PBES2 3DES key", "p256", nullptr, "-keypbe des-ede3-cbc", kPassword},
    {"RSA, SHA-512 MAC", "rsa2048", nullptr, "-macalg sha512", kPassword},
    {"SM2, SM3 MAC", "sm2", nullptr, "-macalg sm3", kPassword},
    {"P-256, MAC iteration count left out (1)", "p256", nullptr, "-nomaciter", kPassword},
    {"P-256 with friendly names", "p256", nullptr, "-name Alice -caname CA", kPassword},
    {"P-256, empty password", "p256", nullptr, "", ""},
    {"RSA, empty password, legacy", "rsa2048", nullptr, kLegacy, ""},
    {"SM2, empty password, PBE-SHA1-3DES", "sm2", nullptr, "-keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES",
     ""},
    {"P-256, empty password, unencrypted", "p256", nullptr, "-keypbe NONE -certpbe NONE", ""},
    {"leaf and CA certificate", "p256", "leaf", "-certfile ca.crt", kPassword},
    {"leaf and CA certificate, legacy", "p256", "leaf", "-certfile ca.crt -legacy", kPassword},
    {"leaf and CA certificate, chain", "p256", "leaf", "-certfile ca.crt -chain -CAfile ca.crt", kPassword},
};

TEST(PfxOpenssl, EveryFormOpensToTheLeafAndItsKey) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok()) << "the openssl command could not make the keys and certificates";
    for (const Made& m : kMatrix) {
        // Without an explicit certificate the key's own name is used, which is also the stem of
        // its self-signed certificate.
        const std::string cert = m.cert ? m.cert : m.key;
        const std::string path = w.pkcs12(m.key, cert, m.args, m.password);
        const Parsed p = open(path, m.password);
        ASSERT_EQ(kxt::code_name(KX_OK), kxt::code_name(p.rc)) << m.what;
        EXPECT_EQ(hex(w.cert(cert)), hex(p.cert)) << m.what;
        expect_same_key(w.reference(m.key), p.key, m.what);
    }
}

TEST(PfxOpenssl, WrongPasswordFailsTheMacCheck) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    // made is the password the file is written with, tried the one it is opened with; no row has
    // them equal.
    struct Case {
        const char* what;
        const char* args;
        const char* made;
        const char* tried;
    };
    // The unencrypted row shows that the password is checked even where nothing has to be
    // decrypted. The rows with an empty password on one side make sure that accepting two forms of
    // the empty password does not let it match a non-empty one.
    const Case cases[] = {
        {"default form", "", kPassword, "kx-Pfx.pasS"},
        {"legacy", kLegacy, kPassword, "wrong"},
        {"unencrypted", "-keypbe NONE -certpbe NONE", kPassword, "x"},
        {"non-empty password tried empty", "", kPassword, ""},
        {"empty password tried non-empty", "", "", "x"},
        {"empty password, legacy, tried non-empty", kLegacy, "", " "},
    };
    for (const Case& c : cases) {
        const Parsed p = open(w.pkcs12("rsa2048", "rsa2048", c.args, c.made), c.tried);
        EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), kxt::code_name(p.rc)) << c.what;
        // The OR is zero only if both fields are, so one expectation covers type and length.
        EXPECT_EQ(0u, p.key.type | p.key.keyLen) << c.what << ": the key record is left cleared";
    }
}

// The no-bytes form of the empty password (PKCS12_create with a null
// password, as writers other than the openssl command derive it).
TEST(PfxOpenssl, EmptyPasswordOfNoBytesOpens) {
    // PKCS#12 derives keys from the password as a BMPString with a two-byte terminator, so an
    // empty password can be two zero bytes or no bytes at all, and the two give different keys.
    // The other empty-password tests use files from the openssl command; here the password "" has
    // to open the second form.
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    FILE* kf = std::fopen(w.dir().path("p256.pem").c_str(), "r");
    FILE* cf = std::fopen(w.dir().path("p256.crt").c_str(), "r");
    ASSERT_TRUE(kf && cf);
    // The wrapper owns the key and frees it on leaving the test; the certificate is a bare pointer
    // and is released by hand at the end.
    kx::ossl::Pkey key(PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr));
    X509* x = PEM_read_X509(cf, nullptr, nullptr, nullptr);
    std::fclose(kf);
    std::fclose(cf);
    ASSERT_TRUE(key && x);
    // The first value protects key and certificates with the PKCS#12 derivation, the second with
    // PBES2. PBKDF2 takes the raw password bytes, of which both empty forms have none, so for AES
    // the forms differ only in the MAC key.
    for (const int nid : {NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_aes_256_cbc}) {
        PKCS12* p12 = PKCS12_create(nullptr, nullptr, key.get(), x, nullptr, nid, nid, 2048, 2048, 0);
        ASSERT_NE(nullptr, p12);
        unsigned char* der = nullptr;
        // With a null pointer passed in, i2d allocates the buffer itself. The bytes are copied
        // into file before OPENSSL_free returns it.
        const int n = i2d_PKCS12(p12, &der);
        PKCS12_free(p12);
        ASSERT_GT(n, 0);
        const Bytes file(der, der + n);
        OPENSSL_free(der);
        const Parsed p = open(w.file(file), "");
        ASSERT_EQ(kxt::code_name(KX_OK), kxt::code_name(p.rc)) << OBJ_nid2sn(nid);
        EXPECT_EQ(hex(w.cert("p256")), hex(p.cert));
        expect_same_key(w.reference("p256"), p.key, OBJ_nid2sn(nid));
        // Accepting the no-bytes form must not weaken the check: the same file still refuses a
        // non-empty password.
        EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), kxt::code_name(open(w.file(file), "x").rc));
    }
    X509_free(x);
}

TEST(PfxOpenssl, KeysOutsideTheTableAreNotSupported) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    // Password and MAC are right here, so the refusal comes from the key type and has a code of
    // its own, different from the one for damaged data or a wrong password.
    EXPECT_EQ(kxt::code_name(KX_ERR_NOT_SUPPORTED),
              kxt::code_name(open(w.pkcs12("ed25519", "ed25519", "", kPassword), kPassword).rc));
}

TEST(PfxOpenssl, FileWithoutMacIsRefused) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    // The password is the right one, but without a MAC there is nothing to check it against, so
    // the file is refused before any content is returned.
    EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA),
              kxt::code_name(open(w.pkcs12("p256", "p256", "-nomac", kPassword), kPassword).rc));
}

TEST(PfxOpenssl, CertificateThroughTheLengthQuery) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    const std::string path = w.pkcs12("p256", "leaf", "-certfile ca.crt", kPassword);
    KX_ASYM_KEY key{};
    const Bytes cert = kxt::produce(
        [&](uint8_t* out, uint32_t* len) { return KxPfxParse(path.c_str(), kPassword, &key, out, len); });
    EXPECT_EQ(hex(w.cert("leaf")), hex(cert));
    // A short buffer: the length is stored and the key already read.
    uint8_t small[16];
    uint32_t len = sizeof small;
    // Clears the key that the calls above filled in, so the comparison below proves that the call
    // with the short buffer wrote it again.
    std::memset(&key, 0, sizeof key);
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxPfxParse(path.c_str(), kPassword, &key, small, &len));
    // len goes in as the capacity of 16 and comes back as the full certificate size, which lets a
    // caller allocate and try again.
    EXPECT_EQ(cert.size(), len);
    expect_same_key(w.reference("p256"), key, "short certificate buffer");
}

// ---- files assembled here ------------------------------------------------------

// SafeBag { type, [0] value, SET { localKeyId } } (no SET without an id).
Bytes bag(const Bytes& type, const Bytes& value, std::optional<Bytes> keyId) {
    // value has to be a complete DER element, because it is written into the [0] tag unchanged.
    // With a keyId, a friendlyName attribute is placed ahead of the localKeyId, so a parser has to
    // find the id by its OID and cannot take the first attribute.
    return build([&](Writer& w) {
        w.sequence([&](Writer& b) {
            b.oid(type);
            b.explicit_tagged(0, [&](Writer& v) { v.raw(value); });
            if (!keyId) return;
            b.set([&](Writer& attrs) {
                attrs.sequence([&](Writer& a) {
                    a.oid(oid_of(Id::kFriendlyName));
                    a.set([&](Writer& s) { s.element(kx::der::Tag::kBmpString, kxt::unhex("00410042")); });
                });
                attrs.sequence([&](Writer& a) {
                    a.oid(oid_of(Id::kLocalKeyId));
                    a.set([&](Writer& s) { s.octet_string(*keyId); });
                });
            });
        });
    });
}

// The unencrypted form of a key bag: the PKCS#8 structure is the bag value itself, with no
// encryption around it.
Bytes key_bag(const Bytes& pkcs8, std::optional<Bytes> keyId) {
    return bag(oid_of(Id::kKeyBag), pkcs8, keyId);
}

Bytes cert_bag(const Bytes& cert, std::optional<Bytes> keyId,
               const Bytes& type = oid_of(Id::kX509Certificate)) {
    // CertBag is a type OID followed by the certificate in an OCTET STRING under [0]. The type is
    // a parameter so that a test can label the same certificate bytes as something other than
    // X.509.
    const Bytes value = build([&](Writer& w) {
        w.sequence([&](Writer& s) {
            s.oid(type);
            s.explicit_tagged(0, [&](Writer& v) { v.octet_string(cert); });
        });
    });
    return bag(oid_of(Id::kCertBag), value, keyId);
}

// Keeps the bags in the given order, which matters to the walk tests: with several keys, the first
// one decides which pair is returned.
Bytes safe_contents(const std::vector<Bytes>& bags) {
    return build([&](Writer& w) {
        w.sequence([&](Writer& s) {
            for (const Bytes& b : bags) s.raw(b);
        });
    });
}

// ContentInfo of type data around content.
Bytes data_info(const Bytes& content) {
    // content is wrapped without being looked at, so tests can also pass bytes that are no valid
    // SafeContents.
    return build([&](Writer& w) {
        w.sequence([&](Writer& ci) {
            ci.oid(oid_of(Id::kPkcs7Data));
            ci.explicit_tagged(0, [&](Writer& x) { x.octet_string(content); });
        });
    });
}

// The ContentInfos of a PFX's authenticated safe, as they stand.
std::vector<Bytes> content_infos(const Bytes& pfx) {
    // Descends through the PFX sequence, past the version, into the outer ContentInfo, past its
    // type, through [0] and the OCTET STRING to the sequence inside. Any step that fails gives an
    // empty list, so callers have to check the count.
    kx::der::Reader in(pfx, kx::der::kTreeLengthBytes), root, ci, x, list;
    kx::der::Bytes safe;
    std::vector<Bytes> out;
    if (!in.sequence(root) || !root.skip() || !root.sequence(ci) || !ci.skip() ||
        !ci.enter(kx::der::Tag::context(0), x) || !x.octet_string(safe))
        return out;
    kx::der::Reader s(safe, kx::der::kTreeLengthBytes);
    if (!s.sequence(list)) return out;
    kx::der::Element e;
    while (list.next(e)) out.emplace_back(e.raw.begin(), e.raw.end());
    return out;
}

// A PFX around ContentInfos with a MAC that libcrypto computes.
struct Pfx {
    // Complete ContentInfo elements in file order. They are covered by the MAC that der()
    // computes, so an element taken from another file gets a valid MAC here.
    std::vector<Bytes> infos;
    const char* password = kPassword;  // null: the no-bytes form of the empty password
    int32_t iterations = 2048;         // as written; the MAC is computed with at least 1
    // Computes the MAC, while digestOid is what the file states. The two are set separately: a
    // test that changes the digest properly has to change both, and changing one alone makes a
    // file that contradicts itself.
    const EVP_MD* md = EVP_sha256();
    Bytes digestOid = oid_of(Id::kSha256);
    bool mac = true;
    bool wrongMac = false;
    // Only the stated type changes; the content stays an OCTET STRING with a matching MAC, so a
    // refusal is due to the type.
    Bytes authSafeType = oid_of(Id::kPkcs7Data);

    Bytes der() const {
        // These are the bytes under the MAC: the content of the OCTET STRING, without its own tag
        // and length.
        const Bytes safe = build([&](Writer& w) {
            w.sequence([&](Writer& s) {
                for (const Bytes& i : infos) s.raw(i);
            });
        });
        const Bytes salt = kxt::unhex("0102030405060708");
        const int iter = iterations < 1 ? 1 : iterations;
        Bytes value(EVP_MD_get_size(md));
        // Above 100000 iterations the derivation is skipped and the MAC stays all zero bytes,
        // since a count of 2^31 - 1 would run far too long. Such a file is only fit for cases
        // where the iteration bound refuses it before the MAC is compared.
        if (iter <= 100000) {
            uint8_t key[EVP_MAX_MD_SIZE];
            // A length of -1 makes libcrypto measure the string, so "" gives the form with a
            // terminator; a null password with length 0 gives the form of no bytes. The key is as
            // long as the digest.
            EXPECT_EQ(1, PKCS12_key_gen_utf8(password, password ? -1 : 0, const_cast<uint8_t*>(salt.data()),
                                             static_cast<int>(salt.size()), PKCS12_MAC_ID, iter,
                                             static_cast<int>(value.size()), key, md));
            unsigned len = 0;
            HMAC(md, key, static_cast<int>(value.size()), safe.data(), safe.size(), value.data(), &len);
        }
        // Flips a single bit and keeps the length, so only the comparison of the MAC value can
        // fail.
        if (wrongMac) value[0] ^= 1;
        return build([&](Writer& w) {
            w.sequence([&](Writer& p) {
                p.integer(Bytes{3});
                p.sequence([&](Writer& ci) {
                    ci.oid(authSafeType);
                    ci.explicit_tagged(0, [&](Writer& x) { x.octet_string(safe); });
                });
                // Ends the PFX sequence after the authenticated safe, which leaves macData out
                // entirely.
                if (!mac) return;
                p.sequence([&](Writer& m) {
                    m.sequence([&](Writer& di) {
                        di.sequence([&](Writer& a) {
                            a.oid(digestOid);
                            a.null();
                        });
                        di.octet_string(value);
                    });
                    m.octet_string(salt);
                    // A negative count is written as one raw content byte: -5 becomes FB, its
                    // two's complement form. This holds for -128 to -1 only.
                    if (iterations < 0) {
                        m.element(kx::der::Tag::kInteger, Bytes{static_cast<uint8_t>(iterations)});
                        return;
                    }
                    const auto u = static_cast<uint32_t>(iterations);
                    // Big-endian bytes of the count: 2048 gives 00 00 08 00. A count of 0 is
                    // written as 0 although the MAC was computed with one iteration, which is what
                    // the zero case relies on.
                    m.integer(Bytes{uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)});
                });
            });
        });
    }
};

// Parses through the bytes entry with an iteration bound.
Parsed parse(const Bytes& der, const char* password, uint32_t maxIterations = KX_PFX_MAX_ITERATIONS) {
    // Bypasses KxPfxParse, which takes a path and no iteration bound. The certificate arrives in
    // one call, without a length query.
    Parsed r;
    kx::pkcs12::Options o;
    o.maxIterations = maxIterations;
    r.rc = kx::guarded<kx::ossl::Engine>([&] { return kx::pkcs12::parse(der, password, r.key, r.cert, o); });
    return r;
}

TEST(PfxWalk, BagsAnywhereWalkToTheKeysOwnCertificate) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    // The ids differ in length as well as in value. id1 ties the p256 key to the leaf certificate,
    // id2 the RSA key to its self-signed one.
    const Bytes id1 = kxt::unhex("11"), id2 = kxt::unhex("2222");
    const Bytes key1 = w.pkcs8("p256"), cert1 = w.cert("leaf"), ca = w.cert("ca");
    const Bytes key2 = w.pkcs8("rsa2048"), cert2 = w.cert("rsa2048");
    struct Case {
        const char* what;
        std::vector<Bytes> infos;
        uint32_t rc;
        const char* key;  // the key (and certificate) expected
    };
    auto data = [](std::vector<Bytes> bags) { return data_info(safe_contents(bags)); };
    const Bytes nested =
        bag(oid_of(Id::kSafeContentsBag), safe_contents({cert_bag(cert1, id1)}), std::nullopt);
    // The value is an empty SEQUENCE, which is no real CRL, and the id equals that of the wanted
    // key. The bag can only be passed over if it is skipped by type without its value being
    // interpreted. The secret bag below works the same way.
    const Bytes crl = bag(oid_of(Id::kCrlBag), build([](Writer& x) { x.sequence([](Writer&) {}); }), id1);
    const Bytes secret =
        bag(oid_of(Id::kSecretBag), build([](Writer& x) { x.sequence([](Writer&) {}); }), id1);
    // A digest OID stands in the place of the bag type. Unlike CRL and secret bags, an
    // unrecognized type refuses the file, even when a complete pair follows.
    const Bytes unknown = bag(oid_of(Id::kSha256), build([](Writer& x) { x.null(); }), id1);
    const Bytes signedData = build([&](Writer& x) {
        x.sequence([&](Writer& ci) {
            ci.oid(oid_of(Id::kPkcs7SignedData));
            ci.explicit_tagged(0, [](Writer& s) { s.sequence([](Writer&) {}); });
        });
    });
    // Seven ContentInfos of filler put the pair in eighth place, the last one that is still
    // searched. With eight of them, as in nine below, the pair is not reached and the result is
    // the same as for a file without a key.
    std::vector<Bytes> eight(7, data({crl}));
    eight.push_back(data({key_bag(key1, id1), cert_bag(cert1, id1)}));
    std::vector<Bytes> nine(8, data({crl}));
    nine.push_back(data({key_bag(key1, id1), cert_bag(cert1, id1)}));
    // The first key met in file order is the one returned, and its certificate is the one with the
    // same localKeyId, wherever it stands. In the third case the certificates are ordered 2, 1 and
    // the keys 1, 2: key 1 wins and takes the second certificate. Without ids nothing is paired,
    // even if the file holds just one key and one certificate. An empty list of ContentInfos has
    // its own code, KX_ERR_NOT_FOUND.
    const Case cases[] = {
        {"CA before the leaf, key after",
         {data({cert_bag(ca, std::nullopt), cert_bag(cert1, id1)}), data({key_bag(key1, id1)})},
         KX_OK,
         "p256"},
        {"key and certificate in one SafeContents",
         {data({key_bag(key1, id1), cert_bag(cert1, id1)})},
         KX_OK,
         "p256"},
        {"two pairs: the first key's certificate is the second",
         {data({cert_bag(cert2, id2), cert_bag(cert1, id1)}), data({key_bag(key1, id1), key_bag(key2, id2)})},
         KX_OK,
         "p256"},
        {"two pairs, the RSA key first",
         {data({key_bag(key2, id2), cert_bag(cert1, id1), key_bag(key1, id1)}), data({cert_bag(cert2, id2)})},
         KX_OK,
         "rsa2048"},
        {"certificate in a nested safeContentsBag", {data({key_bag(key1, id1), nested})}, KX_OK, "p256"},
        {"CRL and secret bags are ignored",
         {data({crl, secret, key_bag(key1, id1), cert_bag(cert1, id1)})},
         KX_OK,
         "p256"},
        {"a signedData ContentInfo is passed over",
         {signedData, data({key_bag(key1, id1), cert_bag(cert1, id1)})},
         KX_OK,
         "p256"},
        {"the pair in the eighth ContentInfo", eight, KX_OK, "p256"},
        {"the pair in the ninth ContentInfo", nine, KX_ERR_INVALID_DATA, nullptr},
        {"key without certificate",
         {data({key_bag(key1, id1), cert_bag(ca, std::nullopt)})},
         KX_ERR_INVALID_DATA,
         nullptr},
        {"certificate without key", {data({cert_bag(cert1, id1)})}, KX_ERR_INVALID_DATA, nullptr},
        {"certificate of another localKeyId",
         {data({key_bag(key1, id1), cert_bag(cert1, id2)})},
         KX_ERR_INVALID_DATA,
         nullptr},
        {"bags without localKeyId",
         {data({key_bag(key1, std::nullopt), cert_bag(cert1, std::nullopt)})},
         KX_ERR_INVALID_DATA,
         nullptr},
        {"a certificate bag of another type",
         {data({key_bag(key1, id1), cert_bag(cert1, id1, oid_text("1.2.840.113549.1.9.22.2"))})},
         KX_ERR_INVALID_DATA,
         nullptr},
        {"an unknown bag type",
         {data({unknown, key_bag(key1, id1), cert_bag(cert1, id1)})},
         KX_ERR_NOT_SUPPORTED,
         nullptr},
        {"a key outside the table",
         {data({key_bag(w.pkcs8("ed25519"), id1), cert_bag(cert1, id1)})},
         KX_ERR_NOT_SUPPORTED,
         nullptr},
        {"a SafeContents that is not DER",
         {data_info(kxt::unhex("3005020101")), data({key_bag(key1, id1), cert_bag(cert1, id1)})},
         KX_ERR_INVALID_DATA,
         nullptr},
        {"a SafeContents that is not a SEQUENCE",
         {data_info(kxt::unhex("3100"))},
         KX_ERR_INVALID_DATA,
         nullptr},
        {"no ContentInfo", {}, KX_ERR_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        Pfx pfx;
        pfx.infos = c.infos;
        const Parsed p = parse(pfx.der(), kPassword);
        ASSERT_EQ(kxt::code_name(c.rc), kxt::code_name(p.rc)) << c.what;
        if (c.key == nullptr) {
            // A refusal must not hand out a certificate, even where one was present in the file.
            EXPECT_TRUE(p.cert.empty()) << c.what;
            continue;
        }
        // The p256 key is paired with the leaf certificate in these files, the RSA key with the
        // certificate of its own name.
        const std::string cert = std::string(c.key) == "p256" ? "leaf" : c.key;
        EXPECT_EQ(hex(w.cert(cert)), hex(p.cert)) << c.what;
        expect_same_key(w.reference(c.key), p.key, c.what);
    }
}

TEST(PfxWalk, ContentThatDoesNotDecryptIsPassedOver) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    // The encrypted certificates of a file made under another password.
    const std::vector<Bytes> foreign = content_infos(w.pkcs12_der("p256", "leaf", "", "another"));
    // Two ContentInfos are expected: the encrypted certificates and the data holding the key. This
    // check also stops the test when content_infos could not read the file, before foreign[0] is
    // used.
    ASSERT_EQ(2u, foreign.size());
    const Bytes id = kxt::unhex("01");
    Pfx pfx;
    // The foreign element is covered by a new MAC under kPassword, so the MAC check passes and
    // only the decryption of that element fails.
    pfx.infos = {foreign[0],
                 data_info(safe_contents({key_bag(w.pkcs8("p256"), id), cert_bag(w.cert("leaf"), id)}))};
    const Parsed p = parse(pfx.der(), kPassword);
    ASSERT_EQ(kxt::code_name(KX_OK), kxt::code_name(p.rc));
    EXPECT_EQ(hex(w.cert("leaf")), hex(p.cert));
    // With the readable pair gone, only the undecryptable content is left, and passing over it
    // leaves no key to return.
    pfx.infos.pop_back();
    EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), kxt::code_name(parse(pfx.der(), kPassword).rc));
}

TEST(PfxMac, Refusals) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    const Bytes id = kxt::unhex("01");
    const Bytes pair = data_info(safe_contents({key_bag(w.pkcs8("p256"), id), cert_bag(w.cert("leaf"), id)}));
    struct Case {
        const char* what;
        // Alters one aspect of a Pfx that would otherwise open, as the first row confirms, so a
        // refusal can be traced to that change.
        std::function<void(Pfx&)> change;
        uint32_t rc;
    };
    // The SHA-224 row changes md alone, giving a MAC of 28 bytes under an OID that calls for 32.
    // The SHA3-256 row changes both, so its MAC is correct and the digest itself is what is
    // refused. In the last row the MAC is only zero bytes, yet KX_ERR_NOT_SUPPORTED is expected
    // and not KX_ERR_INVALID_DATA: the bound has to be applied before the MAC is computed.
    const Case cases[] = {
        {"as built", [](Pfx&) {}, KX_OK},
        {"iteration count 0 counts as 1", [](Pfx& p) { p.iterations = 0; }, KX_OK},
        {"a negative iteration count counts as 1", [](Pfx& p) { p.iterations = -5; }, KX_OK},
        {"SHA-1 MAC", [](Pfx& p) { p.md = EVP_sha1(), p.digestOid = oid_of(Id::kSha1); }, KX_OK},
        {"MD5 MAC", [](Pfx& p) { p.md = EVP_md5(), p.digestOid = oid_of(Id::kMd5); }, KX_OK},
        {"a MAC bit changed", [](Pfx& p) { p.wrongMac = true; }, KX_ERR_INVALID_DATA},
        {"no macData", [](Pfx& p) { p.mac = false; }, KX_ERR_INVALID_DATA},
        {"a MAC shorter than the digest", [](Pfx& p) { p.md = EVP_sha224(); }, KX_ERR_INVALID_DATA},
        {"MAC digest SHA3-256",
         [](Pfx& p) { p.md = EVP_sha3_256(), p.digestOid = oid_text("2.16.840.1.101.3.4.2.8"); },
         KX_ERR_NOT_SUPPORTED},
        {"MAC digest that is no digest", [](Pfx& p) { p.digestOid = oid_of(Id::kRsaEncryption); },
         KX_ERR_NOT_SUPPORTED},
        {"authenticated safe of type signedData",
         [](Pfx& p) { p.authSafeType = oid_of(Id::kPkcs7SignedData); }, KX_ERR_INVALID_DATA},
        {"MAC iterations above the bound", [](Pfx& p) { p.iterations = KX_PFX_MAX_ITERATIONS + 1; },
         KX_ERR_NOT_SUPPORTED},
        {"MAC iterations at 2^31 - 1", [](Pfx& p) { p.iterations = INT32_MAX; }, KX_ERR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        Pfx pfx;
        pfx.infos = {pair};
        c.change(pfx);
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(parse(pfx.der(), kPassword).rc)) << c.what;
    }
}

TEST(PfxMac, IterationBoundOfTheBytesEntry) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    // MAC, certificates and key with 2048 iterations.
    const Bytes file = w.pkcs12_der("p256", "p256", "", kPassword);
    // The bound is inclusive: 2048 iterations pass with a limit of 2048 and are refused with 2047.
    EXPECT_EQ(KX_OK, parse(file, kPassword, 2048).rc);
    EXPECT_EQ(kxt::code_name(KX_ERR_NOT_SUPPORTED), kxt::code_name(parse(file, kPassword, 2047).rc));
    // A MAC of 1 iteration over contents of 4096: the encrypted certificates
    // are passed over, the shrouded key is refused.
    const Bytes high = w.pkcs12_der("p256", "p256", "-nomaciter -iter 4096", kPassword);
    EXPECT_EQ(kxt::code_name(KX_ERR_NOT_SUPPORTED), kxt::code_name(parse(high, kPassword, 2048).rc));
    // The same file opens once the bound reaches its 4096 iterations, so the refusal above came
    // from the bound alone.
    EXPECT_EQ(KX_OK, parse(high, kPassword, 4096).rc);
}

// ---- files, arguments, damage ------------------------------------------------------

TEST(PfxFile, FilesThatAreNoPfx) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    KX_ASYM_KEY key;
    uint32_t len = 0;
    const auto rc = [&](const std::string& path) {
        return kxt::code_name(KxPfxParse(path.c_str(), kPassword, &key, nullptr, &len));
    };
    // Failures to open or read the file come back as the system's errno value, whereas a file that
    // is read but holds no PFX gives a library code.
    EXPECT_EQ(kxt::code_name(ENOENT), rc(w.dir().path("missing.p12")));
    // An empty name makes the path that of the directory itself.
    EXPECT_EQ(kxt::code_name(EISDIR), rc(w.dir().path("")));
    EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), rc(w.file(Bytes())));
    // A DER certificate is well-formed and also begins with a SEQUENCE, so it is refused for its
    // structure; the PEM file after it is not DER at all.
    EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), rc(w.dir().path("leaf.cer")));
    EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), rc(w.dir().path("leaf.crt")));
    // A FIFO without a writer: refused at once rather than waited on.
    const std::string fifo = w.dir().path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), rc(fifo));
    EXPECT_EQ(kxt::code_name(KX_ERR_INVALID_DATA), rc("/dev/null"));
}

TEST(PfxFile, ArgumentChecks) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    const std::string path = w.pkcs12("p256", "p256", "", kPassword);
    KX_ASYM_KEY key;
    uint8_t cert[4096];
    uint32_t len = sizeof cert;
    // Each call passes one null argument and keeps the others valid. A null certificate buffer is
    // not among them, because that is the length query. The last call shows that the unchanged
    // arguments do work.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPfxParse(nullptr, kPassword, &key, cert, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPfxParse(path.c_str(), nullptr, &key, cert, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPfxParse(path.c_str(), kPassword, nullptr, cert, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxPfxParse(path.c_str(), kPassword, &key, cert, nullptr));
    EXPECT_EQ(KX_OK, KxPfxParse(path.c_str(), kPassword, &key, cert, &len));
}

// Every cut and a changed byte at every 61st place: refused (or, for a
// byte the MAC does not cover, read as before), never a crash.
TEST(PfxFile, DamagedFiles) {
    Workshop& w = workshop();
    ASSERT_TRUE(w.ok());
    // Key and certificates are left unencrypted, so that the changes fall on plain DER structure
    // as well as on the MAC data.
    const Bytes file = w.pkcs12_der("p256", "p256", "-keypbe NONE -certpbe NONE", kPassword);
    // With an empty file both loops would run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(file.empty());
    const Parsed good = parse(file, kPassword);
    ASSERT_EQ(KX_OK, good.rc);
    // Begins with a cut at 0, so empty input is covered, and goes on in steps of 7 bytes, always
    // short of the full length.
    for (size_t n = 0; n < file.size(); n += 7) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(KX_OK, parse(cut, kPassword).rc) << "cut at " << n;
    }
    for (size_t i = 0; i < file.size(); i += 61) {
        Bytes changed = file;
        changed[i] ^= 0x40;
        const Parsed p = parse(changed, kPassword);
        // Acceptance is allowed only if the certificate equals that of the intact file; any
        // refusal code will do.
        if (p.rc == KX_OK) {
            EXPECT_EQ(hex(good.cert), hex(p.cert)) << "byte " << i;
        }
    }
}

}  // namespace
