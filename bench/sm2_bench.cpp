// SM2 with Z beside OpenSSL's SM2 on the same key and message: signing
// and verification of a message (SM3 over Z of the default identity), and
// encryption and decryption of 1 KiB. OpenSSL signs through EVP_DigestSign
// with the context set up per message (its Z is computed at that point, as
// ours is per call); its encryption context is initialised once. Read the
// results as ratios of each Sm2/... pair.
#include <benchmark/benchmark.h>
#include <kxcommon.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <stdexcept>
#include <vector>

#include "internal/ossl.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns a failed setup step into an exception, so that a benchmark does not go on to time calls on
// a half-built key or ciphertext. The condition is evaluated by the caller, so the OpenSSL and Kx
// calls written inside it do run.
void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// The array holds 17 bytes, the last being the terminating NUL. md_ctx therefore passes the length
// 16 explicitly; sizeof would put the NUL into the identity and give a different Z.
constexpr char kId[] = "1234567812345678";
// The benchmark names at the end spell out 1024 as text, so a change here has to be made there
// too.
constexpr size_t kMsgLen = 1024;

// Holds one key pair in two forms, the raw record for the Kx calls and an EVP_PKEY for OpenSSL,
// plus the inputs the verify and decrypt loops consume. The buffers get their sizes from the
// member initialisers, before the constructor body writes into them.
struct Sm2Fixture {
    KX_ASYM_KEY key{};
    kx::ossl::Pkey pkey;
    Bytes msg = Bytes(kMsgLen, 0x5A);
    Bytes sig = Bytes(64);
    // 1024 + 96 = 1120 bytes. The constructor does not trim it to the returned length and
    // BM_Sm2Decrypt_Kx passes size() as the ciphertext length, so this figure must be exact, not
    // merely large enough.
    Bytes cipher = Bytes(kMsgLen + 96);
    Bytes theirCipher;  // OpenSSL's DER form of an encryption of msg

    Sm2Fixture() {
        key.type = KX_ASYM_SM2;
        key.keyLen = 32;
        require(KxAsymGenKeyPair(&key) == KX_OK, "KxAsymGenKeyPair");
        // OpenSSL takes the public key as an uncompressed point: the byte 0x04, then x and y of 32
        // bytes each, 65 bytes in all.
        Bytes pub{0x04};
        pub.insert(pub.end(), key.sm2.x, key.sm2.x + 32);
        pub.insert(pub.end(), key.sm2.y, key.sm2.y + 32);
        kx::ossl::Bn d(BN_bin2bn(key.sm2.d, 32, nullptr));
        // The builder keeps references to pub and d rather than copies, so both must stay alive
        // until OSSL_PARAM_BLD_to_param has produced the finished array.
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
        // pkey takes ownership of k here. This has to come before pkey_ctx is called below,
        // because that builds its context from pkey.
        pkey.reset(k);
        uint32_t len = 64;
        require(KxAsymSignMsg(&key, KX_HASH_SM3, msg.data(), kMsgLen, sig.data(), &len) == KX_OK, "sign");
        // len goes in as the room available, so it is set again from 64 to 1120 before the
        // encryption.
        len = static_cast<uint32_t>(cipher.size());
        require(KxSm2Enc(key.sm2.x, key.sm2.y, msg.data(), kMsgLen, cipher.data(), &len) == KX_OK, "encrypt");
        kx::ossl::PkeyCtx e = pkey_ctx(false);
        size_t n = 0;
        // With a null output OpenSSL only reports an upper bound for the size. The second call
        // writes the real length to n, which can be smaller because DER integers vary in length,
        // and the last resize drops the unused tail so that decryption sees exactly one DER
        // structure.
        require(EVP_PKEY_encrypt(e.get(), nullptr, &n, msg.data(), msg.size()) == 1, "size");
        theirCipher.resize(n);
        require(EVP_PKEY_encrypt(e.get(), theirCipher.data(), &n, msg.data(), msg.size()) == 1, "encrypt");
        theirCipher.resize(n);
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
        // pctx exists only once the init call has succeeded, which the && guarantees before
        // set1_id uses it. It belongs to md and must not be freed separately. The identity has to
        // be set before message data is digested, since Z is hashed ahead of the message.
        require((sign ? EVP_DigestSignInit(md.get(), &pctx, EVP_sm3(), nullptr, pkey.get())
                      : EVP_DigestVerifyInit(md.get(), &pctx, EVP_sm3(), nullptr, pkey.get())) == 1 &&
                    EVP_PKEY_CTX_set1_id(pctx, kId, 16) == 1,
                "digest init");
        return md;
    }
};

