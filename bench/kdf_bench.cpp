// Password-based key derivation: KxPbkdf2 beside PKCS5_PBKDF2_HMAC and
// KxPkcs12Kdf beside PKCS12_key_gen_uni, at the iteration count OpenSSL
// writes by default (2048), for the key lengths PBES2 and PKCS#12 ask.
// items_per_second counts derivations; read the pairs as ratios.
#include <benchmark/benchmark.h>
#include <kxcommon/hash.h>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <string>

#include "hash/pbkdf.h"

namespace {

// Also becomes part of the benchmark names, so a change here renames the results.
constexpr uint32_t kIterations = 2048;
// The callers pass sizeof - 1, which is 28, because PBKDF2 takes the password without the
// terminator. The PKCS#12 function does count the two zero bytes that end its password.
constexpr char kPassword[] = "correct horse battery staple";
// "correct horse" as the BMPString P with its terminator.
constexpr uint8_t kBmpPassword[] = {0, 'c', 0, 'o', 0, 'r', 0, 'r', 0, 'e', 0, 'c', 0, 't',
                                    0, ' ', 0, 'h', 0, 'o', 0, 'r', 0, 's', 0, 'e', 0, 0};
constexpr uint8_t kSalt[8] = {0x0B, 0x25, 0x91, 0x58, 0x42, 0x16, 0x72, 0xAB};

struct Alg {
    uint32_t id;
    const char* name;
    // The length decides the work. SHA-1 gives 20 bytes a block, so 32 bytes need two blocks, or 2
    // * 2048 rounds of HMAC, while SHA-256 and SHA-512 need one block.
    uint32_t outLen;  // AES-256 key for PBES2; a 3DES key for the PKCS#12 function
};

constexpr Alg kPbkdf2[] = {
    {KX_HASH_SHA1, "SHA1", 32}, {KX_HASH_SHA256, "SHA256", 32}, {KX_HASH_SHA512, "SHA512", 32}};
// 24 bytes again take two blocks of SHA-1 but one of SHA-256.
constexpr Alg kPkcs12[] = {{KX_HASH_SHA1, "SHA1", 24}, {KX_HASH_SHA256, "SHA256", 24}};

void pbkdf2_kx(benchmark::State& state, Alg a) {
    // Holds the longest key asked for, 32 bytes, with room to spare; a larger outLen in the tables
    // must stay within 64.
    uint8_t out[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxPbkdf2(reinterpret_cast<const uint8_t*>(kPassword), sizeof kPassword - 1,
                                          kSalt, sizeof kSalt, kIterations, a.id, out, a.outLen));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void pbkdf2_openssl(benchmark::State& state, Alg a) {
    // Fetched once before the loop, so the lookup by name is not charged to the derivation.
    EVP_MD* md = EVP_MD_fetch(nullptr, a.name, nullptr);
    uint8_t out[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(PKCS5_PBKDF2_HMAC(kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt,
                                                   kIterations, md, static_cast<int>(a.outLen), out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    EVP_MD_free(md);
}

void pkcs12_kx(benchmark::State& state, Alg a) {
    uint8_t out[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxPkcs12Kdf(kBmpPassword, sizeof kBmpPassword, kSalt, sizeof kSalt,
                                             KX_PKCS12_KDF_KEY, kIterations, a.id, out, a.outLen));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void pkcs12_openssl(benchmark::State& state, Alg a) {
    EVP_MD* md = EVP_MD_fetch(nullptr, a.name, nullptr);
    uint8_t out[64];
    // PKCS12_key_gen_uni takes pointers to non-const bytes, so it gets local copies of the
    // constant password and salt.
    uint8_t password[sizeof kBmpPassword];
    uint8_t salt[sizeof kSalt];
    std::copy(std::begin(kBmpPassword), std::end(kBmpPassword), password);
    std::copy(std::begin(kSalt), std::end(kSalt), salt);
    for (auto _ : state) {
        benchmark::DoNotOptimize(PKCS12_key_gen_uni(password, sizeof password, salt, sizeof salt,
                                                    PKCS12_KEY_ID, kIterations, static_cast<int>(a.outLen),
                                                    out, md));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    EVP_MD_free(md);
}

// Registers the two sides under one stem, such as Kdf/PBKDF2-SHA1/2048/kx and the same with
// /openssl. The Alg entry is passed on by value, so a run does not depend on the loop variable.
template <class Kx, class Ossl>
void register_pair(const char* kdf, const Alg& a, Kx kx, Ossl ossl) {
    std::string base = "Kdf/";
    base.append(kdf).append("-").append(a.name).append("/").append(std::to_string(kIterations));
    benchmark::RegisterBenchmark((base + "/kx").c_str(), kx, a);
    benchmark::RegisterBenchmark((base + "/openssl").c_str(), ossl, a);
}

// Runs during static initialisation, so the benchmarks are registered before main starts.
const bool registered = [] {
    for (const Alg& a : kPbkdf2) register_pair("PBKDF2", a, pbkdf2_kx, pbkdf2_openssl);
    for (const Alg& a : kPkcs12) register_pair("PKCS12", a, pkcs12_kx, pkcs12_openssl);
    return true;
}();

}  // namespace
