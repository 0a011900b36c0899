/*
 * Makes reference material for the certificate tests by running the openssl command in a temporary
 * directory, and converts keys between KX_ASYM_KEY records and OpenSSL's EVP_PKEY. The first
 * openssl_ca call for a kind runs make_ca, which generates keys and certificates as files, reads
 * them back and has key_of turn the CA key into a record; later calls return the cached result.
 * The kinds share one directory, so their file names start with the kind's name. Most failures are
 * raised as non-fatal test expectations, so a helper still returns a value after one.
 */
#include "x509_testing.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "../../asym/asym_peer.h"
#include "../openssl_peer.h"

namespace kxt::x509 {

Scratch::Scratch() {
    // mkdtemp replaces the X's in place, so the template must be a writable array. If it fails,
    // dir_ stays empty, which the destructor tests for.
    char tmpl[] = "/tmp/kx_x509_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
}

Scratch::~Scratch() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

int Scratch::run(const std::string& command, std::string* output) const {
    // The braces group the command so that 2>&1 covers every part of a compound one; the && keeps
    // it from running elsewhere when cd fails.
    const std::string full = "cd '" + dir_ + "' && { " + command + " ; } 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (p == nullptr) return -1;
    std::string text;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = pclose(p);
    if (output != nullptr) *output = text;
    // pclose returns a wait status, not an exit code, so it has to be unpacked. A child ended by a
    // signal gives -1, the same as a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes Scratch::read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Scratch::write(const std::string& name, const Bytes& data) const {
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    EXPECT_TRUE(out.good()) << name;
}

const Scratch& scratch() {
    // Built on the first call and destroyed at normal program exit, so files made by one test
    // remain there for later ones.
    static const Scratch s;
    return s;
}

const char* name_of(Kind k) {
    switch (k) {
        case Kind::Rsa:
            return "rsa";
        case Kind::P256:
            return "p256";
        case Kind::Sm2:
            return "sm2";
    }
    return "?";
}

uint32_t type_of(Kind k) {
    switch (k) {
        case Kind::Rsa:
            return KX_ASYM_RSA;
        case Kind::P256:
            // An ECC record is typed by its curve, while RSA and SM2 records carry an algorithm
            // constant.
            return KX_ECC_CURVE_P256;
        case Kind::Sm2:
            return KX_ASYM_SM2;
    }
    return 0;
}

namespace {

// Writes a number big-endian, padded with zeros on the left to exactly width bytes: 65537 at width
// 4 becomes 00 01 00 01. A number too large for width fails the expectation. An absent parameter
// leaves out untouched, so the caller must have zeroed it.
void put(const EVP_PKEY* pkey, const char* param, uint8_t* out, uint32_t width) {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, param, &bn) != 1) return;  // absent (a public key)
    EXPECT_GE(BN_bn2binpad(bn, out, static_cast<int>(width)), 0) << param;
    // The number may be a private exponent or a prime, so its memory is wiped before it is freed.
    BN_clear_free(bn);
}

// What differs between kinds on the openssl command line. usage and usageBits must describe the
// same set, since tests get both through OpensslCa.
struct Spec {
    const char* keyGen;
    const char* digest;
    const char* usage;
    uint32_t usageBits;
};

Spec spec_of(Kind k) {
    switch (k) {
        case Kind::Rsa:
            return {"-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "-sha256",
                    "digitalSignature,keyEncipherment",
                    KX_KEY_USAGE_DIGITAL_SIGNATURE | KX_KEY_USAGE_KEY_ENCIPHERMENT};
        case Kind::P256:
            // decipherOnly is bit 8 of keyUsage, so this leaf's BIT STRING needs a second octet of
            // bits.
            return {"-algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:named_curve",
                    "-sha256", "digitalSignature,keyAgreement,decipherOnly",
                    KX_KEY_USAGE_DIGITAL_SIGNATURE | KX_KEY_USAGE_KEY_AGREEMENT | KX_KEY_USAGE_DECIPHER_ONLY};
        case Kind::Sm2:
            return {"-algorithm EC -pkeyopt ec_paramgen_curve:SM2", "-sm3", "digitalSignature,nonRepudiation",
                    KX_KEY_USAGE_DIGITAL_SIGNATURE | KX_KEY_USAGE_NON_REPUDIATION};
    }
    return {};
}