// The fixture is built by the first benchmark that asks for it. Each benchmark here calls sm2()
// ahead of its loop, so key generation and the preparatory encryptions stay out of the timings.
Sm2Fixture& sm2() {
    static Sm2Fixture f;
    return f;
}

void BM_Sm2SignMsg_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    Bytes out(64);
    // Enters the call as zero, whereas the uint32_t length in the next benchmark enters as the
    // buffer size.
    int32_t len = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(KxSm2SignMsg(f.key.sm2.d, f.msg.data(), kMsgLen, out.data(), &len));
}

// Signs the same message through the entry that takes the whole key record and a hash identifier.
// The call above gets only d, so the public key that Z covers has to be obtained from it; here the
// record already carries x and y.
void BM_Sm2AsymSignMsg_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    Bytes out(64);
    uint32_t len = 64;
    for (auto _ : state)
        benchmark::DoNotOptimize(KxAsymSignMsg(&f.key, KX_HASH_SM3, f.msg.data(), kMsgLen, out.data(), &len));
}

void BM_Sm2SignMsg_OpenSSL(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    // A DER signature for a 256-bit curve takes at most 72 bytes: two integers of up to 2 + 33
    // bytes and a 2-byte sequence header.
    Bytes out(80);
    for (auto _ : state) {
        kx::ossl::MdCtx md = f.md_ctx(true);
        // Reset on each pass because the call replaces it with the actual length. After a 70-byte
        // signature, the next call would otherwise be told that only 70 bytes are available.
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
    // Holds the capacity going into EVP_DigestSign and the true length afterwards. Verification
    // must be given that length, not der.size(), because bytes after the DER structure make the
    // signature invalid.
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

void BM_Sm2Encrypt_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    Bytes out(kMsgLen + 96);
    for (auto _ : state) {
        uint32_t len = static_cast<uint32_t>(out.size());
        benchmark::DoNotOptimize(KxSm2Enc(f.key.sm2.x, f.key.sm2.y, f.msg.data(), kMsgLen, out.data(), &len));
    }
    // Counts message bytes, not ciphertext bytes, so the differing ciphertext formats do not
    // affect the throughput: 5000 iterations give 5,120,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMsgLen));
}

void BM_Sm2Encrypt_OpenSSL(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    kx::ossl::PkeyCtx ctx = f.pkey_ctx(false);
    // The DER form adds at most 112 bytes to a 1 KiB message: 35 for each coordinate, 34 for the
    // digest, and 4 each for the headers of the ciphertext string and the sequence. That makes
    // 1136 of the 1224 bytes reserved.
    Bytes out(kMsgLen + 200);
    for (auto _ : state) {
        size_t len = out.size();
        benchmark::DoNotOptimize(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, f.msg.data(), kMsgLen));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMsgLen));
}

void BM_Sm2Decrypt_Kx(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    Bytes out(kMsgLen);
    for (auto _ : state) {
        uint32_t len = kMsgLen;
        if (KxSm2Dec(f.key.sm2.d, f.cipher.data(), static_cast<uint32_t>(f.cipher.size()), out.data(),
                     &len) != KX_OK)
            state.SkipWithError("decrypt failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMsgLen));
}

// Decrypts theirCipher, not the fixture's cipher, since OpenSSL expects DER. The context is
// initialised once for decryption and reused, as in the encryption benchmark.
void BM_Sm2Decrypt_OpenSSL(benchmark::State& state) {
    Sm2Fixture& f = sm2();
    kx::ossl::PkeyCtx ctx = f.pkey_ctx(true);
    Bytes out(kMsgLen + 100);
    for (auto _ : state) {
        size_t len = out.size();
        if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, f.theirCipher.data(), f.theirCipher.size()) != 1)
            state.SkipWithError("decrypt failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMsgLen));
}

}  // namespace

BENCHMARK(BM_Sm2SignMsg_Kx)->Name("Sm2/SignMsg/1024/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2AsymSignMsg_Kx)->Name("Sm2/SignMsg/1024/kx-record")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2SignMsg_OpenSSL)->Name("Sm2/SignMsg/1024/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2VerifyMsg_Kx)->Name("Sm2/VerifyMsg/1024/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2VerifyMsg_OpenSSL)->Name("Sm2/VerifyMsg/1024/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2Encrypt_Kx)->Name("Sm2/Encrypt/1024/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2Encrypt_OpenSSL)->Name("Sm2/Encrypt/1024/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2Decrypt_Kx)->Name("Sm2/Decrypt/1024/kx")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sm2Decrypt_OpenSSL)->Name("Sm2/Decrypt/1024/openssl")->Unit(benchmark::kMicrosecond);
