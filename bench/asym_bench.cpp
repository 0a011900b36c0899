// Public-key operations beside OpenSSL's own (EVP_PKEY_sign / EVP_PKEY_verify
// on a context initialised once): RSA PKCS#1 v1.5 signing of 1024 to 4096
// bits and RSA-2048 verification over a SHA-256 digest, ECDSA on P-256,
// P-384, P-521 and secp256k1, and the SM2 signature equations on the SM2
// curve, all over a prepared digest; and the inversion modulo the order
// inside the signing. Read the results as ratios of the pairs.
#include <benchmark/benchmark.h>
#include <kxcommon.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "asym/ecc/context.h"
#include "asym/field/bn.h"
#include "asym/field/order.h"
#include "asym/rsa/rsa.h"
#include "internal/holder.h"
#include "internal/ossl.h"

namespace {

using Bytes = std::vector<uint8_t>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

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

// --------------------------------------------------------------------- RSA

// An OpenSSL key of `bits` bits as our record and as an EVP_PKEY, a SHA-256
// digest and its signature. 3072 bits is not a length of the exported
// functions (1024, 2048, 4096): ours signs it through the internal
// signature behind KxRsaSign.
struct RsaFixture {
    KX_ASYM_KEY key{};
    kx::ossl::Pkey pkey;
    Bytes digest = Bytes(32, 0xA5);
    Bytes expected;  // DigestInfo || digest
    Bytes sig;

    explicit RsaFixture(unsigned bits) : pkey(EVP_RSA_gen(bits)), sig(bits / 8) {
        require(pkey != nullptr, "EVP_RSA_gen");
        const uint32_t len = bits / 8;
        key.type = KX_ASYM_RSA;
        key.keyLen = len;
        key.rsa.eLen = 4;
        KX_RSA_KEY_FIELDS& r = key.rsa;
        auto get = [&](const char* name, uint8_t* out, uint32_t width) {
            BIGNUM* v = nullptr;
            require(EVP_PKEY_get_bn_param(pkey.get(), name, &v) == 1, name);
            kx::ossl::Bn owned(v);
            require(BN_bn2binpad(v, out, static_cast<int>(width)) == static_cast<int>(width), name);
        };
        get(OSSL_PKEY_PARAM_RSA_N, r.n, len);
        get(OSSL_PKEY_PARAM_RSA_E, r.e, 4);
        get(OSSL_PKEY_PARAM_RSA_D, r.d, len);
        get(OSSL_PKEY_PARAM_RSA_FACTOR1, r.p, len / 2);
        get(OSSL_PKEY_PARAM_RSA_FACTOR2, r.q, len / 2);
        get(OSSL_PKEY_PARAM_RSA_EXPONENT1, r.dP, len / 2);
        get(OSSL_PKEY_PARAM_RSA_EXPONENT2, r.dQ, len / 2);
        get(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, r.qInv, len / 2);
        uint8_t prefix[KX_HASH_MAX_OID];
        const uint8_t n = KxHashGetOid(KX_HASH_SHA256, prefix);
        expected.assign(prefix, prefix + n);
        expected.insert(expected.end(), digest.begin(), digest.end());
        require(sign(sig.data()) == KX_OK, "sign");
    }

    uint32_t sign(uint8_t* out) const {
        if (key.keyLen == 384)
            return kx::guarded([&] { return kx::rsa::sign(key, KX_HASH_SHA256, digest.data(), out); });
        return KxRsaSign(&key, KX_HASH_SHA256, digest.data(), out, nullptr);
    }

