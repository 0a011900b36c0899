// Block ciphers on 16 KiB: our one-shot functions beside OpenSSL EVP (key
// set up on every call on both sides) for AES-128, AES-256, SM4 and
// three-key triple DES in CBC, and AES-128 and SM4 in ECB; plus each
// implementation of AES and SM4 on its own.
#include <kxcommon.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "internal/cpu.h"
#include "symm/aes.h"
#include "symm/engines.h"
#include "symm/sm4.h"

namespace {

constexpr size_t kSize = 16 * 1024;

struct Data {
    std::vector<uint8_t> key = std::vector<uint8_t>(32), iv = std::vector<uint8_t>(16),
                         in = std::vector<uint8_t>(kSize), out = std::vector<uint8_t>(kSize + 32);
    Data() {
        for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 37 + 1);
        for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(i * 11 + 5);
        for (size_t i = 0; i < kSize; ++i) in[i] = static_cast<uint8_t>(i * 131 + 7);
    }
};

struct Case {
    const char* name;  // in the benchmark name
    uint32_t id;
    const char* openssl;  // OpenSSL's cipher
    bool cbc;
};

constexpr Case kCases[] = {
    {"AES128-CBC", KX_SYMM_AES128, "AES-128-CBC", true},
    {"AES256-CBC", KX_SYMM_AES256, "AES-256-CBC", true},
    {"AES128-ECB", KX_SYMM_AES128, "AES-128-ECB", false},
    {"SM4-CBC", KX_SYMM_SM4, "SM4-CBC", true},
    {"SM4-ECB", KX_SYMM_SM4, "SM4-ECB", false},
    {"3DES-CBC", KX_SYMM_3DES_3KEY, "DES-EDE3-CBC", true},
};

void Kx(benchmark::State& st, Case c, bool encrypt) {
    Data d;
    for (auto _ : st) {
        uint32_t len = static_cast<uint32_t>(d.out.size());
        uint32_t rc;
        if (c.cbc)
            rc = encrypt
                     ? KxSymmEncCbc(c.id, d.key.data(), d.iv.data(), d.in.data(), kSize, d.out.data(), &len)
                     : KxSymmDecCbc(c.id, d.key.data(), d.iv.data(), d.in.data(), kSize, d.out.data(), &len);
        else
            rc = encrypt ? KxSymmEncEcb(c.id, d.key.data(), d.in.data(), kSize, d.out.data(), &len)
                         : KxSymmDecEcb(c.id, d.key.data(), d.in.data(), kSize, d.out.data(), &len);
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void OpenSsl(benchmark::State& st, Case c, bool encrypt) {
    Data d;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.openssl, nullptr);
    if (cipher == nullptr) {
        st.SkipWithError("cipher not available in OpenSSL");
        return;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : st) {
        int n = 0;
        EVP_CipherInit_ex2(ctx, cipher, d.key.data(), c.cbc ? d.iv.data() : nullptr, encrypt ? 1 : 0,
                           nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, d.out.data(), &n, d.in.data(), kSize);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

// One AES-128 implementation in CBC.
void AesImpl(benchmark::State& st, kx::symm::aes::Crypt crypt, bool encrypt) {
    Data d;
    for (auto _ : st) {
        crypt(d.key.data(), 16, true, encrypt, d.iv.data(), d.in.data(), d.out.data(), kSize);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

// One SM4 implementation through the same modes.
void Sm4Impl(benchmark::State& st, kx::symm::sm4::Entry e, bool cbc, bool encrypt) {
    Data d;
    for (auto _ : st) {
        kx::symm::sm4::crypt(e, d.key.data(), cbc, encrypt, d.iv.data(), d.in.data(), d.out.data(), kSize);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

const bool registered = [] {
    for (const Case& c : kCases) {
        for (bool encrypt : {true, false}) {
            const std::string base =
                std::string("Symm/") + c.name + (encrypt ? "-enc/" : "-dec/") + std::to_string(kSize);
            benchmark::RegisterBenchmark((base + "/kx").c_str(), Kx, c, encrypt);
            benchmark::RegisterBenchmark((base + "/openssl").c_str(), OpenSsl, c, encrypt);
        }
    }
    for (const auto& i : kx::symm::aes::impls()) {
        if (!kx::cpu::usable(i.needs)) continue;
        for (bool encrypt : {true, false})
            benchmark::RegisterBenchmark((std::string("Symm/AES128-CBC") + (encrypt ? "-enc/" : "-dec/") +
                                          std::to_string(kSize) + "/kx-" + i.name)
                                             .c_str(),
                                         AesImpl, i.entry, encrypt);
    }
    for (const auto& i : kx::symm::sm4::impls()) {
        if (!kx::cpu::usable(i.needs)) continue;
        for (bool cbc : {false, true})
            for (bool encrypt : {true, false})
                benchmark::RegisterBenchmark(
                    (std::string("Symm/SM4-") + (cbc ? "CBC" : "ECB") + (encrypt ? "-enc/" : "-dec/") +
                     std::to_string(kSize) + "/kx-" + i.name)
                        .c_str(),
                    Sm4Impl, i.entry, cbc, encrypt);
    }
    return true;
}();

}  // namespace