OpensslCa make_ca(Kind k) {
    const Scratch& s = scratch();
    const std::string n = name_of(k);
    const Spec spec = spec_of(k);
    // SM2 signatures cover an identity, so signing needs -sigopt and checking needs -vfyopt. The
    // leaf step takes both because `x509 -req` verifies the request before it signs.
    const std::string sm2 = k == Kind::Sm2 ? std::string(" -sigopt ") + kSm2DistId : "";
    const std::string vfy = k == Kind::Sm2 ? std::string(" -vfyopt ") + kSm2DistId : "";
    OpensslCa ca{};
    ca.kind = k;
    ca.leafUsage = spec.usage;
    ca.leafUsageBits = spec.usageBits;
    ca.leafSubject = "/C=CN/ST=Beijing/O=Kx Org/OU=Leaf Unit/CN=Leaf Example";
    // Must list the same attributes in the same order as leafSubject; the state is S here but ST
    // for openssl.
    ca.leafSubjectText = "C=CN,S=Beijing,O=Kx Org,OU=Leaf Unit,CN=Leaf Example";
    ca.certificatePem = s.path(n + "-ca.pem");
    std::string out;
    const std::string usage = std::string("keyUsage=critical,") + spec.usage + "\n";
    s.write(n + "-leaf.ext", Bytes(usage.begin(), usage.end()));
    // Each command reads files left by earlier ones, and && stops at the first failure, so out
    // then holds the output of the command that failed. The serial starts with C0, whose high bit
    // is set, so its DER INTEGER has a leading 00 and takes 9 bytes.
    const bool ok =
        s.run("openssl genpkey " + std::string(spec.keyGen) + " -out " + n + "-ca.key", &out) == 0 &&
        s.run("openssl genpkey " + std::string(spec.keyGen) + " -out " + n + "-leaf.key", &out) == 0 &&
        s.run(
            "openssl req -x509 -new -days 3650 -subj '/C=CN/O=Kx Test CA/CN=" + n + " CA'" +
                " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign " +
                spec.digest + sm2 + " -key " + n + "-ca.key -out " + n + "-ca.pem",
            &out) == 0 &&
        s.run("openssl req -new -subj '" + std::string(ca.leafSubject) + "' " + spec.digest + sm2 + " -key " +
                  n + "-leaf.key -out " + n + "-leaf.csr",
              &out) == 0 &&
        s.run("openssl x509 -req -days 400 -set_serial 0x00C0FFEE0123456789 -in " + n + "-leaf.csr -CA " + n +
                  "-ca.pem -CAkey " + n + "-ca.key " + spec.digest + sm2 + vfy + " -extfile " + n +
                  "-leaf.ext -outform DER -out " + n + "-leaf.der",
              &out) == 0 &&
        s.run("openssl x509 -in " + n + "-ca.pem -outform DER -out " + n + "-ca.der", &out) == 0;
    // EXPECT is used because gtest's ASSERT macros return void and cannot appear in a function
    // that returns a value.
    EXPECT_TRUE(ok) << "the openssl command could not make the " << n << " CA: " << out;
    kx::ossl::Pkey key = kxt::pem_private_key(s.path(n + "-ca.key"));
    EXPECT_NE(nullptr, key);
    if (key) ca.key = key_of(key.get());
    ca.certificate = s.read(n + "-ca.der");
    ca.leaf = s.read(n + "-leaf.der");
    return ca;
}

}  // namespace

const OpensslCa& openssl_ca(Kind k) {
    // Map nodes do not move on insertion, so references handed out earlier stay valid when another
    // kind is added.
    static std::map<Kind, OpensslCa> made;
    auto it = made.find(k);
    if (it == made.end()) it = made.emplace(k, make_ca(k)).first;
    return it->second;
}

