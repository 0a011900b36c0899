// Base64 on x86, chosen at run time (base64.cpp lists the implementations).
//
// Encoding spreads each 3-byte group over a 32-bit lane as bytes
// (b1, b0, b2, b1), so that its four 6-bit fields sit at fixed bit offsets:
// AVX-512VBMI extracts them with vpmultishiftqb and maps them to characters
// with one 64-entry vpermb; AVX2 moves them into bytes with 16-bit
// multiplies and adds the offset of each character range. Decoding maps
// characters to values (a 128-entry vpermi2b, or nibble lookups with
// pshufb), sets everything outside the alphabet to 0 as the scalar code
// does, and packs four 6-bit values into three bytes with multiply-adds.
#include <immintrin.h>

#include "frame/base64.h"

// GCC 12 flags the undefined first operand inside its own AVX-512 intrinsics
// (_mm512_undefined_*) as maybe uninitialised: a false alarm.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define KX_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define KX_AVX2 __attribute__((target("avx2")))

namespace kx::base64::x86 {
namespace {

alignas(64) constexpr char kAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character -> value for the 128 ASCII codes, 0 outside the alphabet.
struct Values {
    alignas(64) uint8_t v[128];
};
constexpr Values kValues = [] {
    Values t{};
    for (uint8_t i = 0; i < 64; ++i) t.v[static_cast<uint8_t>(kAlphabet[i])] = i;
    return t;
}();

// Byte indices: lane k of 32 bits takes (3k + 1, 3k, 3k + 2, 3k + 1) (encoding),
// and output byte 3k + m is byte 2 - m of lane k (decoding).
struct Index {
    alignas(64) uint8_t v[64];
};
constexpr Index kSpread = [] {
    Index t{};
    for (int k = 0; k < 16; ++k) {
        t.v[4 * k] = static_cast<uint8_t>(3 * k + 1);
        t.v[4 * k + 1] = static_cast<uint8_t>(3 * k);
        t.v[4 * k + 2] = static_cast<uint8_t>(3 * k + 2);
        t.v[4 * k + 3] = static_cast<uint8_t>(3 * k + 1);
    }
    return t;
}();
constexpr Index kPack = [] {
    Index t{};
    for (int k = 0; k < 16; ++k)
        for (int m = 0; m < 3; ++m) t.v[3 * k + m] = static_cast<uint8_t>(4 * k + 2 - m);
    return t;
}();

constexpr __mmask64 k48 = (__mmask64{1} << 48) - 1;

// The four fields of (b1, b0, b2, b1) begin at bits 10, 4, 22 and 16 of
// their lane: the multishift offsets of the two lanes of a quadword.
constexpr long long kFields = 0x3036242A1016040A;

// Four 6-bit values per 32-bit lane into a 24-bit number (first value highest).
constexpr int kMergePairs = 0x01400140, kMergeQuads = 0x00011000;

}  // namespace

KX_VBMI size_t encode_vbmi(const uint8_t* in, size_t n, char* out) noexcept {
    const __m512i spread = _mm512_load_si512(kSpread.v);
    const __m512i fields = _mm512_set1_epi64(kFields);
    const __m512i alphabet = _mm512_load_si512(kAlphabet);
    size_t i = 0;
    for (; n - i > 48; i += 48, out += 64) {
        const __m512i v = _mm512_permutexvar_epi8(spread, _mm512_maskz_loadu_epi8(k48, in + i));
        _mm512_storeu_si512(out, _mm512_permutexvar_epi8(_mm512_multishift_epi64_epi8(fields, v), alphabet));
    }
    return i;
}

KX_VBMI size_t decode_vbmi(const char* in, size_t n, uint8_t* out) noexcept {
    const __m512i lo = _mm512_load_si512(kValues.v), hi = _mm512_load_si512(kValues.v + 64);
    const __m512i pack = _mm512_load_si512(kPack.v);
    size_t i = 0;
    for (; n - i >= 64; i += 64, out += 48) {
        const __m512i c = _mm512_loadu_si512(in + i);
        // Bytes of 0x80 and above are outside the alphabet: 0.
        __m512i v = _mm512_maskz_permutex2var_epi8(~_mm512_movepi8_mask(c), lo, c, hi);
        v = _mm512_madd_epi16(_mm512_maddubs_epi16(v, _mm512_set1_epi32(kMergePairs)),
                              _mm512_set1_epi32(kMergeQuads));
        _mm512_mask_storeu_epi8(out, k48, _mm512_permutexvar_epi8(pack, v));
    }
    return i;
}

KX_AVX2 size_t encode_avx2(const uint8_t* in, size_t n, char* out) noexcept {
    const __m256i spread =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kSpread.v)));
    // Offset to add per range: 0..25 -> 'A', 26..51 -> 'a', 52..61 -> '0', 62 '+', 63 '/',
    // indexed by value - 51 saturated (1..12), with 13 for 0..25.
    const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0,
                                             71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
    size_t i = 0;
    // Two 16-byte loads cover 24 bytes and four more: stop while 28 remain.
    for (; n - i >= 28; i += 24, out += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 12));
        const __m256i v = _mm256_shuffle_epi8(_mm256_set_m128i(b, a), spread);
        // Fields 0 and 2 to bytes 0 and 2, fields 1 and 3 to bytes 1 and 3.
        const __m256i f02 = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)),
                                               _mm256_set1_epi32(0x04000040));
        const __m256i f13 = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)),
                                               _mm256_set1_epi32(0x01000010));
        const __m256i idx = _mm256_or_si256(f02, f13);
        __m256i range = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
        range = _mm256_or_si256(
            range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx), _mm256_set1_epi8(13)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_add_epi8(idx, _mm256_shuffle_epi8(offsets, range)));
    }
    return i;
}

KX_AVX2 size_t decode_avx2(const char* in, size_t n, uint8_t* out) noexcept {
    // A character is in the alphabet when its low-nibble row and high-nibble
    // class share no bit: class 1 is "2x" ('+' and '/' only), 2 is "3x"
    // (digits), 4 is "4x"/"6x" (not x0), 8 is "5x"/"7x" (up to xA), 0x10 the
    // rest.
    const __m256i badLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                           0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                           0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i classHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                             0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // Value - character by high nibble; '/' takes slot 1.
    const __m256i roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19,
                                          4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                          5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    size_t i = 0;
    for (; n - i >= 32; i += 32, out += 24) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
        const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(badLo, _mm256_and_si256(c, nibble)),
                                             _mm256_shuffle_epi8(classHi, hi));
        const __m256i slot = _mm256_add_epi8(hi, _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/')));
        __m256i v = _mm256_add_epi8(c, _mm256_shuffle_epi8(roll, slot));
        v = _mm256_and_si256(v, _mm256_cmpeq_epi8(bad, _mm256_setzero_si256()));
        v = _mm256_madd_epi16(_mm256_maddubs_epi16(v, _mm256_set1_epi32(kMergePairs)),
                              _mm256_set1_epi32(kMergeQuads));
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack),
                                        _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(v, 1));
    }
    return i;
}

}  // namespace kx::base64::x86
