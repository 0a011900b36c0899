// PKCS#8 PrivateKeyInfo, SEC 1 ECPrivateKey and ECParameters into the key
// record: keys that `openssl genpkey` made on every table curve, named and
// with explicit parameters, and RSA keys read to the record libcrypto sees;
// the fields of hand-built structures changed one at a time.
#include <gtest/gtest.h>
#include <kxcommon/ecc.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "../der_build.h"
#include "../openssl_peer.h"
#include "asym/ecc/curves.h"
#include "internal/guard.h"
#include "internal/ossl.h"
#include "pki/der/pkcs8.h"
#include "pki/der/writer.h"
#include "pki/oid_registry.h"
#include "testutil.h"

namespace {

using kx::der::Writer;
using kx::oid::Id;
using kxt::build;
using kxt::Bytes;
using kxt::cat;
using kxt::expect_same_key;
using kxt::hex;
using kxt::oid_of;
using kxt::oid_text;
using kxt::unhex;

// Runs the reader under test inside kx::guarded with the kx::ossl::Engine parameter and hands back
// its result code. The caller owns the record, which the reader fills or clears through the
// reference.
uint32_t read_pkcs8(const Bytes& der, KX_ASYM_KEY& key) {
    return kx::guarded<kx::ossl::Engine>([&] { return kx::der::read_private_key_info(der, key); });
}

// The openssl name does double duty: it is the value given to ec_paramgen_curve and the stem of
// the file names, so it has to be valid as both. The id is the type expected in the record.
struct CurveCase {
    const char* openssl;
    uint32_t id;
};
// Each row costs two generated keys, one per parameter encoding, and the test over this table
// reads both back. A new row therefore needs a curve that openssl can generate and that the curve
// table knows.
constexpr CurveCase kCurves[] = {
    {"SM2", KX_ECC_CURVE_SM2},
    {"prime192v1", KX_ECC_CURVE_P192},
    {"secp224r1", KX_ECC_CURVE_P224},
    {"prime256v1", KX_ECC_CURVE_P256},
    {"secp384r1", KX_ECC_CURVE_P384},
    {"secp521r1", KX_ECC_CURVE_P521},
    {"secp192k1", KX_ECC_CURVE_SECP192K1},
    {"secp224k1", KX_ECC_CURVE_SECP224K1},
    {"secp256k1", KX_ECC_CURVE_SECP256K1},
};

// Keys by openssl genpkey, as unencrypted PKCS#8 DER, made once.
class Keys {
public:
    // Generates all the files up front: nine curves in two encodings, then the RSA keys, the
    // unsupported kinds and one SEC 1 file. Names follow the pattern "secp256k1-explicit", which
    // the tests rebuild when they look a key up. The SEC 1 conversion has to come after the curve
    // loop because it reads a PEM file made there.
    Keys() : dir_("kx_pkcs8") {
        for (const CurveCase& c : kCurves)
            for (const char* enc : {"named_curve", "explicit"})
                make(std::string(c.openssl) + "-" + enc,
                     std::string("-algorithm EC -pkeyopt ec_paramgen_curve:") + c.openssl +
                         " -pkeyopt ec_param_enc:" + enc);
        make("rsa1024", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024");
        make("rsa2048", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
        // These three are outside the reader's reach in different ways: another algorithm, a curve
        // named by an OID that has no table row, and the same curve spelled out as numbers.
        make("ed25519", "-algorithm ED25519");
        make("brainpool", "-algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP256r1");
        make("brainpool-explicit",
             "-algorithm EC -pkeyopt ec_paramgen_curve:brainpoolP256r1 -pkeyopt ec_param_enc:explicit");
        // The SEC 1 form of a P-256 key, with its parameters inside.
        ok_ = ok_ && dir_.run("openssl ec -in prime256v1-named_curve.pem -outform DER -out p256.sec1");
    }
    // Tests assert this before they use a key, so a failed command shows up as a failed setup and
    // not as a puzzling parse error.
    bool ok() const { return ok_; }
    Bytes pkcs8(const std::string& name) const { return dir_.read(name + ".der"); }
    Bytes sec1() const { return dir_.read("p256.sec1"); }
    // Starts from the PEM file, not the DER one, so the expected record does not pass through
    // read_private_key_info. The type is supplied by the caller.
    KX_ASYM_KEY reference(const std::string& name, uint32_t type) const {
        return kxt::reference_key(dir_.path(name + ".pem"), type);
    }

private:
    // Writes the key twice: name.pem, kept for reference(), and name.der, the input of the reader.
    // The && chain stops at the first failure, so once ok_ is false no later command runs and it
    // stays false.
    void make(const std::string& name, const std::string& args) {
        ok_ =
            ok_ && dir_.run("openssl genpkey " + args + " -out " + name + ".pem") &&
            dir_.run("openssl pkcs8 -topk8 -nocrypt -in " + name + ".pem -outform DER -out " + name + ".der");
    }
    kxt::OpensslDir dir_;
    // Set by its initializer before the constructor body runs, which matters because each make()
    // call combines its own result with the value already here.
    bool ok_ = true;
};

// A function-local static: the commands run on the first call and the tests of the process share
// the result. A run filtered to tests that don't call this starts no openssl command.
const Keys& keys() {
    static const Keys k;
    return k;
}

TEST(Pkcs8, OpensslKeysOfEveryTableCurveNamedAndExplicit) {
    ASSERT_TRUE(keys().ok()) << "openssl genpkey failed";
    for (const CurveCase& c : kCurves) {
        for (const char* enc : {"named_curve", "explicit"}) {
            const std::string name = std::string(c.openssl) + "-" + enc;
            KX_ASYM_KEY key;
            ASSERT_EQ(KX_OK, read_pkcs8(keys().pkcs8(name), key)) << name;
            // The named and the explicit key of a curve are generated separately and hold
            // different secrets, so each is compared with its own reference. Both must give the
            // table's id as the type.
            expect_same_key(keys().reference(name, c.id), key, name);
        }
    }
}

TEST(Pkcs8, OpensslRsaKeys) {
    ASSERT_TRUE(keys().ok());
    for (const char* name : {"rsa1024", "rsa2048"}) {
        KX_ASYM_KEY key;
        ASSERT_EQ(KX_OK, read_pkcs8(keys().pkcs8(name), key)) << name;
        expect_same_key(keys().reference(name, KX_ASYM_RSA), key, name);
    }
}

TEST(Pkcs8, KeysOutsideTheTableAreNotSupported) {
    ASSERT_TRUE(keys().ok());
    for (const char* name : {"ed25519", "brainpool", "brainpool-explicit"}) {
        KX_ASYM_KEY key;
        // Filled with a non-zero pattern first, so the zeros checked below can only have been
        // written by the reader.
        std::memset(&key, 0xA5, sizeof key);
        EXPECT_EQ(KX_ERR_NOT_SUPPORTED, read_pkcs8(keys().pkcs8(name), key)) << name;
        // The OR is zero only when both fields are zero.
        EXPECT_EQ(0u, key.type | key.keyLen) << name << ": the record is left cleared";
    }
}

TEST(Pkcs8, Sec1KeyNamesItsCurveInside) {
    ASSERT_TRUE(keys().ok());
    KX_ASYM_KEY key;
    const Bytes der = keys().sec1();
    // The 0 stands for no curve named outside, which leaves the parameters inside the ECPrivateKey
    // to decide.
    EXPECT_EQ(KX_OK,
              kx::guarded<kx::ossl::Engine>([&] { return kx::der::read_ec_private_key(der, 0, key); }));
    expect_same_key(keys().reference("prime256v1-named_curve", KX_ECC_CURVE_P256), key, "SEC 1");
    // The same bytes again, now with P-384 named by the caller. The P-256 parameters inside
    // contradict it, and the key is refused instead of one side winning.
    EXPECT_EQ(KX_ERR_INVALID_DATA, kx::guarded<kx::ossl::Engine>([&] {
                  return kx::der::read_ec_private_key(der, KX_ECC_CURVE_P384, key);
              }))
        << "the curve named outside disagrees";
}

// ---- hand-built structures ---------------------------------------------------

const kx::ecc::Curve& p256() { return *kx::ecc::find_curve(KX_ECC_CURVE_P256); }

// The curve table keeps its numbers as hex text; this turns one into the big-endian bytes that the
// writer takes.
Bytes table_number(const char* hexText) { return unhex(hexText); }

// The parts of explicit parameters, P-256's unless changed.
struct Explicit {
    Bytes fieldType = oid_of(Id::kPrimeField);
    Bytes p = table_number(p256().p);
    Bytes a = table_number(p256().a);
    Bytes b = table_number(p256().b);
    // Left out of the encoding while unset. When present it follows b inside the curve's SEQUENCE.
    std::optional<Bytes> seed;
    // Uncompressed form: 04, then x and y at full field width, 65 bytes for P-256.
    Bytes base = cat({Bytes{0x04}, table_number(p256().gx), table_number(p256().gy)});
    Bytes n = table_number(p256().n);
    std::optional<uint8_t> cofactor = 1;

    // Writes the fields in ECParameters order: version, field, curve, base point, order, cofactor.
    // The prime is written whatever fieldType says, so the characteristic-two case differs from a
    // good key in its OID alone.
    void write(Writer& w) const {
        w.sequence([&](Writer& s) {
            s.integer(Bytes{1});
            s.sequence([&](Writer& f) {
                f.oid(fieldType);
                f.integer(p);
            });
            s.sequence([&](Writer& c) {
                c.octet_string(a);
                c.octet_string(b);
                if (seed) c.bit_string(*seed);
            });
            s.octet_string(base);
            s.integer(n);
            if (cofactor) s.integer(Bytes{*cofactor});
        });
    }
};

// An ECPrivateKey and the PrivateKeyInfo around it, P-256 with a valid d
// unless changed.
struct EcKey {
    int version = 0;                      // of the PrivateKeyInfo
    // An empty function writes nothing at all, which is how a case gets an AlgorithmIdentifier
    // without parameters. That is a different input from an explicit NULL.
    std::function<void(Writer&)> params;  // the algorithm's parameters
    int ecVersion = 1;
    Bytes d = unhex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");
    std::function<void(Writer&)> innerParams;  // [0] of the ECPrivateKey
    // Written whenever it is set, without regard to version, so that a case can pair the field
    // with the wrong version.
    bool publicKey = false;                    // [1] of the PrivateKeyInfo (version 1)
    Bytes trailing;

    // Works from the inside out: the ECPrivateKey is encoded first because its finished bytes are
    // the content of the outer OCTET STRING. The trailing bytes go after the outer SEQUENCE and
    // are not counted in its length.
    Bytes der() const {
        const Bytes ec = build([&](Writer& w) {
            w.sequence([&](Writer& s) {
                s.integer(Bytes{static_cast<uint8_t>(ecVersion)});
                s.octet_string(d);
                if (innerParams) s.explicit_tagged(0, innerParams);
            });
        });
        Bytes out = build([&](Writer& w) {
            w.sequence([&](Writer& s) {
                s.integer(Bytes{static_cast<uint8_t>(version)});
                s.sequence([&](Writer& alg) {
                    alg.oid(oid_of(Id::kEcPublicKey));
                    if (params) params(alg);
                });
                s.octet_string(ec);
                if (publicKey) s.element(kx::der::Tag::context_primitive(1), Bytes{0x00, 0x04});
            });
        });
        out.insert(out.end(), trailing.begin(), trailing.end());
        return out;
    }
};

void named(Writer& w, Id curve) { w.oid(oid_of(curve)); }

TEST(Pkcs8, HandBuiltCurveKeys) {
    const std::string n = p256().n;
    Bytes nMinus1 = unhex(n);
    // The order is an odd prime, so its last byte is not zero and the subtraction needs no borrow.
    nMinus1.back() -= 1;
    const auto p256Named = [](Writer& w) { named(w, Id::kPrime256v1); };
    struct Case {
        const char* what;
        std::function<void(EcKey&)> change;
        uint32_t rc;
    };
    // Leading zeros do not count against d: 34 bytes with two zeros in front are accepted, while
    // 33 bytes starting with 01 are refused. The accepted values run from 1 to n - 1. For the
    // parameters, KX_ERR_NOT_SUPPORTED marks a recognised form that names nothing in the table,
    // and KX_ERR_INVALID_DATA marks parameters that are absent or of the wrong type.
    const Case cases[] = {
        {"as built", [](EcKey&) {}, KX_OK},
        {"d with two more leading zeros", [](EcKey& k) { k.d.insert(k.d.begin(), 2, 0); }, KX_OK},
        {"d = 1, one byte", [](EcKey& k) { k.d = {1}; }, KX_OK},
        {"d = n - 1", [&](EcKey& k) { k.d = nMinus1; }, KX_OK},
        {"d = n", [&](EcKey& k) { k.d = unhex(n); }, KX_ERR_INVALID_DATA},
        {"d all ones", [](EcKey& k) { k.d.assign(32, 0xFF); }, KX_ERR_INVALID_DATA},
        {"d = 0", [](EcKey& k) { k.d = {0}; }, KX_ERR_INVALID_DATA},
        {"d empty", [](EcKey& k) { k.d.clear(); }, KX_ERR_INVALID_DATA},
        {"d longer than the field", [](EcKey& k) { k.d.insert(k.d.begin(), 1, 1); }, KX_ERR_INVALID_DATA},
        {"ECPrivateKey version 0", [](EcKey& k) { k.ecVersion = 0; }, KX_ERR_INVALID_DATA},
        {"PrivateKeyInfo version 2", [](EcKey& k) { k.version = 2; }, KX_ERR_INVALID_DATA},
        {"version 1 with a publicKey", [](EcKey& k) { k.version = 1, k.publicKey = true; }, KX_OK},
        {"publicKey in version 0", [](EcKey& k) { k.publicKey = true; }, KX_ERR_INVALID_DATA},
        {"a byte after the key", [](EcKey& k) { k.trailing = {0}; }, KX_ERR_INVALID_DATA},
        {"the same curve inside", [&](EcKey& k) { k.innerParams = p256Named; }, KX_OK},
        {"another curve inside",
         [](EcKey& k) { k.innerParams = [](Writer& w) { named(w, Id::kSecp384r1); }; }, KX_ERR_INVALID_DATA},
        {"no parameters", [](EcKey& k) { k.params = nullptr; }, KX_ERR_INVALID_DATA},
        {"implicit parameters (NULL)", [](EcKey& k) { k.params = [](Writer& w) { w.null(); }; },
         KX_ERR_NOT_SUPPORTED},
        {"a curve OID outside the table",
         [](EcKey& k) { k.params = [](Writer& w) { w.oid(oid_text("1.3.36.3.3.2.8.1.1.7")); }; },
         KX_ERR_NOT_SUPPORTED},
        {"an OID that is not a curve", [](EcKey& k) { k.params = [](Writer& w) { named(w, Id::kSha256); }; },
         KX_ERR_NOT_SUPPORTED},
        {"parameters of another type", [](EcKey& k) { k.params = [](Writer& w) { w.integer(Bytes{1}); }; },
         KX_ERR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        EcKey k;
        // Set before the change is applied, so that a case can replace or remove the parameters.
        k.params = p256Named;
        c.change(k);
        KX_ASYM_KEY key;
        const uint32_t rc = read_pkcs8(k.der(), key);
        // Compared as names, so that a mismatch prints the two codes in readable form.
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(rc)) << c.what;
        if (rc != KX_OK) {
            EXPECT_EQ(0u, key.type | key.keyLen) << c.what << ": the record is left cleared";
            continue;
        }
        EXPECT_EQ(KX_ECC_CURVE_P256, key.type) << c.what;
        // The length is that of the field, not of d as written: the one-byte d = 1 also gives 32.
        EXPECT_EQ(32u, key.keyLen) << c.what;
    }

    // d = 1 has the generator as its point, d right-aligned.
    EcKey one;
    one.params = p256Named;
    one.d = {1};
    KX_ASYM_KEY key;
    ASSERT_EQ(KX_OK, read_pkcs8(one.der(), key));
    // The hand-built ECPrivateKey carries no public key, so x and y have to be computed from d.
    // With d = 1 the product is the generator itself, which the table supplies.
    EXPECT_EQ(std::string(p256().gx), hex(key.ecc.x, 32));
    EXPECT_EQ(std::string(p256().gy), hex(key.ecc.y, 32));
    EXPECT_EQ(std::string(63, '0') + "1", hex(key.ecc.d, 32));
}

TEST(Pkcs8, HandBuiltExplicitParameters) {
    struct Case {
        const char* what;
        std::function<void(Explicit&)> change;
        uint32_t rc;
    };
    // Well-shaped numbers that match no table row give KX_ERR_NOT_SUPPORTED; wrong lengths give
    // KX_ERR_INVALID_DATA. The compressed point keeps its prefix and x, 33 bytes, and counts as
    // unsupported, while 04 followed by 63 bytes is malformed. Unlike d, a coefficient may not
    // exceed the field width even when the extra byte is zero.
    const Case cases[] = {
        {"P-256 as in the table", [](Explicit&) {}, KX_OK},
        {"with the seed", [](Explicit& e) { e.seed = Bytes(20, 0xC4); }, KX_OK},
        {"without the cofactor", [](Explicit& e) { e.cofactor.reset(); }, KX_OK},
        {"a without its leading byte",
         [](Explicit& e) {
             e.a.erase(e.a.begin());  // P-256's a starts FF: now a different number
         },
         KX_ERR_NOT_SUPPORTED},
        {"b changed", [](Explicit& e) { e.b.back() ^= 1; }, KX_ERR_NOT_SUPPORTED},
        {"order changed", [](Explicit& e) { e.n.back() ^= 2; }, KX_ERR_NOT_SUPPORTED},
        {"cofactor 2", [](Explicit& e) { e.cofactor = 2; }, KX_ERR_NOT_SUPPORTED},
        {"characteristic-two field", [](Explicit& e) { e.fieldType = oid_text("1.2.840.10045.1.2"); },
         KX_ERR_NOT_SUPPORTED},
        {"compressed base point", [](Explicit& e) { e.base.resize(33), e.base[0] = 0x02; },
         KX_ERR_NOT_SUPPORTED},
        {"base point one byte short", [](Explicit& e) { e.base.pop_back(); }, KX_ERR_INVALID_DATA},
        {"a longer than the field", [](Explicit& e) { e.a.insert(e.a.begin(), 1, 0); }, KX_ERR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        Explicit e;
        c.change(e);
        EcKey k;
        // Captures e by reference, so der() has to run while e is still alive, as it does within
        // this iteration.
        k.params = [&](Writer& w) { e.write(w); };
        KX_ASYM_KEY key;
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(read_pkcs8(k.der(), key))) << c.what;
    }

    // A coefficient written without its leading zeros (secp256k1's a = 0 as
    // one byte) still matches.
    const kx::ecc::Curve& k1 = *kx::ecc::find_curve(KX_ECC_CURVE_SECP256K1);
    Explicit e;
    // The field type and the cofactor of 1 carry over from P-256, as both curves share them. The
    // default d also stays: it starts with C9 and is below secp256k1's order, which starts with
    // FF.
    e.p = unhex(k1.p);
    e.a = {0};
    e.b = {7};
    e.base = cat({Bytes{0x04}, unhex(k1.gx), unhex(k1.gy)});
    e.n = unhex(k1.n);
    EcKey k;
    k.params = [&](Writer& w) { e.write(w); };
    KX_ASYM_KEY key;
    ASSERT_EQ(KX_OK, read_pkcs8(k.der(), key));
    EXPECT_EQ(KX_ECC_CURVE_SECP256K1, key.type);
}

TEST(Pkcs8, HandBuiltRsaKeys) {
    ASSERT_TRUE(keys().ok());
    // The RSAPrivateKey of openssl's PKCS#8, wrapped again with the algorithm's parameters changed.
    const Bytes original = keys().pkcs8("rsa1024");
    kx::der::Reader in(original), info, alg;
    kx::der::Bytes rsa;
    // Follows the PrivateKeyInfo in order: step into the outer SEQUENCE, pass over the version,
    // take the AlgorithmIdentifier, then the OCTET STRING. The && keeps a later read from starting
    // at the wrong element after a refusal.
    ASSERT_TRUE(in.sequence(info) && info.skip() && info.sequence(alg) && info.octet_string(rsa));
    // An owned copy, because rsa is a view and the cases below need bytes they can shorten and
    // extend.
    const Bytes rsaKey(rsa.begin(), rsa.end());
    // Encodes the lengths afresh around whatever it is given, so the outer structure stays
    // consistent and a damaged privateKey is the one thing wrong.
    auto wrap = [](const Bytes& privateKey, bool withNull, const Bytes& algorithm) {
        return build([&](Writer& w) {
            w.sequence([&](Writer& s) {
                s.integer(Bytes{0});
                s.sequence([&](Writer& a) {
                    a.oid(algorithm);
                    if (withNull) a.null();
                });
                s.octet_string(privateKey);
            });
        });
    };
    const Bytes rsaOid = oid_of(Id::kRsaEncryption);
    const KX_ASYM_KEY want = keys().reference("rsa1024", KX_ASYM_RSA);
    KX_ASYM_KEY key;
    // openssl writes a NULL here for RSA; leaving it out must give the same record.
    ASSERT_EQ(KX_OK, read_pkcs8(wrap(rsaKey, false, rsaOid), key)) << "parameters absent";
    expect_same_key(want, key, "parameters absent");

    struct Case {
        const char* what;
        Bytes der;
        uint32_t rc;
    };
    // The wrapper's OCTET STRING will fit these bytes exactly, but the SEQUENCE inside still
    // claims one byte more than is there.
    const Bytes cut(rsaKey.begin(), rsaKey.end() - 1);
    Bytes longer = rsaKey;
    longer.push_back(0);
    // The rsassa-pss case holds the same intact key, so the algorithm OID alone causes the
    // refusal.
    const Case cases[] = {
        {"privateKey holds an INTEGER", wrap(unhex("020101"), true, rsaOid), KX_ERR_INVALID_DATA},
        {"RSAPrivateKey cut short", wrap(cut, true, rsaOid), KX_ERR_INVALID_DATA},
        {"a byte after the RSAPrivateKey", wrap(longer, true, rsaOid), KX_ERR_INVALID_DATA},
        {"rsassa-pss", wrap(rsaKey, false, oid_text("1.2.840.113549.1.1.10")), KX_ERR_NOT_SUPPORTED},
        {"empty", Bytes(), KX_ERR_INVALID_DATA},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kxt::code_name(c.rc), kxt::code_name(read_pkcs8(c.der, key))) << c.what;
}

}  // namespace
