// Keccak-f[1600] on x86, chosen at run time (keccak.cpp lists the
// implementations): the scalar rounds of keccak.h on BMI (andn for χ), and
// an AVX-512VL form in XMM registers.
//
// The AVX-512VL form holds two rows of the state per register, rows (0, 1),
// (2, 3) and (4, zero) of each column x, fifteen registers in all, and uses
// three-input logic (vpternlogq) for θ's parities and χ, per-lane variable
// rotations for ρ, and one unpack per register for π: lane (x, y) goes to
// (y, 2x + 3y), and the two lanes a register of B takes sit in the same
// half of their registers of A. A whole-row layout in ZMM registers would
// need cross-lane permutes in every round, whose latency costs more than
// the width saves.
#include <immintrin.h>

#include "hash/keccak.h"
#include "hash/x86.h"

#define KX_AVX512VL __attribute__((target("avx512f,avx512vl")))
#define KX_BMI      __attribute__((target("bmi")))

namespace kx::hash::x86 {
namespace {

using Rows = __m128i[5][3];  // [x][pair]: rows 2 * pair and 2 * pair + 1 of column x

// The source column of B[x, row]: A[source, x] with 2 * source + 3 * x = row (mod 5).
constexpr int pi_source(int x, int row) { return 3 * ((row - 3 * x) % 5 + 5) % 5; }

KX_AVX512VL __attribute__((always_inline)) inline void round(const Rows& a, Rows& e, uint64_t iota) noexcept {
    __m128i c[5], r[5], t[5][3], b[5][3];
    const __m128i zero = _mm_setzero_si128();
    // θ: the column parity in both halves, and its rotation.
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
        const __m128i p = _mm_ternarylogic_epi64(a[x][0], a[x][1], a[x][2], 0x96);
        c[x] = _mm_xor_si128(p, _mm_shuffle_epi32(p, 0x4E));
        r[x] = _mm_rol_epi64(c[x], 1);
    }
    // θ's D and ρ, row pair by row pair.
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
#pragma GCC unroll 3
        for (int q = 0; q < 3; ++q) {
            const __m128i v = _mm_ternarylogic_epi64(a[x][q], c[(x + 4) % 5], r[(x + 1) % 5], 0x96);
            const int rho0 = kKeccakRho[x + 10 * q], rho1 = q < 2 ? kKeccakRho[x + 10 * q + 5] : 0;
            t[x][q] = _mm_rolv_epi64(v, _mm_set_epi64x(rho1, rho0));
        }
    }
    // π: B[x, 2q] and B[x, 2q + 1] come from half x % 2 of pair x / 2 of two
    // columns (row 4 has no partner: the other half stays zero).
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
#pragma GCC unroll 3
        for (int q = 0; q < 3; ++q) {
            const __m128i lo = t[pi_source(x, 2 * q)][x / 2];
            const __m128i hi = q < 2 ? t[pi_source(x, 2 * q + 1)][x / 2] : zero;
            b[x][q] = x % 2 == 0 ? _mm_unpacklo_epi64(lo, hi) : _mm_unpackhi_epi64(lo, hi);
        }
    }
    // χ and ι.
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x)
#pragma GCC unroll 3
        for (int q = 0; q < 3; ++q)
            e[x][q] = _mm_ternarylogic_epi64(b[x][q], b[(x + 1) % 5][q], b[(x + 2) % 5][q], 0xD2);
    e[0][0] = _mm_xor_si128(e[0][0], _mm_cvtsi64_si128(static_cast<long long>(iota)));
}

}  // namespace

KX_BMI void keccak_bmi(uint64_t st[25]) noexcept {
    uint64_t a[25];
    for (int i = 0; i < 25; ++i) a[i] = st[i];
    keccak_rounds(a);
    for (int i = 0; i < 25; ++i) st[i] = a[i];
}

KX_AVX512VL void keccak_avx512(uint64_t st[25]) noexcept {
    Rows a, e;
    for (int x = 0; x < 5; ++x) {
        a[x][0] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(st + x));
        a[x][0] = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(a[x][0]), reinterpret_cast<const double*>(st + x + 5)));
        a[x][1] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(st + x + 10));
        a[x][1] = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(a[x][1]), reinterpret_cast<const double*>(st + x + 15)));
        a[x][2] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(st + x + 20));
    }
    for (int r = 0; r < 24; r += 2) {
        round(a, e, kKeccakRc[r]);
        round(e, a, kKeccakRc[r + 1]);
    }
    for (int x = 0; x < 5; ++x) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(st + x), a[x][0]);
        _mm_storeh_pd(reinterpret_cast<double*>(st + x + 5), _mm_castsi128_pd(a[x][0]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(st + x + 10), a[x][1]);
        _mm_storeh_pd(reinterpret_cast<double*>(st + x + 15), _mm_castsi128_pd(a[x][1]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(st + x + 20), a[x][2]);
    }
}

}  // namespace kx::hash::x86
