// Public keys: `kx genkey`, `kx pkey`, `kx sign`, `kx verify` through the
// public-key dispatcher (RSA PKCS#1 v1.5, ECDSA and SM2 over a file), and the
// pair-wise self-tests of RSA, ECDSA and the SM2 signature equations.
#include <kxcommon.h>

#include <cstring>
#include <string>

#include "internal/holder.h"
#include "tool.h"

namespace kxtool {
namespace {

// One row of the table of key types the tool can make. A zero in bits marks a curve row, which is
// how key_alg_of tells curves from the RSA sizes.
struct KeyAlg {
    const char* name;
    uint32_t type;  // KX_ASYM_RSA, or the curve id (SM2 or ECC key type)
    uint32_t bits;  // RSA only
};

// rsa1024 has to stay first: pairwise_rsa takes row 0 and has buffers of exactly 128 bytes. The
// names also appear in the help and usage texts in this order.
constexpr KeyAlg kKeyAlgs[] = {
    {"rsa1024", KX_ASYM_RSA, 1024},           {"rsa2048", KX_ASYM_RSA, 2048},
    {"rsa4096", KX_ASYM_RSA, 4096},           {"sm2", KX_ECC_CURVE_SM2, 0},
    {"p192", KX_ECC_CURVE_P192, 0},           {"p224", KX_ECC_CURVE_P224, 0},
    {"p256", KX_ECC_CURVE_P256, 0},           {"p384", KX_ECC_CURVE_P384, 0},
    {"p521", KX_ECC_CURVE_P521, 0},           {"secp192k1", KX_ECC_CURVE_SECP192K1, 0},
    {"secp224k1", KX_ECC_CURVE_SECP224K1, 0}, {"secp256k1", KX_ECC_CURVE_SECP256K1, 0},
};

// The match is exact and case-sensitive. The result points into the static table, so it stays
// valid for the whole run, and null means the name is unknown.
const KeyAlg* find_key_alg(const std::string& name) {
    for (const KeyAlg& a : kKeyAlgs)
        if (name == a.name) return &a;
    return nullptr;
}

// Rows with a bit size are skipped, so the RSA type gives null: three rows share that type, and
// the type alone could not choose between them. load_job uses a non-null result as the sign of a
// curve it can sign with.
const KeyAlg* key_alg_of(uint32_t type) {
    for (const KeyAlg& a : kKeyAlgs)
        if (a.type == type && a.bits == 0) return &a;
    return nullptr;
}

// The separator goes in front of a name once the string is non-empty, so none leads or trails:
// "rsa1024|rsa2048|...". kGenkey calls this during static initialisation, which works because
// kKeyAlgs is a compile-time constant.
std::string key_alg_names(const char* separator = "|") {
    std::string s;
    for (const KeyAlg& a : kKeyAlgs) s += std::string(s.empty() ? "" : separator) + a.name;
    return s;
}

// A key pair of the algorithm into a cleared record, by the dispatcher.
uint32_t generate(const KeyAlg& alg, KX_ASYM_KEY& k) {
    std::memset(&k, 0, sizeof k);
    k.type = alg.type;
    // RSA needs its size up front, 2048 bits giving 256 bytes, and SM2 gets its fixed 32. The
    // other curves go in with 0, and callers read the width from the record after generation.
    k.keyLen = alg.type == KX_ASYM_RSA ? alg.bits / 8 : alg.type == KX_ASYM_SM2 ? 32 : 0;
    return KxAsymGenKeyPair(&k);
}

// Private fields are printed along with the public ones, so this belongs behind an explicit
// request such as -text. The type decides which group of fields is read.
void print_key(const KX_ASYM_KEY& k) {
    const size_t len = k.keyLen;
    std::printf("type: 0x%03X\nkeyLen: %u\n", k.type, k.keyLen);
    auto field = [](const char* label, const uint8_t* p, size_t n) {
        std::printf("%s: %s\n", label, to_hex(p, n, true).c_str());
    };
    if (k.type == KX_ASYM_RSA) {
        field("e", k.rsa.e, k.rsa.eLen);
        field("n", k.rsa.n, len);
        field("d", k.rsa.d, len);
        // The primes and the CRT values are half as wide as the modulus: for RSA-2048, n and d
        // take 256 bytes and each of these five takes 128.
        field("p", k.rsa.p, len / 2);
        field("q", k.rsa.q, len / 2);
        field("dP", k.rsa.dP, len / 2);
        field("dQ", k.rsa.dQ, len / 2);
        field("qInv", k.rsa.qInv, len / 2);
    } else if (k.type == KX_ASYM_SM2) {
        field("x", k.sm2.x, 32);
        field("y", k.sm2.y, 32);
        field("d", k.sm2.d, 32);
    } else {
        field("x", k.ecc.x, len);
        field("y", k.ecc.y, len);
        field("d", k.ecc.d, len);
    }
}

// run_genkey hands this same option list to parse_options, so an option added here is both
// documented and accepted.
const Help kGenkey = {
    "ALG [-outform pem|der|record] [-passout SOURCE] [-out FILE [-force]] | ALG -text",
    "make a key pair and write its private key (PKCS#8 PEM unless told otherwise)",
    {{"-out", "FILE", "write the key to FILE (mode 0600; else to standard output)"},
     kOptionKeyForm,
     kOptionPassOut,
     kOptionForce,
     {"-text", nullptr, "print the key's fields in hex instead"}},
    nullptr,
    "ALG is one of " + key_alg_names(", ") + ". `kx pkey` converts the key to other forms.\n"};

int run_genkey(const Args& args) {
    auto opts = parse_options(args, kGenkey.options);
    if (!opts) return kExitUsage;
    if (opts->positional.size() != 1)
        return fail(kExitUsage,
                    "usage: kx genkey " + key_alg_names() + " [-outform pem|der|record] [-out FILE]");
    const KeyAlg* alg = find_key_alg(opts->positional[0]);
    if (alg == nullptr)
        return fail(kExitUsage,
                    "unknown key type '" + opts->positional[0] + "' (known: " + key_alg_names() + ")");
    // The value is dropped here, because write_private_key gets the options itself. Asking now
    // stops a bad -outform before time is spent on making a key.
    if (!key_format(*opts)) return kExitUsage;
    KeyRecord r;
    if (const uint32_t rc = generate(*alg, r.key)) return fail_rc("key generation", rc);
    // -text wins over -out: the key goes to standard output in hex and no key file is written.
    if (opts->has("-text")) {
        print_key(r.key);
        return 0;
    }
    return write_private_key(*opts, opts->get("-out").value_or("-"), r.key) ? 0 : kExitFailed;
}

// The inputs of sign and verify: the key, the digest and the message.
struct SigJob {
    Key key;
    // Null until load_job has found the digest; run_sign and run_verify use it only after load_job
    // returned 0.
    const Digest* hash = nullptr;
    Bytes msg;
    uint32_t sigLen = 0;  // the size of a raw signature of the key
    bool der = false;     // ECDSA and SM2 signatures go as DER unless -raw
};

// Reads -key, -a and the message. Returns 0, or the exit status after
// printing why the job cannot run.
int load_job(const Options& opts, KeyUse use, SigJob& job) {
    // The path is settled first but the message is read last, so a bad key or digest is reported
    // before standard input is consumed.
    const auto msgPath = input_path(opts);
    if (!msgPath) return kExitUsage;
    // The caller sets the demand: run_sign asks for a private key, while run_verify is content
    // with a public one.
    if (int status = load_key(opts, "-key", use, job.key)) return status;
    const KX_ASYM_KEY& k = job.key.rec.key;
    const bool sm2 = k.type == KX_ASYM_SM2;
    // An RSA signature is as wide as the modulus, 256 bytes for RSA-2048. A curve signature is r
    // and s side by side, each as wide as the key, so a 32-byte curve gives 64.
    if (k.type == KX_ASYM_RSA)
        job.sigLen = k.keyLen;
    else if (sm2 || key_alg_of(k.type) != nullptr)
        job.sigLen = 2 * k.keyLen;
    else
        return fail(kExitFailed, *opts.get("-key") + ": a key of a type kx does not sign with");
    // RSA stays raw whether or not -raw is given, since its signature is a single block with no r
    // and s to wrap.
    job.der = k.type != KX_ASYM_RSA && !opts.has("-raw");

    const auto name = opts.get("-a");
    // Both default names must be known to find_digest, because the error message below reads the
    // text of -a, which is absent when a default was used.
    job.hash = find_digest(name.value_or(sm2 ? "sm3" : "sha256"));
    if (job.hash == nullptr) return fail(kExitUsage, "unknown digest '" + *name + "' (" + kDigestNames + ")");
    if (sm2 && job.hash->id != KX_HASH_SM3)
        return fail(kExitUsage, "SM2 keys sign with sm3 (SM3 over Z || message)");
    // With a null buffer the call just reports the length of the digest's prefix. Zero means there
    // is none, and PKCS#1 v1.5 cannot encode the digest without it.
    if (k.type == KX_ASYM_RSA && KxHashGetOid(job.hash->id, nullptr) == 0)
        return fail(kExitFailed, std::string(job.hash->name) + " has no DigestInfo for RSA");

    auto msg = read_all(*msgPath);
    if (!msg) return kExitFailed;
    if (msg->empty()) return fail(kExitFailed, "the public-key functions sign non-empty messages only");
    // The library takes 32-bit lengths. This limit is what makes the casts of the message size in
    // run_sign and run_verify lossless.
    if (msg->size() > UINT32_MAX) return fail(kExitFailed, *msgPath + ": too large to sign");
    job.msg = std::move(*msg);
    return 0;
}

// This option and the next two are shared by sign and verify, so that both commands read a key, a
// digest and a signature form in the same way.
constexpr Option kOptionKey = {"-key", "FILE",
                               "the key: PKCS#8, SPKI, PKCS#1, SEC1 (PEM or DER), or a key record"};
constexpr Option kOptionDigest = {"-a", "DIGEST",
                                  "md5, sha1, sha256, sha384, sha512 or sm3 (default sha256; SM2 keys: sm3)"};
constexpr Option kOptionRaw = {"-raw", nullptr,
                               "ECDSA, SM2: the signature as r || s, not DER (RSA: always raw)"};

const Help kSign = {"-key FILE [-pass SOURCE] [-a DIGEST] [-raw] [-out FILE] [-in FILE | FILE]",
                    "sign a message (RSA PKCS#1 v1.5, ECDSA, SM2 with the default identity)",
                    {kOptionKey,
                     kOptionPass,
                     kOptionDigest,
                     kOptionRaw,
                     kOptionIn,
                     {"-out", "FILE", "write the signature to FILE (else in hex to standard output)"}},
                    nullptr,
                    "ECDSA and SM2 signatures are DER, as `openssl dgst -sign` writes them.\n"};

const Help kVerify = {
    "-key FILE [-pass SOURCE] [-a DIGEST] [-raw] -sig FILE [-in FILE | FILE]",
    "verify a signature, as kx sign or openssl dgst -sign made it (exit 1 if it does not verify)",
    {kOptionKey, kOptionPass, kOptionDigest, kOptionRaw, {"-sig", "FILE", "the signature"}, kOptionIn}};

int run_sign(const Args& args) {
    auto opts = parse_options(args, kSign.options);
    if (!opts) return kExitUsage;
    SigJob job;
    if (int status = load_job(*opts, KeyUse::kPrivate, job)) return status;
    const KX_ASYM_KEY& k = job.key.rec.key;
    const auto msgLen = static_cast<uint32_t>(job.msg.size());
    uint32_t len = 0;
    // A null buffer asks for the length alone. If that fails, the second call is skipped and the
    // first error code is the one reported.
    uint32_t rc = KxAsymSignMsg(&k, job.hash->id, job.msg.data(), msgLen, nullptr, &len);
    Bytes sig(len);
    if (rc == KX_OK) rc = KxAsymSignMsg(&k, job.hash->id, job.msg.data(), msgLen, sig.data(), &len);
    if (rc != KX_OK) return fail_rc("signing", rc);
    // The second call stores the length it really wrote, so the buffer is cut to that before it is
    // converted or written.
    sig.resize(len);
    // DER integers drop leading zeros and gain a zero byte when their top bit is set, so the
    // length varies from one signature to the next: 64 raw bytes become at most 72.
    if (job.der) {
        auto der = signature_to_der(sig);
        if (!der) return kExitFailed;
        sig = std::move(*der);
    }
    // A file receives the signature's bytes, while standard output gets hex text and a newline.
    if (auto out = opts->get("-out")) return write_all(*out, sig) ? 0 : kExitFailed;
    return write_all("-", to_hex(sig) + "\n") ? 0 : kExitFailed;
}

int run_verify(const Args& args) {
    auto opts = parse_options(args, kVerify.options);
    if (!opts) return kExitUsage;
    const auto sigPath = opts->get("-sig");
    if (!sigPath) return fail(kExitUsage, "a signature (-sig FILE) is needed");
    SigJob job;
    if (int status = load_job(*opts, KeyUse::kPublic, job)) return status;
    auto sig = read_all(*sigPath);
    if (!sig) return kExitFailed;
    if (job.der) {
        // Half the raw length is the width of one integer, 32 for a 64-byte signature. The result
        // replaces the DER form, so the code below handles r || s in both cases.
        sig = signature_from_der(*sig, job.sigLen / 2);
        if (!sig)
            return fail(kExitFailed,
                        *sigPath + ": not a DER signature SEQUENCE { r, s } of this key (-raw reads r || s)");
    }
    // The verify call is told job.sigLen, not the size of the buffer, so the two must agree or it
    // could read past the end of a short file.
    if (sig->size() != job.sigLen)
        return fail(kExitFailed,
                    *sigPath + ": the signature is not " + std::to_string(job.sigLen) + " bytes");
    const KX_ASYM_KEY& k = job.key.rec.key;
    // SM2 signs SM3 over Z || message, and this flag asks the verifier to include Z. Without it
    // the digest would differ from the one run_sign's signature covers.
    const uint32_t withZ = k.type == KX_ASYM_SM2 ? 1 : 0;
    const uint32_t rc =
        KxAsymVerifySignatureMsg(&k, withZ, job.hash->id, job.msg.data(),
                                 static_cast<uint32_t>(job.msg.size()), sig->data(), job.sigLen);
    if (rc == KX_OK) {
        std::printf("Verified OK\n");
        return 0;
    }
    // Any code other than KX_OK ends here, so an error inside the library looks the same to the
    // user as a signature that does not match.
    std::printf("Verification failure\n");
    return kExitFailed;
}

const Help kPkey = {
    "[-pass SOURCE] [-pubout] [-outform pem|der|record] [-passout SOURCE] [-out FILE [-force]] [-in FILE | "
    "FILE]",
    "convert a key between PKCS#8, SubjectPublicKeyInfo, PEM, DER and the key record",
    {{"-in", "FILE", "the key, in any form -key takes (else the FILE argument, else standard input)"},
     kOptionPass,
     {"-pubout", nullptr, "write the public key (SubjectPublicKeyInfo), not the private key"},
     kOptionKeyForm,
     kOptionPassOut,
     {"-out", "FILE", "write to FILE (private keys: mode 0600; else to standard output)"},
     kOptionForce},
    nullptr,
    "A private key goes out as PKCS#8, a public key (or -pubout) as SubjectPublicKeyInfo.\n"};

int run_pkey(const Args& args) {
    auto opts = parse_options(args, kPkey.options);
    if (!opts) return kExitUsage;
    const auto path = input_path(*opts);
    if (!path) return kExitUsage;
    const auto format = key_format(*opts);
    if (!format) return kExitUsage;
    Key key;
    // Asking for a public key accepts either kind of file; hasPrivate then tells whether a private
    // half came with it.
    if (int status = load_key_file(*opts, *path, KeyUse::kPublic, key)) return status;
    const std::string out = opts->get("-out").value_or("-");
    if (key.hasPrivate && !opts->has("-pubout"))
        return write_private_key(*opts, out, key.rec.key) ? 0 : kExitFailed;
    // Reached with -pubout or when the input had no private half. Either way just the public key
    // is encoded, so -passout and -force play no part.
    const auto bytes = encode_key(key.rec.key, true, *format);
    return bytes && write_all(out, bytes->data(), bytes->size()) ? 0 : kExitFailed;
}

KX_COMMAND(genkey, kGenkey, run_genkey);
KX_COMMAND(pkey, kPkey, run_pkey);
KX_COMMAND(sign, kSign, run_sign);
KX_COMMAND(verify, kVerify, run_verify);

// ---- self-tests ------------------------------------------------------------

// The published big-number cases: FFFF + 0001, 0001 - 0002, (3 - 5) mod 7.
bool kat_bn() {
    const uint8_t ffff[] = {0xFF, 0xFF}, one[] = {0x00, 0x01}, two[] = {0x00, 0x02};
    uint8_t out[2], flag = 0;
    // FFFF + 1 is 10000 in hex, which does not fit two bytes: the result is 0000 and the flag
    // carries the 1.
    if (KxBnAdd(ffff, 2, one, 2, &flag, out) != KX_OK || flag != 1 || out[0] != 0 || out[1] != 0)
        return false;
    // 1 - 2 wraps to FFFF, and here the flag reports the borrow.
    if (KxBnSub(one, 2, two, 2, &flag, out) != KX_OK || flag != 1 || out[0] != 0xFF || out[1] != 0xFF)
        return false;
    // 3 - 5 is -2, and adding the modulus 7 brings it back into range as 5.
    const uint8_t a = 3, b = 5, m = 7;
    return KxBnSubMod(&a, 1, &b, 1, &m, 1, out) == KX_OK && out[0] == 5;
}

// A fresh RSA-1024 key: sign and verify a digest, and the raw private
// operation undone by the public one.
bool pairwise_rsa() {
    KeyRecord rec;
    const KX_ASYM_KEY& k = rec.key;
    if (generate(kKeyAlgs[0], rec.key) != KX_OK) return false;
    uint8_t digest[32], t[KX_HASH_MAX_OID + 32], sig[128], back[128];
    KxHashData(KX_HASH_SHA256, "abc", 3, digest);
    const uint8_t prefix = KxHashGetOid(KX_HASH_SHA256, t);
    std::memcpy(t + prefix, digest, 32);
    const KX_RSA_KEY_FIELDS& r = k.rsa;
    // KxRsaSign takes the bare digest, while KxRsaVerify gets the prefix and digest in t, so the
    // two must agree on the prefix. The public operation must then uncover a block starting 00 01,
    // the PKCS#1 v1.5 signature padding.
    bool ok = KxRsaSign(&k, KX_HASH_SHA256, digest, sig, nullptr) == KX_OK &&
              KxRsaVerify(128, r.n, r.e, 4, t, prefix + 32u, sig, 128) == KX_OK &&
              KxRsaPubKeyDec(128, r.n, r.e, 4, sig, back) == KX_OK && back[0] == 0 && back[1] == 1;
    // One flipped bit must give exactly the verification error; another error code fails the test
    // too.
    sig[64] ^= 1;
    return ok && KxRsaVerify(128, r.n, r.e, 4, t, prefix + 32u, sig, 128) == KX_ERR_VERIFY_FAILED;
}

// A fresh key on the curve: sign "abc" with SHA-256, verify, and refuse the
// signature of another message.
template <uint32_t Curve>
bool pairwise_curve() {
    // The curve is a template parameter because the self-tests are registered as functions without
    // arguments.
    const KeyAlg* alg = key_alg_of(Curve);
    KeyRecord rec;
    const KX_ASYM_KEY& k = rec.key;
    if (alg == nullptr || generate(*alg, rec.key) != KX_OK) return false;
    const size_t w = k.keyLen;
    // SM2 keys keep their numbers in a separate part of the record, so the curve decides where x,
    // y and d are read.
    const uint8_t* x = Curve == KX_ECC_CURVE_SM2 ? k.sm2.x : k.ecc.x;
    const uint8_t* y = Curve == KX_ECC_CURVE_SM2 ? k.sm2.y : k.ecc.y;
    const uint8_t* d = Curve == KX_ECC_CURVE_SM2 ? k.sm2.d : k.ecc.d;
    // Room for two 66-byte numbers, the width of the largest curve here: 521 bits round up to 66
    // bytes. The point is x || y with no leading format byte.
    uint8_t point[132], sig[132];
    std::memcpy(point, x, w);
    std::memcpy(point + w, y, w);
    const auto* abc = reinterpret_cast<const uint8_t*>("abc");
    const auto* abd = reinterpret_cast<const uint8_t*>("abd");
    kx::Holder<KX_ECC_CTX, KxEccRelease> ctx;
    // The chain stops at the first failure, so the context is used only once it was set up, and
    // the holder releases it on return. These calls bypass load_job, which is why SM2 can run with
    // SHA-256 here.
    return KxEccInit(Curve, ctx.out()) == KX_OK &&
           KxEccPointCheck(ctx.get(), point, static_cast<uint32_t>(2 * w)) == KX_OK &&
           KxEccSignMsg(ctx.get(), d, KX_HASH_SHA256, abc, 3, sig) == KX_OK &&
           KxEccVerifySignatureMsg(ctx.get(), point, KX_HASH_SHA256, abc, 3, sig) == KX_OK &&
           KxEccVerifySignatureMsg(ctx.get(), point, KX_HASH_SHA256, abd, 3, sig) == KX_ERR_VERIFY_FAILED;
}

}  // namespace

KX_SELFTEST(bn, 50, "big numbers", kat_bn);
KX_SELFTEST(rsa, 51, "RSA-1024", pairwise_rsa);
// Every curve row of kKeyAlgs has a self-test in this list; a new row needs its own line to be
// covered.
KX_SELFTEST(ecdsa_p192, 52, "ECDSA P-192", pairwise_curve<KX_ECC_CURVE_P192>);
KX_SELFTEST(ecdsa_p224, 52, "ECDSA P-224", pairwise_curve<KX_ECC_CURVE_P224>);
KX_SELFTEST(ecdsa_p256, 52, "ECDSA P-256", pairwise_curve<KX_ECC_CURVE_P256>);
KX_SELFTEST(ecdsa_p384, 52, "ECDSA P-384", pairwise_curve<KX_ECC_CURVE_P384>);
KX_SELFTEST(ecdsa_p521, 52, "ECDSA P-521", pairwise_curve<KX_ECC_CURVE_P521>);
KX_SELFTEST(ecdsa_k192, 52, "ECDSA secp192k1", pairwise_curve<KX_ECC_CURVE_SECP192K1>);
KX_SELFTEST(ecdsa_k224, 52, "ECDSA secp224k1", pairwise_curve<KX_ECC_CURVE_SECP224K1>);
KX_SELFTEST(ecdsa_k256, 52, "ECDSA secp256k1", pairwise_curve<KX_ECC_CURVE_SECP256K1>);
KX_SELFTEST(sm2_curve, 53, "SM2 signature equations", pairwise_curve<KX_ECC_CURVE_SM2>);

}  // namespace kxtool
