// SHA-384/512 compression on x86, chosen at run time (sha2.cpp lists the
// implementations). The rounds are scalar in every form; what the vector
// units take over is the message schedule, computed for several blocks at
// once (two words of each block per 128-bit lane) and stored with the round
// constants added, while BMI's rorx and andn shorten the rounds.
#include <immintrin.h>

#include "hash/sha2.h"
#include "hash/x86.h"
#include "internal/secure.h"

// GCC 12 flags the undefined first operand inside its own AVX-512 intrinsics
// (_mm512_undefined_*) as maybe uninitialised: a false alarm.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define KX_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,bmi,bmi2")))
#define KX_AVX2   __attribute__((target("avx2,bmi,bmi2")))
#define KX_BMI2   __attribute__((target("bmi,bmi2")))

namespace kx::hash::x86 {
namespace {

constexpr int kPairs = 40;  // the schedule of one block: 80 words, two at a time

// Byte order of each 64-bit word, in every 128-bit lane.
constexpr uint64_t kSwapLo = 0x0001020304050607, kSwapHi = 0x08090a0b0c0d0e0f;

// The schedule of four blocks: wk[8 * j + 2 * b + i] is word 2j + i of
// block b, plus its round constant. Blocks past `blocks` repeat the last.
KX_AVX512 void schedule4(const uint8_t* p, size_t blocks, uint64_t* wk) noexcept {
    const __m512i swap = _mm512_broadcast_i32x4(_mm_set_epi64x(kSwapHi, kSwapLo));
    const uint8_t* q[4];
    for (size_t b = 0; b < 4; ++b) q[b] = p + 128 * (b < blocks ? b : blocks - 1);
    __m512i x[8];
    for (int j = 0; j < 8; ++j) {
        __m512i v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q[0] + 16 * j)));
        v = _mm512_inserti64x2(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q[1] + 16 * j)), 1);
        v = _mm512_inserti64x2(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q[2] + 16 * j)), 2);
        v = _mm512_inserti64x2(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q[3] + 16 * j)), 3);
        x[j] = _mm512_shuffle_epi8(v, swap);
        const __m512i k =
            _mm512_broadcast_i64x2(_mm_load_si128(reinterpret_cast<const __m128i*>(kSha512K + 2 * j)));
        _mm512_storeu_si512(wk + 8 * j, _mm512_add_epi64(x[j], k));
    }
#pragma GCC unroll 32
    for (int j = 8; j < kPairs; ++j) {
        // Words t = 2j and 2j + 1 from t - 16, t - 15, t - 7 and t - 2.
        const __m512i w15 = _mm512_alignr_epi8(x[(j + 1) & 7], x[j & 7], 8);
        const __m512i w7 = _mm512_alignr_epi8(x[(j + 5) & 7], x[(j + 4) & 7], 8);
        const __m512i w2 = x[(j + 7) & 7];
        const __m512i s0 = _mm512_ternarylogic_epi64(_mm512_ror_epi64(w15, 1), _mm512_ror_epi64(w15, 8),
                                                     _mm512_srli_epi64(w15, 7), 0x96);
        const __m512i s1 = _mm512_ternarylogic_epi64(_mm512_ror_epi64(w2, 19), _mm512_ror_epi64(w2, 61),
                                                     _mm512_srli_epi64(w2, 6), 0x96);
        x[j & 7] = _mm512_add_epi64(_mm512_add_epi64(x[j & 7], s0), _mm512_add_epi64(w7, s1));
        const __m512i k =
            _mm512_broadcast_i64x2(_mm_load_si128(reinterpret_cast<const __m128i*>(kSha512K + 2 * j)));
        _mm512_storeu_si512(wk + 8 * j, _mm512_add_epi64(x[j & 7], k));
    }
}

KX_AVX2 inline __m256i ror(__m256i x, int r) noexcept {
    return _mm256_or_si256(_mm256_srli_epi64(x, r), _mm256_slli_epi64(x, 64 - r));
}

// The schedule of two blocks: wk[4 * j + 2 * b + i] as above.
KX_AVX2 void schedule2(const uint8_t* p, uint64_t* wk) noexcept {
    const __m256i swap = _mm256_set_epi64x(kSwapHi, kSwapLo, kSwapHi, kSwapLo);
    __m256i x[8];
    for (int j = 0; j < 8; ++j) {
        const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 128 + 16 * j),
                                              reinterpret_cast<const __m128i*>(p + 16 * j));
        x[j] = _mm256_shuffle_epi8(v, swap);
        const __m256i k =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kSha512K + 2 * j)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(wk + 4 * j), _mm256_add_epi64(x[j], k));
    }
#pragma GCC unroll 32
    for (int j = 8; j < kPairs; ++j) {
        const __m256i w15 = _mm256_alignr_epi8(x[(j + 1) & 7], x[j & 7], 8);
        const __m256i w7 = _mm256_alignr_epi8(x[(j + 5) & 7], x[(j + 4) & 7], 8);
        const __m256i w2 = x[(j + 7) & 7];
        const __m256i s0 =
            _mm256_xor_si256(_mm256_xor_si256(ror(w15, 1), ror(w15, 8)), _mm256_srli_epi64(w15, 7));
        const __m256i s1 =
            _mm256_xor_si256(_mm256_xor_si256(ror(w2, 19), ror(w2, 61)), _mm256_srli_epi64(w2, 6));
        x[j & 7] = _mm256_add_epi64(_mm256_add_epi64(x[j & 7], s0), _mm256_add_epi64(w7, s1));
        const __m256i k =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kSha512K + 2 * j)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(wk + 4 * j), _mm256_add_epi64(x[j & 7], k));
    }
}

}  // namespace

KX_BMI2 void sha512_bmi2(uint64_t h[8], const uint8_t* p, size_t n) noexcept {
    sha2_rolling<uint64_t, true>(h, p, n);
}

KX_AVX512 void sha512_avx512(uint64_t h[8], const uint8_t* p, size_t n) noexcept {
    if (n < 2) return sha512_bmi2(h, p, n);
    // The schedule holds message words (of a MAC key block, too): wiped.
    uint64_t wk[8 * kPairs];
    while (n >= 2) {
        const size_t blocks = n < 4 ? n : 4;
        schedule4(p, blocks, wk);
        for (size_t b = 0; b < blocks; ++b) sha2_rounds<uint64_t, 8>(h, wk + 2 * b);
        p += 128 * blocks;
        n -= blocks;
    }
    wipe(wk, sizeof wk);
    sha512_bmi2(h, p, n);
}

KX_AVX2 void sha512_avx2(uint64_t h[8], const uint8_t* p, size_t n) noexcept {
    if (n < 2) return sha512_bmi2(h, p, n);
    uint64_t wk[4 * kPairs];
    for (; n >= 2; n -= 2, p += 2 * 128) {
        schedule2(p, wk);
        sha2_rounds<uint64_t, 4>(h, wk);
        sha2_rounds<uint64_t, 4>(h, wk + 2);
    }
    wipe(wk, sizeof wk);
    sha512_bmi2(h, p, n);
}

}  // namespace kx::hash::x86
