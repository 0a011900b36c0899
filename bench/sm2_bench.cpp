// SM2 beside OpenSSL's SM2 on the same key and message: signing and
// verification of a prepared value, of a message with Z (SM3 over Z of the
// default identity and the message) and without it; encryption and
// decryption of 32 B and 1 KiB; streaming encryption in 64-byte chunks; and
// the key agreement, which OpenSSL does not have (absolute figures). OpenSSL
// signs a message through EVP_DigestSign with the context set up per
// message (its Z is computed at that point, as ours is per call); its key
// contexts are initialised once. Read the results as ratios of each
// Sm2/... pair.
#include <benchmark/benchmark.h>
#include <kxcommon.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "internal/holder.h"
#include "internal/ossl.h"

namespace {

using Bytes = std::vector<uint8_t>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

constexpr char kId[] = "1234567812345678";
constexpr size_t kMsgLen = 1024;
constexpr size_t kShortLen = 32;

struct Sm2Fixture {
    KX_ASYM_KEY key{};
    kx::ossl::Pkey pkey;
    Bytes msg = Bytes(kMsgLen, 0x5A);
    Bytes sig = Bytes(64);
    // Ours and OpenSSL's (DER) encryptions of the first 32 bytes of msg
    // and of all of it.
    Bytes cipher[2], theirCipher[2];
    Bytes e = Bytes(32, 0x3C);     // a prepared value
    Bytes sigE = Bytes(64), derE;  // ours and OpenSSL's signature of e

    Sm2Fixture() {
        key.type = KX_ASYM_SM2;
        key.keyLen = 32;
        require(KxAsymGenKeyPair(&key) == KX_OK, "KxAsymGenKeyPair");
        Bytes pub{0x04};
        pub.insert(pub.end(), key.sm2.x, key.sm2.x + 32);
        pub.insert(pub.end(), key.sm2.y, key.sm2.y + 32);
        kx::ossl::Bn d(BN_bin2bn(key.sm2.d, 32, nullptr));
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, SN_sm2, 0);
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, d.get());
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
        kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
        EVP_PKEY* k = nullptr;
        require(EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                    EVP_PKEY_fromdata(ctx.get(), &k, EVP_PKEY_KEYPAIR, params) == 1,
                "fromdata");
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(bld);
        pkey.reset(k);
        uint32_t len = 64;
        require(KxAsymSignMsg(&key, KX_HASH_SM3, msg.data(), kMsgLen, sig.data(), &len) == KX_OK, "sign");
        kx::ossl::PkeyCtx enc = pkey_ctx(false);
        for (size_t i = 0; i < 2; ++i) {
            const size_t n = i == 0 ? kShortLen : kMsgLen;
            cipher[i].resize(n + 96);
            len = static_cast<uint32_t>(cipher[i].size());
            require(KxSm2Enc(key.sm2.x, key.sm2.y, msg.data(), static_cast<uint32_t>(n), cipher[i].data(),
                             &len) == KX_OK,
                    "encrypt");
            size_t derLen = 0;
            require(EVP_PKEY_encrypt(enc.get(), nullptr, &derLen, msg.data(), n) == 1, "size");
            theirCipher[i].resize(derLen);
            require(EVP_PKEY_encrypt(enc.get(), theirCipher[i].data(), &derLen, msg.data(), n) == 1,
                    "encrypt");
            theirCipher[i].resize(derLen);
        }
        require(KxSm2Sign(key.sm2.d, e.data(), sigE.data(), sigE.data() + 32) == KX_OK, "sign e");
        kx::ossl::PkeyCtx sctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
        derE.resize(80);
        size_t n = derE.size();
        require(EVP_PKEY_sign_init(sctx.get()) == 1 &&
                    EVP_PKEY_sign(sctx.get(), derE.data(), &n, e.data(), 32) == 1,
                "sign e");
        derE.resize(n);
    }

    // A key context ready for encryption (or decryption).
    kx::ossl::PkeyCtx pkey_ctx(bool decrypt) const {
        kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
        require((decrypt ? EVP_PKEY_decrypt_init(ctx.get()) : EVP_PKEY_encrypt_init(ctx.get())) == 1, "init");
        return ctx;
    }

    // A digest context for SM3 with the default identity.
    kx::ossl::MdCtx md_ctx(bool sign) const {
        kx::ossl::MdCtx md(EVP_MD_CTX_new());
        EVP_PKEY_CTX* pctx = nullptr;
        require((sign ? EVP_DigestSignInit(md.get(), &pctx, EVP_sm3(), nullptr, pkey.get())
                      : EVP_DigestVerifyInit(md.get(), &pctx, EVP_sm3(), nullptr, pkey.get())) == 1 &&
                    EVP_PKEY_CTX_set1_id(pctx, kId, 16) == 1,
                "digest init");
        return md;
    }
};

Sm2Fixture& sm2() {
    static Sm2Fixture f;
    return f;
}

void BM_Sm2SignMsg_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    Bytes out(64);
    int32_t len = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(KxSm2SignMsg(f.key.sm2.d, f.msg.data(), kMsgLen, out.data(), &len));
}

