// Digests: KxHashData beside OpenSSL's EVP_Digest for every engine at 64 B,
// 1 KiB and 16 KiB, and KxHmac beside OpenSSL's HMAC. Each pair runs in the
// same binary on the same buffer; read the results as ratios of
// bytes_per_second (see bench/README.md).
#include <benchmark/benchmark.h>
#include <kxcommon.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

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

// Times call(md, data, out, len) on OpenSSL's digest `name` over `size` bytes.
template <class Call>
void bench_md(benchmark::State& state, const char* name, size_t size, Call call) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) {
        state.SkipWithError("digest not available in OpenSSL");
        return;
    }
    const auto data = input(size);
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(md, data, out, &len));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    EVP_MD_free(md);
}

void bench_openssl(benchmark::State& state, const char* name, size_t size) {
    bench_md(state, name, size,
             [](const EVP_MD* md, const std::vector<uint8_t>& d, uint8_t* out, unsigned* len) {
                 return EVP_Digest(d.data(), d.size(), out, len, md, nullptr);
             });
}

constexpr Alg kHmacAlgs[] = {
    {KX_HASH_SHA256, "SHA256", "SHA256"},
    {KX_HASH_SHA512, "SHA512", "SHA512"},
    {KX_HASH_SM3, "SM3", "SM3"},
};

const std::vector<uint8_t> kMacKey = input(32);

void bench_hmac_kx(benchmark::State& state, uint32_t id, size_t size) {
    const auto data = input(size);
    uint8_t out[64];
    for (auto _ : state) {
        uint32_t len = sizeof out;
        benchmark::DoNotOptimize(KxHmac(id, kMacKey.data(), static_cast<uint32_t>(kMacKey.size()),
                                        data.data(), static_cast<uint32_t>(size), out, &len));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void bench_hmac_openssl(benchmark::State& state, const char* name, size_t size) {
    bench_md(
        state, name, size, [](const EVP_MD* md, const std::vector<uint8_t>& d, uint8_t* out, unsigned* len) {
            return HMAC(md, kMacKey.data(), static_cast<int>(kMacKey.size()), d.data(), d.size(), out, len);
        });
}

// Each implementation of the compression functions with CPU-specific code
// (the portable one is what runs on CPUs without the extensions) on 16 KiB
// of whole blocks, beside the full digest.
template <class Word, size_t Words, class Entry>
void bench_impl(benchmark::State& state, Entry compress, size_t block) {
    const auto data = input(16384);
    Word h[Words] = {};
    for (auto _ : state) {
        compress(h, data.data(), data.size() / block);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

// SHA3-256 over 16 KiB on one permutation.
void bench_sponge(benchmark::State& state, kx::hash::Permute permute) {
    const auto data = input(16384);
    uint8_t out[32];
    for (auto _ : state) {
        kx::hash::SpongeState s;
        kx::hash::Sponge::init(s, 32, 0x06);
        kx::hash::Sponge::update(s, data.data(), data.size(), permute);
        kx::hash::Sponge::final(s, out, permute);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

template <class Word, size_t Words, class Entry>
void register_impls(const char* name, std::span<const kx::cpu::Impl<Entry>> impls, size_t block) {
    for (const auto& i : impls) {
        if (!kx::cpu::usable(i.needs)) continue;
        benchmark::RegisterBenchmark((std::string("Hash/") + name + "/16384/kx-" + i.name).c_str(),
                                     bench_impl<Word, Words, Entry>, i.entry, block);
    }
}

const bool registered = [] {
    for (const Alg& a : kAlgs) {
        for (size_t size : kSizes) {
            const std::string base = std::string("Hash/") + a.name + "/" + std::to_string(size);
            benchmark::RegisterBenchmark((base + "/kx").c_str(), bench_kx, a.id, size);
            benchmark::RegisterBenchmark((base + "/openssl").c_str(), bench_openssl, a.openssl, size);
        }
    }
    for (const Alg& a : kHmacAlgs) {
        for (size_t size : kSizes) {
            const std::string base = std::string("Hmac/") + a.name + "/" + std::to_string(size);
            benchmark::RegisterBenchmark((base + "/kx").c_str(), bench_hmac_kx, a.id, size);
            benchmark::RegisterBenchmark((base + "/openssl").c_str(), bench_hmac_openssl, a.openssl, size);
        }
    }
    register_impls<uint32_t, 5>("SHA1", kx::hash::sha1_impls(), 64);
    register_impls<uint32_t, 8>("SHA256", kx::hash::sha256_impls(), 64);
    register_impls<uint64_t, 8>("SHA512", kx::hash::sha512_impls(), 128);
    for (const auto& i : kx::hash::keccak_impls()) {
        if (!kx::cpu::usable(i.needs)) continue;
        benchmark::RegisterBenchmark((std::string("Hash/SHA3-256/16384/kx-") + i.name).c_str(), bench_sponge,
                                     i.entry);
    }
    return true;
}();

}  // namespace
