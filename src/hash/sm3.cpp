// SM3 compression (GB/T 32905).
#include <bit>

#include "hash/engines.h"

namespace kx::hash {
namespace {

// T_j rotated left by j mod 32.
alignas(64) constexpr uint32_t kT[64] = {
    0x79cc4519, 0xf3988a32, 0xe7311465, 0xce6228cb, 0x9cc45197, 0x3988a32f, 0x7311465e, 0xe6228cbc,
    0xcc451979, 0x988a32f3, 0x311465e7, 0x6228cbce, 0xc451979c, 0x88a32f39, 0x11465e73, 0x228cbce6,
    0x9d8a7a87, 0x3b14f50f, 0x7629ea1e, 0xec53d43c, 0xd8a7a879, 0xb14f50f3, 0x629ea1e7, 0xc53d43ce,
    0x8a7a879d, 0x14f50f3b, 0x29ea1e76, 0x53d43cec, 0xa7a879d8, 0x4f50f3b1, 0x9ea1e762, 0x3d43cec5,
    0x7a879d8a, 0xf50f3b14, 0xea1e7629, 0xd43cec53, 0xa879d8a7, 0x50f3b14f, 0xa1e7629e, 0x43cec53d,
    0x879d8a7a, 0x0f3b14f5, 0x1e7629ea, 0x3cec53d4, 0x79d8a7a8, 0xf3b14f50, 0xe7629ea1, 0xcec53d43,
    0x9d8a7a87, 0x3b14f50f, 0x7629ea1e, 0xec53d43c, 0xd8a7a879, 0xb14f50f3, 0x629ea1e7, 0xc53d43ce,
    0x8a7a879d, 0x14f50f3b, 0x29ea1e76, 0x53d43cec, 0xa7a879d8, 0x4f50f3b1, 0x9ea1e762, 0x3d43cec5,
};

inline uint32_t p0(uint32_t x) { return x ^ std::rotl(x, 9) ^ std::rotl(x, 17); }
inline uint32_t p1(uint32_t x) { return x ^ std::rotl(x, 15) ^ std::rotl(x, 23); }
inline uint32_t ff0(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t ff1(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
inline uint32_t gg1(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }

}  // namespace

// Expands W[j + 4] into the 16-word ring (the slot of W[j - 12], used last here).
#define KX_SM3_EXPAND(j)                                                                                \
    if ((j) + 4 >= 16 && (j) + 4 < 68)                                                                  \
    w[((j) + 4) & 15] = p1(w[((j) + 4) & 15] ^ w[((j) + 11) & 15] ^ std::rotl(w[((j) + 1) & 15], 15)) ^ \
                        std::rotl(w[((j) + 7) & 15], 7) ^ w[((j) + 14) & 15]

// Round j with the registers renamed: D receives the new A, H the new E.
#define KX_SM3_ROUND(ff, gg, a, b, c, d, e, f, g, h, j)                  \
    do {                                                                 \
        KX_SM3_EXPAND(j);                                                \
        uint32_t a12 = std::rotl(a, 12);                                 \
        uint32_t ss1 = std::rotl(a12 + e + kT[j], 7);                    \
        uint32_t ss2 = ss1 ^ a12;                                        \
        uint32_t wj = w[(j)&15];                                         \
        uint32_t tt1 = ff(a, b, c) + d + ss2 + (wj ^ w[((j) + 4) & 15]); \
        uint32_t tt2 = gg(e, f, g) + h + ss1 + wj;                       \
        b = std::rotl(b, 9);                                             \
        f = std::rotl(f, 19);                                            \
        d = tt1;                                                         \
        h = p0(tt2);                                                     \
    } while (0)

#define KX_SM3_FOUR(ff, gg, j)                           \
    KX_SM3_ROUND(ff, gg, a, b, c, d, e, f, g, h, j);     \
    KX_SM3_ROUND(ff, gg, d, a, b, c, h, e, f, g, j + 1); \
    KX_SM3_ROUND(ff, gg, c, d, a, b, g, h, e, f, j + 2); \
    KX_SM3_ROUND(ff, gg, b, c, d, a, f, g, h, e, j + 3)

void sm3_compress(uint32_t v[8], const uint8_t* p, size_t n) noexcept {
    for (; n > 0; --n, p += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
        uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
#pragma GCC unroll 4
        for (int j = 0; j < 16; j += 4) {
            KX_SM3_FOUR(ff0, ff0, j);
        }
#pragma GCC unroll 12
        for (int j = 16; j < 64; j += 4) {
            KX_SM3_FOUR(ff1, gg1, j);
        }
        v[0] ^= a;
        v[1] ^= b;
        v[2] ^= c;
        v[3] ^= d;
        v[4] ^= e;
        v[5] ^= f;
        v[6] ^= g;
        v[7] ^= h;
    }
}

#undef KX_SM3_FOUR
#undef KX_SM3_ROUND
#undef KX_SM3_EXPAND

}  // namespace kx::hash
