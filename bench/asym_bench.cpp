// Public-key operations beside OpenSSL's own (EVP_PKEY_sign / EVP_PKEY_verify
// on a context initialised once): RSA-2048 PKCS#1 v1.5 over a SHA-256 digest,
// ECDSA on P-256 and P-384, and the SM2 signature equations on the SM2 curve,
// all over a prepared digest; and the inversion modulo the order inside the
// signing. Read the results as ratios of the pairs.
#include <benchmark/benchmark.h>
#include <kxcommon.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <stdexcept>
#include <vector>

#include "asym/ecc/context.h"
#include "asym/field/bn.h"
#include "asym/field/ord_inv.h"
#include "internal/holder.h"
#include "internal/ossl.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns a failed set-up step into a std::runtime_error that carries the name of the step. The
// fixtures and the OpenSSL contexts go through it before a timed loop starts, so its cost is not
// measured.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// Consumes bld: the builder is freed here, so the caller must not touch it again. Numbers pushed
// into it are held by pointer until OSSL_PARAM_BLD_to_param copies them, so the caller's BIGNUMs
// have to live until that step is done. The key-pair selection imports the private part along with
// the public one.
kx::ossl::Pkey from_params(const char* type, OSSL_PARAM_BLD* bld) {
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    EVP_PKEY* key = nullptr;
    require(EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params) == 1,
            "fromdata");
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    return kx::ossl::Pkey(key);
}

// ---------------------------------------------------------------- RSA-2048

struct RsaFixture {
    KX_ASYM_KEY key{};
    kx::ossl::Pkey pkey;
    // A fixed 32-byte value takes the place of a SHA-256 result, so no hashing enters the timings.
    Bytes digest = Bytes(32, 0xA5);
    Bytes expected;  // DigestInfo || digest
    Bytes sig = Bytes(256);

    // Kx generates the key and OpenSSL imports its parts, so both libraries work on the same
    // numbers. The steps build on each other: the key, its OpenSSL copy, the encoded digest, and
    // last the signature that the verify benchmarks of both sides read.
    RsaFixture() {
        key.type = KX_ASYM_RSA;
        key.keyLen = 256;
        key.rsa.eLen = 4;
        KX_RSA_KEY_FIELDS& r = key.rsa;
        require(KxRsaGen(2048, r.n, r.e, r.d, r.p, r.q, r.dP, r.dQ, r.qInv) == KX_OK, "KxRsaGen");
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        // Keeps each BIGNUM alive until from_params has converted the builder, which stores
        // pointers to the numbers.
        std::vector<kx::ossl::Bn> keep;
        auto put = [&](const char* name, const uint8_t* p, size_t len) {
            keep.emplace_back(BN_bin2bn(p, static_cast<int>(len), nullptr));
            OSSL_PARAM_BLD_push_BN(bld, name, keep.back().get());
        };
        put(OSSL_PKEY_PARAM_RSA_N, r.n, 256);
        put(OSSL_PKEY_PARAM_RSA_E, r.e, 4);
        put(OSSL_PKEY_PARAM_RSA_D, r.d, 256);
        put(OSSL_PKEY_PARAM_RSA_FACTOR1, r.p, 128);
        // The CRT parts are half as long as the modulus: 2048 bits are 256 bytes, so each part
        // takes 128.
        put(OSSL_PKEY_PARAM_RSA_FACTOR2, r.q, 128);
        put(OSSL_PKEY_PARAM_RSA_EXPONENT1, r.dP, 128);
        put(OSSL_PKEY_PARAM_RSA_EXPONENT2, r.dQ, 128);
        put(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, r.qInv, 128);
        pkey = from_params("RSA", bld);
        uint8_t prefix[KX_HASH_MAX_OID];
        const uint8_t n = KxHashGetOid(KX_HASH_SHA256, prefix);
        // The prefix that PKCS#1 puts before a SHA-256 digest has 19 bytes, which makes expected
        // 19 + 32 = 51 bytes long.
        expected.assign(prefix, prefix + n);
        expected.insert(expected.end(), digest.begin(), digest.end());
        require(KxRsaSign(&key, KX_HASH_SHA256, digest.data(), sig.data(), nullptr) == KX_OK, "KxRsaSign");
    }

