// SHA-2 compression (FIPS 180-4): one body for SHA-256 (32-bit words, 64
// rounds) and SHA-384/512 (64-bit words, 80 rounds). The SHA extensions
// path of SHA-256 is in sha_x86.cpp.
#include <bit>

#include "hash/engines.h"
#include "hash/sha256_k.h"

namespace kx::hash {
namespace {

alignas(64) constexpr uint64_t kSha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// Word size, round count, constants and rotation amounts of each width.
template <class W>
struct Sha2;

template <>
struct Sha2<uint32_t> {
    static constexpr int kRounds = 64;
    static constexpr const uint32_t* kK = kSha256K;
    static uint32_t load(const uint8_t* p) { return load_be32(p); }
    static uint32_t S0(uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
    static uint32_t S1(uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
    static uint32_t s0(uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
    static uint32_t s1(uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};

template <>
struct Sha2<uint64_t> {
    static constexpr int kRounds = 80;
    static constexpr const uint64_t* kK = kSha512K;
    static uint64_t load(const uint8_t* p) { return load_be64(p); }
    static uint64_t S0(uint64_t x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
    static uint64_t S1(uint64_t x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
    static uint64_t s0(uint64_t x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
    static uint64_t s1(uint64_t x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

// One round with the registers renamed instead of shifted. Maj(a, b, c) is
// b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the next one's b ^ c.
#define KX_SHA2_ROUND(a, b, c, d, e, f, g, h, t)          \
    do {                                                  \
        W t1 = h + T::S1(e) + (g ^ (e & (f ^ g))) + w[t]; \
        W ab = a ^ b;                                     \
        d += t1;                                          \
        h = t1 + T::S0(a) + (b ^ (ab & bc));              \
        bc = ab;                                          \
    } while (0)

template <class W>
void compress(W st[8], const uint8_t* p, size_t n) noexcept {
    using T = Sha2<W>;
    constexpr int kRounds = T::kRounds;
    for (; n > 0; --n, p += 16 * sizeof(W)) {
        // The whole schedule first, round constants added: it runs apart
        // from the rounds' dependency chain.
        W w[kRounds];
        for (int i = 0; i < 16; ++i) w[i] = T::load(p + sizeof(W) * i);
#pragma GCC unroll 8
        for (int t = 16; t < kRounds; ++t) w[t] = T::s1(w[t - 2]) + w[t - 7] + T::s0(w[t - 15]) + w[t - 16];
#pragma GCC unroll 8
        for (int t = 0; t < kRounds; ++t) w[t] += T::kK[t];
        W a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
        W bc = b ^ c;
#pragma GCC unroll 10
        for (int t = 0; t < kRounds; t += 8) {
            KX_SHA2_ROUND(a, b, c, d, e, f, g, h, t);
            KX_SHA2_ROUND(h, a, b, c, d, e, f, g, t + 1);
            KX_SHA2_ROUND(g, h, a, b, c, d, e, f, t + 2);
            KX_SHA2_ROUND(f, g, h, a, b, c, d, e, t + 3);
            KX_SHA2_ROUND(e, f, g, h, a, b, c, d, t + 4);
            KX_SHA2_ROUND(d, e, f, g, h, a, b, c, t + 5);
            KX_SHA2_ROUND(c, d, e, f, g, h, a, b, t + 6);
            KX_SHA2_ROUND(b, c, d, e, f, g, h, a, t + 7);
        }
        st[0] += a;
        st[1] += b;
        st[2] += c;
        st[3] += d;
        st[4] += e;
        st[5] += f;
        st[6] += g;
        st[7] += h;
    }
}

#undef KX_SHA2_ROUND

}  // namespace

void sha256_compress_portable(uint32_t h[8], const uint8_t* p, size_t n) noexcept { compress(h, p, n); }

void sha256_compress(uint32_t h[8], const uint8_t* p, size_t n) noexcept {
    if (!sha256_compress_shani(h, p, n)) compress(h, p, n);
}

void sha512_compress(uint64_t h[8], const uint8_t* p, size_t n) noexcept { compress(h, p, n); }

}  // namespace kx::hash
