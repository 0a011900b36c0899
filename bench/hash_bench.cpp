// Digests: KxHashData beside OpenSSL's EVP_Digest for every engine at 64 B,
// 1 KiB and 16 KiB. Each pair runs in the same binary on the same buffer;
// read the results as ratios of bytes_per_second (see bench/README.md).
#include <benchmark/benchmark.h>
#include <kxcommon.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "hash/engines.h"

namespace {

struct Alg {
    uint32_t id;
    const char* name;     // our name in the benchmark
    const char* openssl;  // OpenSSL's digest (Keccak: SHA-3 of the same rate, OpenSSL 3.0 has no Keccak)
};

constexpr Alg kAlgs[] = {
    {KX_HASH_MD5, "MD5", "MD5"},
    {KX_HASH_SHA1, "SHA1", "SHA1"},
    {KX_HASH_SHA256, "SHA256", "SHA256"},
    {KX_HASH_SHA384, "SHA384", "SHA384"},
    {KX_HASH_SHA512, "SHA512", "SHA512"},
    {KX_HASH_SM3, "SM3", "SM3"},
    {KX_HASH_RIPEMD160, "RIPEMD160", "RIPEMD160"},
    {KX_HASH_SHA3_224, "SHA3-224", "SHA3-224"},
    {KX_HASH_SHA3_256, "SHA3-256", "SHA3-256"},
    {KX_HASH_SHA3_384, "SHA3-384", "SHA3-384"},
    {KX_HASH_SHA3_512, "SHA3-512", "SHA3-512"},
    {KX_HASH_KECCAK256, "KECCAK256", "SHA3-256"},
    {KX_HASH_KECCAK512, "KECCAK512", "SHA3-512"},
};

constexpr size_t kSizes[] = {64, 1024, 16384};

std::vector<uint8_t> input(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

void bench_kx(benchmark::State& state, uint32_t id, size_t size) {
    const auto data = input(size);
    uint8_t out[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(KxHashData(id, data.data(), static_cast<uint32_t>(size), out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void bench_openssl(benchmark::State& state, const char* name, size_t size) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) {
        state.SkipWithError("digest not available in OpenSSL");
        return;
    }
    const auto data = input(size);
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_Digest(data.data(), size, out, &len, md, nullptr));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    EVP_MD_free(md);
}

// The portable compression of SHA-1 and SHA-256 (what runs on CPUs without
// the SHA extensions) on 16 KiB of whole blocks, beside the full digest.
template <size_t Words>
void bench_portable(benchmark::State& state, void (*compress)(uint32_t*, const uint8_t*, size_t)) {
    const auto data = input(16384);
    uint32_t h[Words] = {};
    for (auto _ : state) {
        compress(h, data.data(), data.size() / 64);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

const bool registered = [] {
    for (const Alg& a : kAlgs) {
        for (size_t size : kSizes) {
            const std::string base = std::string("Hash/") + a.name + "/" + std::to_string(size);
            benchmark::RegisterBenchmark((base + "/kx").c_str(), bench_kx, a.id, size);
            benchmark::RegisterBenchmark((base + "/openssl").c_str(), bench_openssl, a.openssl, size);
        }
    }
    benchmark::RegisterBenchmark("Hash/SHA1/16384/kx-portable", bench_portable<5>,
                                 kx::hash::sha1_compress_portable);
    benchmark::RegisterBenchmark("Hash/SHA256/16384/kx-portable", bench_portable<8>,
                                 kx::hash::sha256_compress_portable);
    return true;
}();

}  // namespace
