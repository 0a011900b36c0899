// Keccak-f[1600] on x86, chosen at run time (keccak.cpp lists the
// implementations): the rounds of keccak.h on BMI (andn for χ) and with
// every lane in its own XMM register, where AVX-512VL's three-input logic
// (vpternlogq) does θ's parities and D, and χ, in one instruction each.
//
// A 5x5 state does not fit vector registers row by row without
// cross-lane permutes in every round; those cost more than they save here,
// so the vector unit works lane by lane, with 32 registers holding the
// whole state.
#include <immintrin.h>

#include "hash/keccak.h"
#include "hash/x86.h"

#define KX_AVX512VL __attribute__((target("avx512f,avx512vl")))
#define KX_BMI __attribute__((target("bmi")))

namespace kx::hash::x86 {
namespace {

// Inlined where they are used, inside the functions compiled for AVX-512
// below (flatten).
struct VectorLanes {
    using Lane = __m128i;
    KX_AVX512VL static Lane xor3(Lane a, Lane b, Lane c) noexcept { return _mm_ternarylogic_epi64(a, b, c, 0x96); }
    template <int R>
    KX_AVX512VL static Lane rotl(Lane a) noexcept { return _mm_rol_epi64(a, R); }
    KX_AVX512VL static Lane chi(Lane a, Lane b, Lane c) noexcept { return _mm_ternarylogic_epi64(a, b, c, 0xD2); }
    KX_AVX512VL static Lane iota(Lane a, uint64_t rc) noexcept {
        return _mm_xor_si128(a, _mm_cvtsi64_si128(static_cast<long long>(rc)));
    }
};

}  // namespace

KX_BMI void keccak_bmi(uint64_t st[25]) noexcept {
    uint64_t a[25];
    for (int i = 0; i < 25; ++i) a[i] = st[i];
    keccak_rounds<ScalarLanes>(a);
    for (int i = 0; i < 25; ++i) st[i] = a[i];
}

KX_AVX512VL __attribute__((flatten)) void keccak_avx512(uint64_t st[25]) noexcept {
    __m128i a[25];
    for (int i = 0; i < 25; ++i) a[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(st + i));
    keccak_rounds<VectorLanes>(a);
    for (int i = 0; i < 25; ++i) _mm_storel_epi64(reinterpret_cast<__m128i*>(st + i), a[i]);
}

}  // namespace kx::hash::x86
