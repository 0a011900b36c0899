// CBC encryption and decryption of 16 KiB: our one-shot functions beside
// OpenSSL EVP (key set up on every call on both sides), for AES-128, SM4 and
// three-key triple DES; plus the portable AES engine on its own.
#include <kxcommon.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "symm/engines.h"

namespace {

// A multiple of both the 16-byte AES and SM4 block and the 8-byte DES block, so no case needs a
// partial block.
constexpr size_t kSize = 16 * 1024;

// Fixed buffers shared by every case. AES-128 and SM4 need 16 key bytes and three-key triple DES
// 24, so 32 cover them all; DES uses an 8-byte IV.
struct Data {
    std::vector<uint8_t> key = std::vector<uint8_t>(32), iv = std::vector<uint8_t>(16),
                         in = std::vector<uint8_t>(kSize), out = std::vector<uint8_t>(kSize + 32);
    Data() {
        for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 37 + 1);
        for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(i * 11 + 5);
        // The cast wraps modulo 256, so in[2] = 269 is stored as 13. Decryption cases read this
        // same pattern, not real ciphertext.
        for (size_t i = 0; i < kSize; ++i) in[i] = static_cast<uint8_t>(i * 131 + 7);
    }
};

void Kx(benchmark::State& st, uint32_t id, bool encrypt) {
    Data d;
    for (auto _ : st) {
        // Reset on each pass because the call receives the length by pointer; it starts at the
        // full capacity, 16384 + 32 = 16416.
        uint32_t len = static_cast<uint32_t>(d.out.size());
        const uint32_t rc =
            encrypt ? KxSymmEncCbc(id, d.key.data(), d.iv.data(), d.in.data(), kSize, d.out.data(), &len)
                    : KxSymmDecCbc(id, d.key.data(), d.iv.data(), d.in.data(), kSize, d.out.data(), &len);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

// The cipher is fetched and the context allocated once, outside the timed loop, so a pass covers
// only key setup and data.
void OpenSsl(benchmark::State& st, const char* name, bool encrypt) {
    Data d;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : st) {
        int n = 0;
        EVP_CipherInit_ex2(ctx, cipher, d.key.data(), d.iv.data(), encrypt ? 1 : 0, nullptr);
        // With padding on, a decrypting update would hold back the last block and give 16368 bytes
        // for AES; with it off, update alone yields all 16384 and no final call is needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, d.out.data(), &n, d.in.data(), kSize);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void PortableAes(benchmark::State& st, bool encrypt) {
    Data d;
    for (auto _ : st) {
        // Naming the engine explicitly keeps this case on the portable code.
        kx::symm::aes_crypt(kx::symm::AesImpl::Portable, d.key.data(), 16, true, encrypt, d.iv.data(),
                            d.in.data(), d.out.data(), kSize);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

// Arguments after the case name are passed on behind the state, and this one is reported as
// Kx/Aes128CbcEncrypt.
BENCHMARK_CAPTURE(Kx, Aes128CbcEncrypt, KX_SYMM_AES128, true);
BENCHMARK_CAPTURE(OpenSsl, Aes128CbcEncrypt, "AES-128-CBC", true);
BENCHMARK_CAPTURE(PortableAes, Aes128CbcEncrypt, true);
BENCHMARK_CAPTURE(Kx, Aes128CbcDecrypt, KX_SYMM_AES128, false);
BENCHMARK_CAPTURE(OpenSsl, Aes128CbcDecrypt, "AES-128-CBC", false);
BENCHMARK_CAPTURE(PortableAes, Aes128CbcDecrypt, false);
BENCHMARK_CAPTURE(Kx, Sm4CbcEncrypt, KX_SYMM_SM4, true);
BENCHMARK_CAPTURE(OpenSsl, Sm4CbcEncrypt, "SM4-CBC", true);
BENCHMARK_CAPTURE(Kx, Sm4CbcDecrypt, KX_SYMM_SM4, false);
BENCHMARK_CAPTURE(OpenSsl, Sm4CbcDecrypt, "SM4-CBC", false);
BENCHMARK_CAPTURE(Kx, TripleDesCbcEncrypt, KX_SYMM_3DES_3KEY, true);
BENCHMARK_CAPTURE(OpenSsl, TripleDesCbcEncrypt, "DES-EDE3-CBC", true);
BENCHMARK_CAPTURE(Kx, TripleDesCbcDecrypt, KX_SYMM_3DES_3KEY, false);
BENCHMARK_CAPTURE(OpenSsl, TripleDesCbcDecrypt, "DES-EDE3-CBC", false);

}  // namespace