    // The init call has to come first, since padding and digest are settings of an operation
    // already chosen. With the digest set, OpenSSL adds the DigestInfo prefix itself, so its
    // callers pass the bare 32 bytes.
    kx::ossl::PkeyCtx openssl_ctx(bool sign) const {
        kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
        require((sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1,
                "rsa ctx");
        return ctx;
    }
};

// Built on the first call and shared from then on, so the slow key generation happens once,
// outside the timed loops, and not at all when no RSA benchmark is selected.
RsaFixture& rsa() {
    static RsaFixture f;
    return f;
}

void BM_Rsa2048Sign_Kx(benchmark::State& state) {
    RsaFixture& f = rsa();
    Bytes out(256);
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxRsaSign(&f.key, KX_HASH_SHA256, f.digest.data(), out.data(), nullptr));
    }
}

void BM_Rsa2048Sign_OpenSSL(benchmark::State& state) {
    RsaFixture& f = rsa();
    kx::ossl::PkeyCtx ctx = f.openssl_ctx(true);
    Bytes out(256);
    for (auto _ : state) {
        // Goes in as the capacity of out and comes back as the signature length, so it is set anew
        // for each call.
        size_t len = out.size();
        benchmark::DoNotOptimize(
            EVP_PKEY_sign(ctx.get(), out.data(), &len, f.digest.data(), f.digest.size()));
    }
}

void BM_Rsa2048Verify_Kx(benchmark::State& state) {
    RsaFixture& f = rsa();
    const KX_RSA_KEY_FIELDS& r = f.key.rsa;
    for (auto _ : state) {
        // Takes the encoded block f.expected, prefix included, where the OpenSSL call below takes
        // the bare digest and encodes it itself.
        if (KxRsaVerify(256, r.n, r.e, 4, f.expected.data(), static_cast<uint32_t>(f.expected.size()),
                        f.sig.data(), 256) != KX_OK)
            state.SkipWithError("verify failed");
    }
}

void BM_Rsa2048Verify_OpenSSL(benchmark::State& state) {
    RsaFixture& f = rsa();
    kx::ossl::PkeyCtx ctx = f.openssl_ctx(false);
    for (auto _ : state) {
        if (EVP_PKEY_verify(ctx.get(), f.sig.data(), f.sig.size(), f.digest.data(), f.digest.size()) != 1)
            state.SkipWithError("verify failed");
    }
}

// The same verification with the OpenSSL key built from (n, e) for every
// call, as a caller holding only the bytes of a public key works: OpenSSL
// then sets up its Montgomery context per call. (KxRsaVerify, which gets n
// as bytes on every call, needs no such set-up.)
void BM_Rsa2048Verify_OpenSSLKeyPerCall(benchmark::State& state) {
    RsaFixture& f = rsa();
    for (auto _ : state) {
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        // Both numbers must stay alive until OSSL_PARAM_BLD_to_param has run, as the builder
        // refers to them.
        kx::ossl::Bn n(BN_bin2bn(f.key.rsa.n, 256, nullptr)), e(BN_bin2bn(f.key.rsa.e, 4, nullptr));
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.get());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.get());
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
        kx::ossl::PkeyCtx make(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        EVP_PKEY* raw = nullptr;
        EVP_PKEY_fromdata_init(make.get());
        // The public selection needs just n and e; the imported key does not depend on params,
        // which are freed next.
        EVP_PKEY_fromdata(make.get(), &raw, EVP_PKEY_PUBLIC_KEY, params);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(bld);
        kx::ossl::Pkey key(raw);
        kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
        if (EVP_PKEY_verify_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
            EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
            EVP_PKEY_verify(ctx.get(), f.sig.data(), f.sig.size(), f.digest.data(), f.digest.size()) != 1)
            state.SkipWithError("verify failed");
    }
}

// ------------------------------------------------ ECDSA and SM2 equations

