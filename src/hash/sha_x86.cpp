// SHA-1 and SHA-256 compression with the x86 SHA extensions, chosen at run
// time when the CPU has them (the portable code is the fallback).
#include "hash/engines.h"
#include "hash/sha256_k.h"
#include "internal/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KX_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#endif

namespace kx::hash {

#if defined(__x86_64__)

namespace {

KX_SHA_TARGET void sha256_blocks(uint32_t h[8], const uint8_t* p, size_t n) noexcept {
    const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The rounds instruction works on {A, B, E, F} and {C, D, G, H}.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; n > 0; --n, p += 64) {
        const __m128i abefSaved = abef, cdghSaved = cdgh;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), bswap);
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            if (g >= 4) {
                // W[4g..4g+3] from the four previous groups.
                __m128i w7 = _mm_alignr_epi8(m[(g + 3) & 3], m[(g + 2) & 3], 4);
                __m128i t = _mm_add_epi32(_mm_sha256msg1_epu32(m[g & 3], m[(g + 1) & 3]), w7);
                m[g & 3] = _mm_sha256msg2_epu32(t, m[(g + 3) & 3]);
            }
            __m128i wk =
                _mm_add_epi32(m[g & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * g)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
        }
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// Twenty rounds of one function: five groups of four.
#define KX_SHA1_GROUPS(first, func)                                                              \
    _Pragma("GCC unroll 5") for (int g = (first); g < (first) + 5; ++g) {                        \
        if (g >= 4)                                                                              \
            m[g & 3] = _mm_sha1msg2_epu32(                                                       \
                _mm_xor_si128(_mm_sha1msg1_epu32(m[g & 3], m[(g + 1) & 3]), m[(g + 2) & 3]),     \
                m[(g + 3) & 3]);                                                                 \
        __m128i e = g == 0 ? _mm_add_epi32(eSaved, m[0]) : _mm_sha1nexte_epu32(ePrev, m[g & 3]); \
        ePrev = abcd;                                                                            \
        abcd = _mm_sha1rnds4_epu32(abcd, e, func);                                               \
    }

KX_SHA_TARGET void sha1_blocks(uint32_t h[5], const uint8_t* p, size_t n) noexcept {
    const __m128i bswap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // A sits in the highest lane, as does E in its register.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);

    for (; n > 0; --n, p += 64) {
        const __m128i abcdSaved = abcd, eSaved = e0;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), bswap);
        __m128i ePrev = abcd;
        KX_SHA1_GROUPS(0, 0)
        KX_SHA1_GROUPS(5, 1)
        KX_SHA1_GROUPS(10, 2)
        KX_SHA1_GROUPS(15, 3)
        e0 = _mm_sha1nexte_epu32(ePrev, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef KX_SHA1_GROUPS

}  // namespace

bool sha1_compress_shani(uint32_t h[5], const uint8_t* p, size_t n) noexcept {
    if (!cpu::has(cpu::kSha)) return false;
    sha1_blocks(h, p, n);
    return true;
}

bool sha256_compress_shani(uint32_t h[8], const uint8_t* p, size_t n) noexcept {
    if (!cpu::has(cpu::kSha)) return false;
    sha256_blocks(h, p, n);
    return true;
}

#else  // no SHA extensions on this architecture

bool sha1_compress_shani(uint32_t*, const uint8_t*, size_t) noexcept { return false; }
bool sha256_compress_shani(uint32_t*, const uint8_t*, size_t) noexcept { return false; }

#endif

}  // namespace kx::hash