void BM_Sm2AsymSignMsg_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    Bytes out(64);
    uint32_t len = 64;
    for (auto _ : state)
        benchmark::DoNotOptimize(KxAsymSignMsg(&f.key, KX_HASH_SM3, f.msg.data(), kMsgLen, out.data(), &len));
}

void BM_Sm2SignMsg_OpenSSL(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    Bytes out(80);
    for (auto _ : state) {
        kx::ossl::MdCtx md = f.md_ctx(true);
        size_t len = out.size();
        benchmark::DoNotOptimize(EVP_DigestSign(md.get(), out.data(), &len, f.msg.data(), kMsgLen));
    }
}

void BM_Sm2VerifyMsg_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    for (auto _ : state) {
        if (KxAsymVerifySignatureMsg(&f.key, 1, KX_HASH_SM3, f.msg.data(), kMsgLen, f.sig.data(), 64) !=
            KX_OK)
            state.SkipWithError("verify failed");
    }
}

void BM_Sm2VerifyMsg_OpenSSL(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    // OpenSSL takes DER: make one signature of its own once.
    Bytes der(80);
    size_t derLen = der.size();
    {
        kx::ossl::MdCtx md = f.md_ctx(true);
        require(EVP_DigestSign(md.get(), der.data(), &derLen, f.msg.data(), kMsgLen) == 1, "sign");
    }
    for (auto _ : state) {
        kx::ossl::MdCtx md = f.md_ctx(false);
        if (EVP_DigestVerify(md.get(), der.data(), derLen, f.msg.data(), kMsgLen) != 1)
            state.SkipWithError("verify failed");
    }
}

// Encryption and decryption of the first Len bytes of msg (32 or 1024).
template <size_t Len>
constexpr size_t kSet = Len == kShortLen ? 0 : 1;

template <size_t Len>
void BM_Sm2Encrypt_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    Bytes out(Len + 96);
    for (auto _ : state) {
        uint32_t len = static_cast<uint32_t>(out.size());
        benchmark::DoNotOptimize(KxSm2Enc(f.key.sm2.x, f.key.sm2.y, f.msg.data(), Len, out.data(), &len));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Len));
}

template <size_t Len>
void BM_Sm2Encrypt_OpenSSL(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    kx::ossl::PkeyCtx ctx = f.pkey_ctx(false);
    Bytes out(Len + 200);
    for (auto _ : state) {
        size_t len = out.size();
        benchmark::DoNotOptimize(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, f.msg.data(), Len));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Len));
}

template <size_t Len>
void BM_Sm2Decrypt_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    const Bytes& c = f.cipher[kSet<Len>];
    Bytes out(Len);
    for (auto _ : state) {
        uint32_t len = Len;
        if (KxSm2Dec(f.key.sm2.d, c.data(), static_cast<uint32_t>(c.size()), out.data(), &len) != KX_OK)
            state.SkipWithError("decrypt failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Len));
}

template <size_t Len>
void BM_Sm2Decrypt_OpenSSL(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    const Bytes& c = f.theirCipher[kSet<Len>];
    kx::ossl::PkeyCtx ctx = f.pkey_ctx(true);
    Bytes out(Len + 100);
    for (auto _ : state) {
        size_t len = out.size();
        if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, c.data(), c.size()) != 1)
            state.SkipWithError("decrypt failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Len));
}

// ---- prepared values, no Z ---------------------------------------------------

void BM_Sm2Sign_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    uint8_t r[32], s[32];
    for (auto _ : state) benchmark::DoNotOptimize(KxSm2Sign(f.key.sm2.d, f.e.data(), r, s));
}

void BM_Sm2Sign_OpenSSL(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(f.pkey.get(), nullptr));
    require(EVP_PKEY_sign_init(ctx.get()) == 1, "init");
    Bytes out(80);
    for (auto _ : state) {
        size_t len = out.size();
        benchmark::DoNotOptimize(EVP_PKEY_sign(ctx.get(), out.data(), &len, f.e.data(), 32));
    }
}

void BM_Sm2Verify_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    for (auto _ : state) {
        if (KxSm2Verify(f.key.sm2.x, f.key.sm2.y, f.e.data(), f.sigE.data(), f.sigE.data() + 32) != KX_OK)
            state.SkipWithError("verify failed");
    }
}

void BM_Sm2Verify_OpenSSL(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(f.pkey.get(), nullptr));
    require(EVP_PKEY_verify_init(ctx.get()) == 1, "init");
    for (auto _ : state) {
        if (EVP_PKEY_verify(ctx.get(), f.derE.data(), f.derE.size(), f.e.data(), 32) != 1)
            state.SkipWithError("verify failed");
    }
}

// A message signed with the SM2 equations over its SM3 digest alone (no Z):
// KxEccSignMsg on a curve-2 context beside OpenSSL's digest and signature.
void BM_Sm2SignMsgNoZ_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    kx::Holder<KX_ECC_CTX, KxEccRelease> ctx;
    require(KxEccInit(KX_ECC_CURVE_SM2, ctx.out()) == KX_OK, "init");
    Bytes out(64);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            KxEccSignMsg(ctx.get(), f.key.sm2.d, KX_HASH_SM3, f.msg.data(), kMsgLen, out.data()));
}