struct EcFixture {
    kx::Holder<KX_ECC_CTX, KxEccRelease> ctx;
    // Declared before the vectors because members are initialised in declaration order and their
    // sizes are computed from w: 32 bytes for P-256 and SM2, 48 for P-384.
    uint32_t w;
    // The private scalar (w bytes), the public point as x || y (2w), the prepared digest (w) and
    // the Kx signature as r || s (2w).
    Bytes d, q, e, sig;
    kx::ossl::Pkey pkey;
    // OpenSSL's own signature over e. Its verify call reads DER, while KxEccVerify reads the
    // fixed-width sig, so each side gets its own format.
    Bytes der;

    EcFixture(uint32_t id, int nid) : w(KxEccGetModLen(id)), d(w), q(2 * w), e(w, 0x5C), sig(2 * w) {
        require(KxEccInit(id, ctx.out()) == KX_OK && KxEccGenKey(ctx.get(), d.data(), q.data()) == KX_OK,
                "ecc key");
        require(KxEccSign(ctx.get(), d.data(), e.data(), sig.data()) == KX_OK, "KxEccSign");
        // 0x04 marks an uncompressed point, the form OpenSSL expects before x || y: 65 bytes in
        // all for P-256, 97 for P-384.
        Bytes pub = {0x04};
        pub.insert(pub.end(), q.begin(), q.end());
        kx::ossl::Bn priv(BN_bin2bn(d.data(), static_cast<int>(w), nullptr));
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, OBJ_nid2sn(nid), 0);
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv.get());
        pkey = from_params(id == KX_ECC_CURVE_SM2 ? "SM2" : "EC", bld);
        kx::ossl::PkeyCtx s = openssl_ctx(true);
        // EVP_PKEY_get_size gives the upper bound for a signature; the vector is cut to the real
        // length after signing.
        der.resize(EVP_PKEY_get_size(pkey.get()));
        size_t len = der.size();
        require(EVP_PKEY_sign(s.get(), der.data(), &len, e.data(), e.size()) == 1, "EVP_PKEY_sign");
        der.resize(len);
    }
    kx::ossl::PkeyCtx openssl_ctx(bool sign) const {
        kx::ossl::PkeyCtx c(EVP_PKEY_CTX_new(pkey.get(), nullptr));
        // No digest is set on the context, so e is signed or verified as it stands, without a
        // hashing step.
        require((sign ? EVP_PKEY_sign_init(c.get()) : EVP_PKEY_verify_init(c.get())) == 1, "ec ctx");
        return c;
    }
};

// The first call builds the fixtures of all three curves, whichever id it asks for. An id other
// than P-256 or P-384 gets the SM2 fixture, so a new curve needs its own branch here.
EcFixture& curve(uint32_t id) {
    static EcFixture p256(KX_ECC_CURVE_P256, NID_X9_62_prime256v1);
    static EcFixture p384(KX_ECC_CURVE_P384, NID_secp384r1);
    static EcFixture sm2(KX_ECC_CURVE_SM2, NID_sm2);
    return id == KX_ECC_CURVE_P256 ? p256 : id == KX_ECC_CURVE_P384 ? p384 : sm2;
}

void BM_EcSign_Kx(benchmark::State& state) {
    EcFixture& f = curve(static_cast<uint32_t>(state.range(0)));
    Bytes out(2 * f.w);
    for (auto _ : state) benchmark::DoNotOptimize(KxEccSign(f.ctx.get(), f.d.data(), f.e.data(), out.data()));
}

void BM_EcSign_OpenSSL(benchmark::State& state) {
    EcFixture& f = curve(static_cast<uint32_t>(state.range(0)));
    kx::ossl::PkeyCtx ctx = f.openssl_ctx(true);
    // DER signatures of one key vary in length, because an r or s with its top bit set gains a
    // zero byte. For P-256 the limit is 2 + 2 * (2 + 33) = 72 bytes, so the buffer has room beyond
    // the sample's length.
    Bytes out(f.der.size() + 16);
    for (auto _ : state) {
        size_t len = out.size();
        benchmark::DoNotOptimize(EVP_PKEY_sign(ctx.get(), out.data(), &len, f.e.data(), f.e.size()));
    }
}