    kx::ossl::PkeyCtx openssl_ctx(bool signing) const {
        kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
        require((signing ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) == 1 &&
                    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1,
                "rsa ctx");
        return ctx;
    }
};

RsaFixture& rsa(int64_t bits) {
    static std::map<int64_t, std::unique_ptr<RsaFixture>> keys;
    std::unique_ptr<RsaFixture>& f = keys[bits];
    if (!f) f = std::make_unique<RsaFixture>(static_cast<unsigned>(bits));
    return *f;
}

// PKCS#1 v1.5 signing of a SHA-256 digest: KxRsaSign (CRT private
// operation, blinded, constant time) beside EVP_PKEY_sign on a context made
// once (OpenSSL blinds too, and checks the result with e).
void BM_RsaSign_Kx(benchmark::State& state) {
    RsaFixture& f = rsa(state.range(0));
    Bytes out(f.key.keyLen);
    for (auto _ : state) {
        if (f.sign(out.data()) != KX_OK) state.SkipWithError("sign failed");
    }
}

void BM_RsaSign_OpenSSL(benchmark::State& state) {
    RsaFixture& f = rsa(state.range(0));
    kx::ossl::PkeyCtx ctx = f.openssl_ctx(true);
    Bytes out(f.key.keyLen);
    for (auto _ : state) {
        size_t len = out.size();
        if (EVP_PKEY_sign(ctx.get(), out.data(), &len, f.digest.data(), f.digest.size()) != 1)
            state.SkipWithError("sign failed");
    }
}

void rsa_sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("bits")->Arg(1024)->Arg(2048)->Arg(3072)->Arg(4096)->Unit(benchmark::kMicrosecond);
}

void BM_Rsa2048Verify_Kx(benchmark::State& state) {
    RsaFixture& f = rsa(2048);
    const KX_RSA_KEY_FIELDS& r = f.key.rsa;
    for (auto _ : state) {
        if (KxRsaVerify(256, r.n, r.e, 4, f.expected.data(), static_cast<uint32_t>(f.expected.size()),
                        f.sig.data(), 256) != KX_OK)
            state.SkipWithError("verify failed");
    }
}

void BM_Rsa2048Verify_OpenSSL(benchmark::State& state) {
    RsaFixture& f = rsa(2048);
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
    RsaFixture& f = rsa(2048);
    for (auto _ : state) {
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        kx::ossl::Bn n(BN_bin2bn(f.key.rsa.n, 256, nullptr)), e(BN_bin2bn(f.key.rsa.e, 4, nullptr));
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n.get());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e.get());
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
        kx::ossl::PkeyCtx make(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        EVP_PKEY* raw = nullptr;
        EVP_PKEY_fromdata_init(make.get());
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
    uint32_t w;
    Bytes d, q, e, sig;
    kx::ossl::Pkey pkey;
    Bytes der;

    EcFixture(uint32_t id, int nid) : w(KxEccGetModLen(id)), d(w), q(2 * w), e(w, 0x5C), sig(2 * w) {
        require(KxEccInit(id, ctx.out()) == KX_OK && KxEccGenKey(ctx.get(), d.data(), q.data()) == KX_OK,
                "ecc key");
        require(KxEccSign(ctx.get(), d.data(), e.data(), sig.data()) == KX_OK, "KxEccSign");
        Bytes pub = {0x04};
        pub.insert(pub.end(), q.begin(), q.end());
        kx::ossl::Bn priv(BN_bin2bn(d.data(), static_cast<int>(w), nullptr));
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, OBJ_nid2sn(nid), 0);
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv.get());
        pkey = from_params(id == KX_ECC_CURVE_SM2 ? "SM2" : "EC", bld);
        kx::ossl::PkeyCtx s = openssl_ctx(true);
        der.resize(EVP_PKEY_get_size(pkey.get()));
        size_t len = der.size();
        require(EVP_PKEY_sign(s.get(), der.data(), &len, e.data(), e.size()) == 1, "EVP_PKEY_sign");
        der.resize(len);
    }
    kx::ossl::PkeyCtx openssl_ctx(bool sign) const {
        kx::ossl::PkeyCtx c(EVP_PKEY_CTX_new(pkey.get(), nullptr));
        require((sign ? EVP_PKEY_sign_init(c.get()) : EVP_PKEY_verify_init(c.get())) == 1, "ec ctx");
        return c;
    }
};

EcFixture& curve(uint32_t id) {
    static EcFixture p256(KX_ECC_CURVE_P256, NID_X9_62_prime256v1);
    static EcFixture p384(KX_ECC_CURVE_P384, NID_secp384r1);
    static EcFixture p521(KX_ECC_CURVE_P521, NID_secp521r1);
    static EcFixture k256(KX_ECC_CURVE_SECP256K1, NID_secp256k1);
    static EcFixture sm2(KX_ECC_CURVE_SM2, NID_sm2);
    switch (id) {
        case KX_ECC_CURVE_P256:
            return p256;
        case KX_ECC_CURVE_P384:
            return p384;
        case KX_ECC_CURVE_P521:
            return p521;
        case KX_ECC_CURVE_SECP256K1:
            return k256;
        default:
            return sm2;
    }
}