KX_ASYM_KEY key_of(const EVP_PKEY* pkey) {
    KX_ASYM_KEY k;
    // Zeroing comes first because put skips absent parameters: a public key thus gets an all-zero
    // private half.
    std::memset(&k, 0, sizeof k);
    if (EVP_PKEY_is_a(pkey, "RSA")) {
        k.type = KX_ASYM_RSA;
        // For RSA this is the modulus size in bytes: 2048 bits give 256, and the primes and CRT
        // values take 128 each.
        k.keyLen = static_cast<uint32_t>(EVP_PKEY_get_size(pkey));
        const uint32_t half = k.keyLen / 2;
        k.rsa.eLen = 4;
        put(pkey, OSSL_PKEY_PARAM_RSA_E, k.rsa.e, 4);
        put(pkey, OSSL_PKEY_PARAM_RSA_N, k.rsa.n, k.keyLen);
        put(pkey, OSSL_PKEY_PARAM_RSA_D, k.rsa.d, k.keyLen);
        put(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1, k.rsa.p, half);
        put(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2, k.rsa.q, half);
        put(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1, k.rsa.dP, half);
        put(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2, k.rsa.dQ, half);
        put(pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, k.rsa.qInv, half);
        return k;
    }
    char group[32] = {};
    EXPECT_EQ(1,
              EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr));
    // An uncompressed point is 04, X and Y: 1 + 32 + 32 = 65 bytes, so X starts at offset 1 and Y
    // at 33.
    uint8_t pub[65];
    size_t pubLen = 0;
    EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub, &pubLen));
    EXPECT_EQ(65u, pubLen);
    k.keyLen = 32;
    if (std::strcmp(group, "SM2") == 0) {
        k.type = KX_ASYM_SM2;
        std::memcpy(k.sm2.x, pub + 1, 32);
        std::memcpy(k.sm2.y, pub + 33, 32);
        put(pkey, OSSL_PKEY_PARAM_PRIV_KEY, k.sm2.d, 32);
    } else {
        EXPECT_STREQ("prime256v1", group);
        k.type = KX_ECC_CURVE_P256;
        std::memcpy(k.ecc.x, pub + 1, 32);
        std::memcpy(k.ecc.y, pub + 33, 32);
        put(pkey, OSSL_PKEY_PARAM_PRIV_KEY, k.ecc.d, 32);
    }
    return k;
}

kx::ossl::Pkey pkey_of(const KX_ASYM_KEY& key) {
    if (key.type == KX_ASYM_RSA) {
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        // The builder keeps pointers to these numbers until the parameters are built, so n and e
        // must outlive the from_params call.
        kx::ossl::Bn n(BN_bin2bn(key.rsa.n, static_cast<int>(key.keyLen), nullptr));
        kx::ossl::Bn e(BN_bin2bn(key.rsa.e, static_cast<int>(key.rsa.eLen), nullptr));
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.get());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.get());
        return kxt::peer::from_params("RSA", bld, EVP_PKEY_PUBLIC_KEY);
    }
    // Any type other than RSA and SM2 is taken as P-256.
    const bool sm2 = key.type == KX_ASYM_SM2;
    const uint8_t* x = sm2 ? key.sm2.x : key.ecc.x;
    const uint8_t* y = sm2 ? key.sm2.y : key.ecc.y;
    return kxt::peer::ec_key(sm2 ? "SM2" : "EC", sm2 ? NID_sm2 : NID_X9_62_prime256v1,
                             kxt::cat({Bytes(x, x + 32), Bytes(y, y + 32)}));
}

X509Ptr x509_of(const Bytes& der) {
    // d2i_X509 advances the pointer it is given, hence the local copy.
    const unsigned char* p = der.data();
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

KX_ASYM_KEY generated(Kind k) {
    KX_ASYM_KEY key;
    std::memset(&key, 0, sizeof key);
    // The type and the length in bytes tell the generator what to make, so they are set before the
    // call; 128 bytes is RSA-1024.
    key.type = type_of(k);
    key.keyLen = k == Kind::Rsa ? 128 : 32;
    EXPECT_EQ(KX_OK, KxAsymGenKeyPair(&key));
    return key;
}

// content must have an even number of hex digits and stand for at most 65535 bytes. Lengths 0x7F,
// 0x80 and 0x100 come out as 7F, 8180 and 820100.
std::string tlv(const char* tag, const std::string& content) {
    const size_t n = content.size() / 2;
    char len[16];
    std::snprintf(len, sizeof len, n < 0x80 ? "%02zX" : n < 0x100 ? "81%02zX" : "82%04zX", n);
    return tag + std::string(len) + content;
}

Bytes name_der(const char* text) {
    uint32_t len = 0;
    // The null buffer asks for the length; the second call fills a buffer of that size and reports
    // what it wrote.
    EXPECT_EQ(KX_OK, KxCertEncodeDn(text, nullptr, &len));
    Bytes der(len);
    EXPECT_EQ(KX_OK, KxCertEncodeDn(text, der.data(), &len));
    der.resize(len);
    return der;
}

}  // namespace kxt::x509