void BM_EcVerify_Kx(benchmark::State& state) {
    EcFixture& f = curve(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        if (KxEccVerify(f.ctx.get(), f.q.data(), f.e.data(), f.sig.data()) != KX_OK)
            state.SkipWithError("verify failed");
    }
}

void BM_EcVerify_OpenSSL(benchmark::State& state) {
    EcFixture& f = curve(static_cast<uint32_t>(state.range(0)));
    kx::ossl::PkeyCtx ctx = f.openssl_ctx(false);
    for (auto _ : state) {
        if (EVP_PKEY_verify(ctx.get(), f.der.data(), f.der.size(), f.e.data(), f.e.size()) != 1)
            state.SkipWithError("verify failed");
    }
}

// Each Arg becomes one run of the benchmark, which reads the curve id back through state.range(0).
void curves(benchmark::internal::Benchmark* b) {
    b->ArgName("curve")->Arg(KX_ECC_CURVE_P256)->Arg(KX_ECC_CURVE_P384)->Arg(KX_ECC_CURVE_SM2);
}

// The inversion modulo the order inside the signing (k^-1 for ECDSA,
// (1 + d)^-1 for the SM2 equations): our division steps beside the constant-time exponentiation by n - 2 of
// OpenSSL's public API (BN_mod_exp_mont_consttime with the context's Montgomery data).
void BM_OrderInverse_Kx(benchmark::State& state) {
    EcFixture& f = curve(static_cast<uint32_t>(state.range(0)));
    // The private scalar serves as the number to invert, so both inversion benchmarks get the same
    // input for a curve.
    kx::ossl::Bn k = kx::asym::number(f.d.data(), f.w, true), r = kx::ossl::new_secret_bn();
    for (auto _ : state) {
        // A false result means the inversion was not done for this curve; the run is then marked
        // as an error and gives no time.
        if (!kx::ecc::order_inverse(f.ctx.get()->id, r.get(), k.get())) state.SkipWithError("not served");
    }
}

void BM_OrderInverse_OpenSSL(benchmark::State& state) {
    EcFixture& f = curve(static_cast<uint32_t>(state.range(0)));
    kx::ossl::Bn k = kx::asym::number(f.d.data(), f.w, true), r = kx::ossl::new_secret_bn();
    KX_ECC_CTX& c = *f.ctx.get();
    for (auto _ : state) {
        // The order n is prime, so k^(n - 2) is k^-1 modulo n. The exponent and the Montgomery
        // data come ready from the context, which leaves just the exponentiation in the loop.
        benchmark::DoNotOptimize(BN_mod_exp_mont_consttime(r.get(), k.get(), c.nMinus2.get(), c.n.get(),
                                                           c.bn.get(), c.nMont.get()));
    }
}

// Leaves out P-384, unlike curves. A curve added here must be one order_inverse serves, or its Kx
// run ends with the error above.
void orders(benchmark::internal::Benchmark* b) {
    b->ArgName("curve")->Arg(KX_ECC_CURVE_P256)->Arg(KX_ECC_CURVE_SM2);
}

}  // namespace

BENCHMARK(BM_Rsa2048Sign_Kx);
BENCHMARK(BM_Rsa2048Sign_OpenSSL);
BENCHMARK(BM_Rsa2048Verify_Kx);
BENCHMARK(BM_Rsa2048Verify_OpenSSL);
BENCHMARK(BM_Rsa2048Verify_OpenSSLKeyPerCall);
BENCHMARK(BM_EcSign_Kx)->Apply(curves);
BENCHMARK(BM_EcSign_OpenSSL)->Apply(curves);
BENCHMARK(BM_EcVerify_Kx)->Apply(curves);
BENCHMARK(BM_EcVerify_OpenSSL)->Apply(curves);
BENCHMARK(BM_OrderInverse_Kx)->Apply(orders);
BENCHMARK(BM_OrderInverse_OpenSSL)->Apply(orders);
