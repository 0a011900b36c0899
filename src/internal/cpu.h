// Instruction-set extensions, probed once for the whole library.
//
// Every fast path asks `kx::cpu::has` before it runs; the portable code is
// the fallback. The environment variable KX_CPU_PORTABLE, read once, turns
// features off, so that the test suite (and the benchmarks) can run the
// portable paths on a machine that has the extensions:
//
//     KX_CPU_PORTABLE=1        every feature off ("all" says the same)
//     KX_CPU_PORTABLE=sha,adx  only those off (names below, comma-separated)
//
// Unset, empty or "0" leaves everything on; a name the library does not
// know turns everything off, so a misspelling errs towards the portable
// code.
#pragma once

#include <cstdint>

namespace kx::cpu {

enum Feature : uint32_t {
    kAesNi = 1u << 0,       // "aesni": AES-NI with SSSE3 (symm/aes_ni.cpp)
    kSha = 1u << 1,         // "sha": SHA extensions with SSSE3 and SSE4.1 (hash/sha_x86.cpp)
    kAdx = 1u << 2,         // "adx": BMI2 and ADX, mulx/adcx/adox (asym/field/fp256.h)
    kAvx512Ifma = 1u << 3,  // "avx512ifma": AVX-512 F and IFMA, ZMM state saved (asym/rsa/ifma.cpp)
};
constexpr uint32_t kAll = kAesNi | kSha | kAdx | kAvx512Ifma;

// The features this processor reports.
uint32_t hardware() noexcept;
// The features a KX_CPU_PORTABLE value turns off (null: none).
uint32_t disabled_by(const char* value) noexcept;
// hardware() less what KX_CPU_PORTABLE turns off.
uint32_t probe() noexcept;

// Whether the fast path for `f` may run; the probe runs on the first call.
inline bool has(Feature f) noexcept {
    static const uint32_t usable = probe();
    return (usable & f) != 0;
}

}  // namespace kx::cpu
