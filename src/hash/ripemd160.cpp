// RIPEMD-160 compression (Dobbertin, Bosselaers, Preneel; ISO/IEC 10118-3).
#include <bit>

#include "hash/engines.h"

namespace kx::hash {
namespace {

// Message word and rotation of each of the 80 steps, left and right lines.
// clang-format off
constexpr uint8_t kRL[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
    3, 10, 14, 4, 9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2,
    4, 0, 5,  9,  7,  12, 2,  10, 14, 1, 3,  8,  11, 6,  15, 13};
constexpr uint8_t kRR[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr uint8_t kSL[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t kSR[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};

inline uint32_t f1(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t f2(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t f3(uint32_t x, uint32_t y, uint32_t z) { return (x | ~y) ^ z; }
inline uint32_t f4(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t f5(uint32_t x, uint32_t y, uint32_t z) { return x ^ (y | ~z); }

}  // namespace

// Sixteen steps of both lines; the register shuffles vanish once unrolled.
#define KX_RMD_ROUND(first, fl, kl, fr, kr)                                                      \
    _Pragma("GCC unroll 16") for (int i = (first); i < (first) + 16; ++i) {                     \
        uint32_t tl = std::rotl(al + fl(bl, cl, dl) + x[kRL[i]] + (kl), kSL[i]) + el;            \
        al = el;                                                                                 \
        el = dl;                                                                                 \
        dl = std::rotl(cl, 10);                                                                  \
        cl = bl;                                                                                 \
        bl = tl;                                                                                 \
        uint32_t tr = std::rotl(ar + fr(br, cr, dr) + x[kRR[i]] + (kr), kSR[i]) + er;            \
        ar = er;                                                                                 \
        er = dr;                                                                                 \
        dr = std::rotl(cr, 10);                                                                  \
        cr = br;                                                                                 \
        br = tr;                                                                                 \
    }

void ripemd160_compress(uint32_t h[5], const uint8_t* p, size_t n) noexcept {
    for (; n > 0; --n, p += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = load_le32(p + 4 * i);
        uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
        uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
        KX_RMD_ROUND(0, f1, 0x00000000u, f5, 0x50a28be6u)
        KX_RMD_ROUND(16, f2, 0x5a827999u, f4, 0x5c4dd124u)
        KX_RMD_ROUND(32, f3, 0x6ed9eba1u, f3, 0x6d703ef3u)
        KX_RMD_ROUND(48, f4, 0x8f1bbcdcu, f2, 0x7a6d76e9u)
        KX_RMD_ROUND(64, f5, 0xa953fd4eu, f1, 0x00000000u)
        uint32_t t = h[1] + cl + dr;
        h[1] = h[2] + dl + er;
        h[2] = h[3] + el + ar;
        h[3] = h[4] + al + br;
        h[4] = h[0] + bl + cr;
        h[0] = t;
    }
}

#undef KX_RMD_ROUND
// clang-format on

}  // namespace kx::hash