void BM_EcSign_Kx(benchmark::State& state) {
    EcFixture& f = curve(static_cast<uint32_t>(state.range(0)));
    Bytes out(2 * f.w);
    for (auto _ : state) benchmark::DoNotOptimize(KxEccSign(f.ctx.get(), f.d.data(), f.e.data(), out.data()));
}

void BM_EcSign_OpenSSL(benchmark::State& state) {
    EcFixture& f = curve(static_cast<uint32_t>(state.range(0)));
    kx::ossl::PkeyCtx ctx = f.openssl_ctx(true);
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

void curves(benchmark::internal::Benchmark* b) {
    b->ArgName("curve")->Arg(KX_ECC_CURVE_P256)->Arg(KX_ECC_CURVE_P384)->Arg(KX_ECC_CURVE_P521);
    b->Arg(KX_ECC_CURVE_SECP256K1)->Arg(KX_ECC_CURVE_SM2);
}

// The inversion modulo the order inside the signing (k^-1 for ECDSA,
// (1 + d)^-1 for the SM2 equations): our division steps at the order's
// width, with the product checked, beside the constant-time exponentiation
// by n - 2 of OpenSSL's public API (BN_mod_exp_mont_consttime).
void BM_OrderInverse_Kx(benchmark::State& state) {
    EcFixture& f = curve(static_cast<uint32_t>(state.range(0)));
    const kx::ecc::OrderField& order = f.ctx.get()->order;
    kx::ecc::OrderLimbs k{}, r{};
    order.reduce(f.d.data(), f.w, k);
    for (auto _ : state) {
        if (order.inverse(r, k) == 0) state.SkipWithError("no inverse");
        benchmark::DoNotOptimize(r);
    }
}

void BM_OrderInverse_OpenSSL(benchmark::State& state) {
    EcFixture& f = curve(static_cast<uint32_t>(state.range(0)));
    const KX_ECC_CTX& c = *f.ctx.get();
    kx::ossl::BnCtx bn = kx::ossl::new_bn_ctx();
    kx::ossl::Bn k = kx::asym::number(f.d.data(), f.w, true), r = kx::ossl::new_secret_bn();
    kx::ossl::Bn nMinus2(BN_dup(c.n.get()));
    BN_sub_word(nMinus2.get(), 2);
    kx::ossl::BnMont mont(BN_MONT_CTX_new());
    BN_MONT_CTX_set(mont.get(), c.n.get(), bn.get());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            BN_mod_exp_mont_consttime(r.get(), k.get(), nMinus2.get(), c.n.get(), bn.get(), mont.get()));
    }
}

void orders(benchmark::internal::Benchmark* b) {
    b->ArgName("curve")
        ->Arg(KX_ECC_CURVE_P256)
        ->Arg(KX_ECC_CURVE_P384)
        ->Arg(KX_ECC_CURVE_P521)
        ->Arg(KX_ECC_CURVE_SM2);
}

}  // namespace

BENCHMARK(BM_RsaSign_Kx)->Apply(rsa_sizes);
BENCHMARK(BM_RsaSign_OpenSSL)->Apply(rsa_sizes);
BENCHMARK(BM_Rsa2048Verify_Kx);
BENCHMARK(BM_Rsa2048Verify_OpenSSL);
BENCHMARK(BM_Rsa2048Verify_OpenSSLKeyPerCall);
BENCHMARK(BM_EcSign_Kx)->Apply(curves);
BENCHMARK(BM_EcSign_OpenSSL)->Apply(curves);
BENCHMARK(BM_EcVerify_Kx)->Apply(curves);
BENCHMARK(BM_EcVerify_OpenSSL)->Apply(curves);
BENCHMARK(BM_OrderInverse_Kx)->Apply(orders);
BENCHMARK(BM_OrderInverse_OpenSSL)->Apply(orders);