void BM_Sm2SignMsgNoZ_OpenSSL(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    kx::ossl::PkeyCtx ctx(EVP_PKEY_CTX_new(f.pkey.get(), nullptr));
    require(EVP_PKEY_sign_init(ctx.get()) == 1, "init");
    Bytes out(80), digest(32);
    for (auto _ : state) {
        unsigned int dlen = 0;
        EVP_Digest(f.msg.data(), kMsgLen, digest.data(), &dlen, EVP_sm3(), nullptr);
        size_t len = out.size();
        benchmark::DoNotOptimize(EVP_PKEY_sign(ctx.get(), out.data(), &len, digest.data(), 32));
    }
}

// ---- streaming ------------------------------------------------------------------

// 1 KiB in chunks of state.range(0) bytes (the last call final), to set
// beside the one-shot Encrypt/1024: the cost per byte of the two.
void BM_Sm2EncryptStream_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    const size_t chunk = static_cast<size_t>(state.range(0));
    Bytes out(kMsgLen + 96);
    for (auto _ : state) {
        KX_SM2_ENC_STATE st;
        std::memset(&st, 0, sizeof st);
        size_t at = 0;
        for (size_t done = 0; done < kMsgLen; done += chunk) {
            const bool last = done + chunk >= kMsgLen;
            uint32_t len = static_cast<uint32_t>(out.size() - at);
            if (KxSm2EncEx(f.key.sm2.x, f.key.sm2.y, last ? 1 : 0, &st, f.msg.data() + done,
                           static_cast<uint32_t>(chunk), out.data() + at, &len) != KX_OK)
                state.SkipWithError("stream failed");
            at += len;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMsgLen));
}

// ---- key agreement --------------------------------------------------------------

// Both sides of one agreement: the sponsor's two steps and the responder's.
void BM_Sm2KeyAgreement_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    KX_ASYM_KEY b{};
    b.type = KX_ASYM_SM2;
    b.keyLen = 32;
    require(KxAsymGenKeyPair(&b) == KX_OK, "key");
    KX_ASYM_KEY pubA = f.key, pubB = b;
    std::memset(pubA.sm2.d, 0, 32);
    std::memset(pubB.sm2.d, 0, 32);
    uint8_t ka[32], kb[32];
    for (auto _ : state) {
        KX_ASYM_KEY tmpA{}, tmpB{};
        KX_SM2_AGT_CTX* ctx = nullptr;
        if (KxSm2AgtSponsorInit(nullptr, &f.key, &tmpA, &ctx) != KX_OK ||
            KxSm2AgtResponderGenSKey(nullptr, &pubA, &tmpA, nullptr, &b, &tmpB, kb) != KX_OK ||
            KxSm2AgtSponsorGenSKey(ctx, nullptr, &pubB, &tmpB, ka) != KX_OK)
            state.SkipWithError("agreement failed");
        KxSm2AgtSponsorFinal(&ctx);
    }
}

}  // namespace

BENCHMARK(BM_Sm2Sign_Kx)->Name("Sm2/Sign/prepared/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2Sign_OpenSSL)->Name("Sm2/Sign/prepared/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2Verify_Kx)->Name("Sm2/Verify/prepared/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2Verify_OpenSSL)->Name("Sm2/Verify/prepared/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2SignMsgNoZ_Kx)->Name("Sm2/SignMsgNoZ/1024/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2SignMsgNoZ_OpenSSL)->Name("Sm2/SignMsgNoZ/1024/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2EncryptStream_Kx)
    ->Name("Sm2/EncryptStream/1024/kx")
    ->ArgName("chunk")
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2KeyAgreement_Kx)->Name("Sm2/KeyAgreement/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2SignMsg_Kx)->Name("Sm2/SignMsg/1024/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2AsymSignMsg_Kx)->Name("Sm2/SignMsg/1024/kx-record")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2SignMsg_OpenSSL)->Name("Sm2/SignMsg/1024/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2VerifyMsg_Kx)->Name("Sm2/VerifyMsg/1024/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2VerifyMsg_OpenSSL)->Name("Sm2/VerifyMsg/1024/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Sm2Encrypt_Kx, kShortLen)->Name("Sm2/Encrypt/32/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Sm2Encrypt_OpenSSL, kShortLen)
    ->Name("Sm2/Encrypt/32/openssl")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Sm2Decrypt_Kx, kShortLen)->Name("Sm2/Decrypt/32/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Sm2Decrypt_OpenSSL, kShortLen)
    ->Name("Sm2/Decrypt/32/openssl")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Sm2Encrypt_Kx, kMsgLen)->Name("Sm2/Encrypt/1024/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Sm2Encrypt_OpenSSL, kMsgLen)
    ->Name("Sm2/Encrypt/1024/openssl")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Sm2Decrypt_Kx, kMsgLen)->Name("Sm2/Decrypt/1024/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Sm2Decrypt_OpenSSL, kMsgLen)
    ->Name("Sm2/Decrypt/1024/openssl")
    ->Unit(benchmark::kMicrosecond);
