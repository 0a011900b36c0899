// SM4 on x86 without tables, chosen at run time (sm4.cpp lists the
// implementations): every lookup is arithmetic, so the time does not depend
// on key or data.
//
// Blocks are processed word-sliced: four vectors hold word 0, 1, 2 and 3 of
// as many blocks as a vector has 32-bit lanes (16 in ZMM, 8 in YMM), so a
// round is the same few instructions for all of them. The S-box is GFNI's
// affine map and affine-of-inverse (sm4.h gives the matrices), or on
// AES-NI the AES S-box between two affine maps done as nibble lookups with
// pshufb. Four groups of blocks are interleaved to cover the latency of the
// round's dependency chain. A single block (CBC encryption) cannot be
// interleaved: on GFNI it takes a form with a shorter round
// (one_block_gfni), on AES-NI alone it pays the full latency and runs
// slower than the portable tables, which are not constant time.
#include <immintrin.h>

#include <cstring>

#include "symm/sm4.h"

// GCC 12 flags the undefined first operand inside its own AVX-512 intrinsics
// (_mm512_undefined_*) as maybe uninitialised, and as uninitialised in a
// sanitizer build: a false alarm.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define KX_GFNI    __attribute__((target("gfni")))
#define KX_AESNI   __attribute__((target("aes,ssse3")))
#define KX_GFNI512 __attribute__((target("avx512f,avx512bw,avx512vl,gfni")))
#define KX_GFNI256 __attribute__((target("avx2,gfni")))
#define KX_AES256  __attribute__((target("avx2,aes")))
#define KX_AVX2    __attribute__((target("avx2")))

