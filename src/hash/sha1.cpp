// SHA-1 compression (FIPS 180-4), portable path; the SHA extensions path is
// in sha_x86.cpp.
#include <bit>

#include "hash/engines.h"

namespace kx::hash {

// Rounds t..t+4 of one 20-round group keep the five registers in place by
// renaming them, so each step is written once for all positions.
#define KX_SHA1_STEP(f, k, a, b, c, d, e, w)       \
    e += std::rotl(a, 5) + f(b, c, d) + (k) + (w); \
    b = std::rotl(b, 30)

namespace {
inline uint32_t ch(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t parity(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }
}  // namespace

// Word t of the schedule, from a 16-word ring.
#define KX_SHA1_W(t)         \
    ((t) < 16 ? w[(t)]       \
              : (w[(t)&15] = \
                     std::rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1)))

#define KX_SHA1_FIVE(f, k, t)                            \
    KX_SHA1_STEP(f, k, a, b, c, d, e, KX_SHA1_W(t));     \
    KX_SHA1_STEP(f, k, e, a, b, c, d, KX_SHA1_W(t + 1)); \
    KX_SHA1_STEP(f, k, d, e, a, b, c, KX_SHA1_W(t + 2)); \
    KX_SHA1_STEP(f, k, c, d, e, a, b, KX_SHA1_W(t + 3)); \
    KX_SHA1_STEP(f, k, b, c, d, e, a, KX_SHA1_W(t + 4))

void sha1_compress_portable(uint32_t h[5], const uint8_t* p, size_t n) noexcept {
    for (; n > 0; --n, p += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
#pragma GCC unroll 4
        for (int t = 0; t < 20; t += 5) {
            KX_SHA1_FIVE(ch, 0x5a827999u, t);
        }
#pragma GCC unroll 4
        for (int t = 20; t < 40; t += 5) {
            KX_SHA1_FIVE(parity, 0x6ed9eba1u, t);
        }
#pragma GCC unroll 4
        for (int t = 40; t < 60; t += 5) {
            KX_SHA1_FIVE(maj, 0x8f1bbcdcu, t);
        }
#pragma GCC unroll 4
        for (int t = 60; t < 80; t += 5) {
            KX_SHA1_FIVE(parity, 0xca62c1d6u, t);
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

#undef KX_SHA1_FIVE
#undef KX_SHA1_W
#undef KX_SHA1_STEP

void sha1_compress(uint32_t h[5], const uint8_t* p, size_t n) noexcept {
    if (!sha1_compress_shani(h, p, n)) sha1_compress_portable(h, p, n);
}

}  // namespace kx::hash
