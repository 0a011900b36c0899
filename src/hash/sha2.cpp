// SHA-2 compression (FIPS 180-4): the portable code of SHA-256 and
// SHA-384/512, the implementation lists, and the dispatch to the best one.
#include "hash/sha2.h"

#include "hash/engines.h"
#include "hash/x86.h"

namespace kx::hash {
namespace {

void sha256_portable(uint32_t h[8], const uint8_t* p, size_t n) noexcept {
    sha2_rolling<uint32_t, false>(h, p, n);
}
void sha512_portable(uint64_t h[8], const uint8_t* p, size_t n) noexcept {
    sha2_rolling<uint64_t, false>(h, p, n);
}

constexpr cpu::Impl<Compress32> kSha256[] = {
    {"shani", cpu::kSha, x86::sha256_shani},
    {"portable", 0, sha256_portable},
};

constexpr cpu::Impl<Compress64> kSha512[] = {
    {"avx512", cpu::kAvx512f | cpu::kAvx512bw | cpu::kAvx512dq | cpu::kBmi2, x86::sha512_avx512},
    {"avx2", cpu::kAvx2 | cpu::kBmi2, x86::sha512_avx2},
    {"bmi2", cpu::kBmi2, x86::sha512_bmi2},
    {"portable", 0, sha512_portable},
};

}  // namespace

std::span<const cpu::Impl<Compress32>> sha256_impls() noexcept { return kSha256; }
std::span<const cpu::Impl<Compress64>> sha512_impls() noexcept { return kSha512; }

void sha256_compress(uint32_t h[8], const uint8_t* p, size_t n) noexcept {
    static const Compress32 best = cpu::best(sha256_impls()).entry;
    best(h, p, n);
}

void sha512_compress(uint64_t h[8], const uint8_t* p, size_t n) noexcept {
    static const Compress64 best = cpu::best(sha512_impls()).entry;
    best(h, p, n);
}

}  // namespace kx::hash