namespace kx::symm::x86 {
namespace {

using sm4::kGfniPost;
using sm4::kGfniPostConst;
using sm4::kGfniPre;
using sm4::kGfniPreConst;

// Byte order of each 32-bit word, and AES's inverse ShiftRows, in every
// 128-bit lane.
alignas(16) constexpr uint8_t kSwap32[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};
alignas(16) constexpr uint8_t kInvShiftRows[16] = {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3};
// Rotations of each 32-bit word by 8, 16 and 24 bits.
alignas(16) constexpr uint8_t kRot8[16] = {3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};
alignas(16) constexpr uint8_t kRot16[16] = {2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13};
alignas(16) constexpr uint8_t kRot24[16] = {1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12};

// The single-block form (sm4_slices.h, one_block_gfni): byte shuffles that
// put a key word, or word i of a block, in all four rotations (lane e =
// w <<< 8e), and the matrices of L(S(t)) and P1 L(S(t)) by byte rotation.
struct Shuffles {
    alignas(16) uint8_t v[4][16];
};
constexpr Shuffles kOneShuffles = [] {
    Shuffles t{};
    for (int i = 0; i < 4; ++i)
        for (int e = 0; e < 4; ++e)
            for (int j = 0; j < 4; ++j) t.v[i][4 * e + j] = static_cast<uint8_t>(4 * i + 3 - ((j - e) & 3));
    return t;
}();
constexpr const uint8_t (&kOneWord)[4][16] = kOneShuffles.v;
alignas(16) constexpr uint8_t kOneRotations[16] = {0, 1, 2, 3, 3, 0, 1, 2, 2, 3, 0, 1, 1, 2, 3, 0};
constexpr long long kOneN[4] = {static_cast<long long>(0xF3ABC702400FC12F),
                                static_cast<long long>(0xB589F3AB34A974A6),
                                static_cast<long long>(0xB589F3AB34A974A6), 0x462234A974A6B589};
constexpr long long kOnePN[4] = {0x040DB891E9A481B7, 0x2C020425162040AD, 0x2C020425162040AD,
                                 0x280FBCB4FF84C11A};
constexpr uint8_t kOneK = 0x4F, kOnePK = 0x63;

template <class T>
KX_AVX2 inline __m128i lane(const T (&bytes)[16]) noexcept {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

// ---- the vector operations of each implementation --------------------------

struct Zmm {
    using V = __m512i;
    static constexpr size_t kBlocks = 4;  // per vector
    KX_GFNI512 static V load(const uint8_t* p) noexcept { return _mm512_loadu_si512(p); }
    KX_GFNI512 static void store(uint8_t* p, V v) noexcept { _mm512_storeu_si512(p, v); }
    KX_GFNI512 static V table(const uint8_t (&t)[16]) noexcept {
        return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
    }
    KX_GFNI512 static V shuffle(V v, V t) noexcept { return _mm512_shuffle_epi8(v, t); }
    KX_GFNI512 static V lo32(V a, V b) noexcept { return _mm512_unpacklo_epi32(a, b); }
    KX_GFNI512 static V hi32(V a, V b) noexcept { return _mm512_unpackhi_epi32(a, b); }
    KX_GFNI512 static V lo64(V a, V b) noexcept { return _mm512_unpacklo_epi64(a, b); }
    KX_GFNI512 static V hi64(V a, V b) noexcept { return _mm512_unpackhi_epi64(a, b); }
    KX_GFNI512 static V key(uint32_t k) noexcept { return _mm512_set1_epi32(static_cast<int>(k)); }
    KX_GFNI512 static V sbox(V x) noexcept {
        x = _mm512_gf2p8affine_epi64_epi8(x, _mm512_set1_epi64(kGfniPre), kGfniPreConst);
        return _mm512_gf2p8affineinv_epi64_epi8(x, _mm512_set1_epi64(kGfniPost), kGfniPostConst);
    }
    KX_GFNI512 static V xor3(V a, V b, V c) noexcept { return _mm512_ternarylogic_epi32(a, b, c, 0x96); }
    KX_GFNI512 static V xor2(V a, V b) noexcept { return _mm512_xor_si512(a, b); }
    // L(s) ^ x and L(s) ^ y
    KX_GFNI512 static void linear2(V s, V& x, V& y) noexcept {
        const V r2 = _mm512_rol_epi32(s, 2);
        const V l = _mm512_ternarylogic_epi32(_mm512_rol_epi32(s, 10), _mm512_rol_epi32(s, 18),
                                              _mm512_rol_epi32(s, 24), 0x96);
        x = _mm512_xor_si512(_mm512_ternarylogic_epi32(x, s, r2, 0x96), l);
        y = _mm512_xor_si512(_mm512_ternarylogic_epi32(y, s, r2, 0x96), l);
    }
};

// The AVX2 forms: no three-input logic and no rotations, so L takes byte
// rotations by shuffles, L(s) = s ^ s<<<24 ^ (s ^ s<<<8 ^ s<<<16)<<<2.
template <class Target>
struct Ymm {
    using V = __m256i;
    static constexpr size_t kBlocks = 2;
    KX_AVX2 static V load(const uint8_t* p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
    }
    KX_AVX2 static void store(uint8_t* p, V v) noexcept { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    KX_AVX2 static V table(const uint8_t (&t)[16]) noexcept { return _mm256_broadcastsi128_si256(lane(t)); }
    KX_AVX2 static V shuffle(V v, V t) noexcept { return _mm256_shuffle_epi8(v, t); }
    KX_AVX2 static V lo32(V a, V b) noexcept { return _mm256_unpacklo_epi32(a, b); }
    KX_AVX2 static V hi32(V a, V b) noexcept { return _mm256_unpackhi_epi32(a, b); }
    KX_AVX2 static V lo64(V a, V b) noexcept { return _mm256_unpacklo_epi64(a, b); }
    KX_AVX2 static V hi64(V a, V b) noexcept { return _mm256_unpackhi_epi64(a, b); }
    KX_AVX2 static V key(uint32_t k) noexcept { return _mm256_set1_epi32(static_cast<int>(k)); }
    KX_AVX2 static V xor3(V a, V b, V c) noexcept { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }
    KX_AVX2 static V xor2(V a, V b) noexcept { return _mm256_xor_si256(a, b); }
    KX_AVX2 static V sbox(V x) noexcept { return Target::sbox(x); }
    KX_AVX2 static void linear2(V s, V& x, V& y) noexcept {
        const V r8 = _mm256_shuffle_epi8(s, table(kRot8));
        const V r16 = _mm256_shuffle_epi8(s, table(kRot16));
        const V r24 = _mm256_shuffle_epi8(s, table(kRot24));
        const V t = _mm256_xor_si256(_mm256_xor_si256(s, r8), r16);
        const V l = _mm256_xor_si256(_mm256_xor_si256(s, r24),
                                     _mm256_or_si256(_mm256_slli_epi32(t, 2), _mm256_srli_epi32(t, 30)));
        x = _mm256_xor_si256(x, l);
        y = _mm256_xor_si256(y, l);
    }
};

struct GfniSbox {
    KX_GFNI256 static __m256i sbox(__m256i x) noexcept {
        x = _mm256_gf2p8affine_epi64_epi8(x, _mm256_set1_epi64x(kGfniPre), kGfniPreConst);
        return _mm256_gf2p8affineinv_epi64_epi8(x, _mm256_set1_epi64x(kGfniPost), kGfniPostConst);
    }
};

// The affine map of two nibble tables: t_lo[x & 15] ^ t_hi[x >> 4].
KX_AVX2 inline __m256i nibbles(__m256i x, __m256i lo, __m256i hi) noexcept {
    const __m256i mask = _mm256_set1_epi8(0x0F);
    return _mm256_xor_si256(_mm256_shuffle_epi8(lo, _mm256_and_si256(x, mask)),
                            _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi16(x, 4), mask)));
}

struct AesSbox {
    // AESENCLAST with a zero key applies ShiftRows then SubBytes to each
    // 128-bit lane; the inverse ShiftRows before it leaves the bytes in place.
    KX_AES256 static __m256i sbox(__m256i x) noexcept {
        using Y = Ymm<AesSbox>;
        x = nibbles(x, Y::table(sm4::kAesPreLo), Y::table(sm4::kAesPreHi));
        x = _mm256_shuffle_epi8(x, Y::table(kInvShiftRows));
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo = _mm_aesenclast_si128(_mm256_castsi256_si128(x), zero);
        const __m128i hi = _mm_aesenclast_si128(_mm256_extracti128_si256(x, 1), zero);
        x = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        return nibbles(x, Y::table(sm4::kAesPostLo), Y::table(sm4::kAesPostHi));
    }
};

// ---- the rounds, compiled for each instruction set ----------------------------

#define KX_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define KX_TARGET_BEGIN(t) KX_PRAGMA(clang attribute push(__attribute__((target(t))), apply_to = function))
#define KX_TARGET_END      KX_PRAGMA(clang attribute pop)
#else
#define KX_TARGET_BEGIN(t) KX_PRAGMA(GCC push_options) KX_PRAGMA(GCC target(t))
#define KX_TARGET_END      KX_PRAGMA(GCC pop_options)
#endif

KX_TARGET_BEGIN("avx512f,avx512bw,avx512vl,gfni")
namespace gfni512 {
#include "symm/sm4_slices.h"
}
KX_TARGET_END

KX_TARGET_BEGIN("avx2,gfni")
namespace gfni256 {
#include "symm/sm4_slices.h"
}
KX_TARGET_END

KX_TARGET_BEGIN("avx2,aes")
namespace aes256 {
#include "symm/sm4_slices.h"
}
KX_TARGET_END

}  // namespace

KX_GFNI uint32_t sm4_tau_gfni(uint32_t x) noexcept {
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(x));
    v = _mm_gf2p8affine_epi64_epi8(v, _mm_set1_epi64x(kGfniPre), kGfniPreConst);
    v = _mm_gf2p8affineinv_epi64_epi8(v, _mm_set1_epi64x(kGfniPost), kGfniPostConst);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

KX_AESNI uint32_t sm4_tau_aesni(uint32_t x) noexcept {
    const __m128i mask = _mm_set1_epi8(0x0F);
    auto affine = [&](__m128i v, const uint8_t(&lo)[16], const uint8_t(&hi)[16]) KX_AESNI {
        return _mm_xor_si128(
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo)), _mm_and_si128(v, mask)),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)),
                             _mm_and_si128(_mm_srli_epi16(v, 4), mask)));
    };
    __m128i v = affine(_mm_cvtsi32_si128(static_cast<int>(x)), sm4::kAesPreLo, sm4::kAesPreHi);
    v = _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kInvShiftRows)));
    v = _mm_aesenclast_si128(v, _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(affine(v, sm4::kAesPostLo, sm4::kAesPostHi)));
}

KX_GFNI512 void sm4_gfni_avx512(const uint32_t rk[32], const uint8_t* in, uint8_t* out, size_t n) noexcept {
    if (n == 1) return gfni512::one_block_gfni<true>(rk, in, out);
    gfni512::blocks<Zmm, 4>(rk, in, out, n);
}

KX_GFNI256 void sm4_gfni_avx2(const uint32_t rk[32], const uint8_t* in, uint8_t* out, size_t n) noexcept {
    if (n == 1) return gfni256::one_block_gfni<false>(rk, in, out);
    gfni256::blocks<Ymm<GfniSbox>, 4>(rk, in, out, n);
}

KX_AES256 void sm4_aesni_avx2(const uint32_t rk[32], const uint8_t* in, uint8_t* out, size_t n) noexcept {
    aes256::blocks<Ymm<AesSbox>, 4>(rk, in, out, n);
}

}  // namespace kx::symm::x86
