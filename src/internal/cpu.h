// Instruction-set extensions, probed once for the whole library, and the
// run-time choice among an engine's implementations.
//
// Every fast path asks `kx::cpu::has` (or `usable` for a set of features)
// before it runs; the portable code is the fallback. A feature counts only
// when the processor reports it and the operating system saves the
// registers it uses (XGETBV: the YMM state for AVX2, VAES and VPCLMULQDQ;
// the opmask and ZMM state for AVX-512).
//
// The environment variable KX_CPU_PORTABLE, read once, turns features off,
// so that the test suite (and the benchmarks) can run the portable paths on
// a machine that has the extensions:
//
//     KX_CPU_PORTABLE=1         every feature off ("all" says the same)
//     KX_CPU_PORTABLE=sha,adx   only those off (names below, comma-separated)
//
// Unset, empty or "0" leaves everything on; a name the library does not
// know turns everything off, so a misspelling errs towards the portable
// code. Turning off "avx2" also turns off every AVX-512 feature, turning
// off "avx512f" every other AVX-512 feature, and turning off "aesni" also
// "vaes": no path then runs on instructions whose base was switched off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kx::cpu {

enum Feature : uint32_t {
    kAesNi = 1u << 0,        // "aesni": AES-NI with SSSE3
    kSha = 1u << 1,          // "sha": SHA extensions with SSSE3 and SSE4.1
    kAdx = 1u << 2,          // "adx": BMI2 and ADX, mulx/adcx/adox
    kAvx2 = 1u << 3,         // "avx2": AVX and AVX2 (YMM state)
    kBmi2 = 1u << 4,         // "bmi2": BMI1 and BMI2, rorx/andn/shrx
    kAvx512f = 1u << 5,      // "avx512f": AVX-512 foundation (opmask and ZMM state)
    kAvx512bw = 1u << 6,     // "avx512bw": byte and word elements
    kAvx512vl = 1u << 7,     // "avx512vl": EVEX forms on XMM and YMM (vprolq, vpternlogq)
    kAvx512dq = 1u << 8,     // "avx512dq": doubleword and quadword additions
    kAvx512ifma = 1u << 9,   // "avx512ifma": 52-bit multiply-add
    kAvx512vbmi = 1u << 10,  // "avx512vbmi": byte permutes (vpermb, vpermi2b, vpmultishiftqb)
    kGfni = 1u << 11,  // "gfni": Galois-field affine and multiply (SSE form; VEX/EVEX with avx2/avx512f)
    kVaes = 1u << 12,  // "vaes": AES rounds on YMM (ZMM with avx512f)
    kVpclmulqdq = 1u << 13,  // "vpclmulqdq": carry-less multiply on YMM (ZMM with avx512f)
};
constexpr uint32_t kAvx512 = kAvx512f | kAvx512bw | kAvx512vl | kAvx512dq | kAvx512ifma | kAvx512vbmi;
constexpr uint32_t kAll = (kVpclmulqdq << 1) - 1;

// The features this processor reports and the operating system enables.
uint32_t hardware() noexcept;
// The features a KX_CPU_PORTABLE value turns off (null: none).
uint32_t disabled_by(const char* value) noexcept;
// The features left of `available` once `off` is turned off, with those
// built on a feature that is off.
uint32_t without(uint32_t available, uint32_t off) noexcept;
// without(hardware(), what KX_CPU_PORTABLE turns off).
uint32_t probe() noexcept;

// Whether every feature of `set` may be used; the probe runs on the first call.
inline bool usable(uint32_t set) noexcept {
    static const uint32_t enabled = probe();
    return (enabled & set) == set;
}

// Whether the fast path for `f` may run.
inline bool has(Feature f) noexcept { return usable(f); }

// One implementation of an engine: a name for tests and benchmarks, the
// features it needs and its entry points (a function pointer or a record
// of them). An engine lists its implementations best first, the portable
// one last with no needs.
template <class Entry>
struct Impl {
    const char* name;
    uint32_t needs;
    Entry entry;
};

// The first implementation of `list` this machine may run (the portable
// last entry when none of the others).
template <class Entry>
const Impl<Entry>& best(std::span<const Impl<Entry>> list) noexcept {
    for (const Impl<Entry>& i : list)
        if (usable(i.needs)) return i;
    return list.back();
}

}  // namespace kx::cpu
