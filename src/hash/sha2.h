// SHA-2 (FIPS 180-4) pieces shared by the portable compression and the x86
// paths: the round constants, the word functions and the rounds.
//
// The rounds come in two forms of the same arithmetic: one for plain x86-64
// (rotations nested so that each costs one destructive `ror`, Ch with three
// operations) and one for BMI1/BMI2 code (independent `rorx`, Ch as
// (e & f) + (~e & g) with `andn`). A function compiled with
// target("bmi,bmi2") instantiates the second.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "internal/endian.h"

namespace kx::hash {

alignas(64) inline constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

alignas(64) inline constexpr uint64_t kSha512K[80] = {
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
    static constexpr int kS0[3] = {2, 13, 22}, kS1[3] = {6, 11, 25};
    static constexpr int ks0[3] = {7, 18, 3}, ks1[3] = {17, 19, 10};  // two rotations, one shift
    static uint32_t load(const uint8_t* p) noexcept { return load_be32(p); }
};

template <>
struct Sha2<uint64_t> {
    static constexpr int kRounds = 80;
    static constexpr const uint64_t* kK = kSha512K;
    static constexpr int kS0[3] = {28, 34, 39}, kS1[3] = {14, 18, 41};
    static constexpr int ks0[3] = {1, 8, 7}, ks1[3] = {19, 61, 6};
    static uint64_t load(const uint8_t* p) noexcept { return load_be64(p); }
};

template <class W, bool kBmi>
struct Sha2Ops : Sha2<W> {
    using T = Sha2<W>;
    // Sigma: three rotations of x.
    static W big(W x, const int (&r)[3]) noexcept {
        if constexpr (kBmi)
            return std::rotr(x, r[0]) ^ std::rotr(x, r[1]) ^ std::rotr(x, r[2]);
        else
            return std::rotr(x ^ std::rotr(x ^ std::rotr(x, r[2] - r[1]), r[1] - r[0]), r[0]);
    }
    static W S0(W x) noexcept { return big(x, T::kS0); }
    static W S1(W x) noexcept { return big(x, T::kS1); }
    static W s0(W x) noexcept { return std::rotr(x, T::ks0[0]) ^ std::rotr(x, T::ks0[1]) ^ (x >> T::ks0[2]); }
    static W s1(W x) noexcept { return std::rotr(x, T::ks1[0]) ^ std::rotr(x, T::ks1[1]) ^ (x >> T::ks1[2]); }
    static W ch(W e, W f, W g) noexcept {
        if constexpr (kBmi)
            return (e & f) + (~e & g);  // the two terms share no bit
        else
            return g ^ (e & (f ^ g));
    }
};

// One round with the registers renamed instead of shifted; wk is W[t] + K[t].
// Maj(a, b, c) is b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the
// next one's b ^ c.
#define KX_SHA2_ROUND(a, b, c, d, e, f, g, h, wk) \
    do {                                          \
        h += (wk);                                \
        h += Ops::ch(e, f, g);                    \
        h += Ops::S1(e);                          \
        d += h;                                   \
        const W ab = a ^ b;                       \
        h += Ops::S0(a);                          \
        h += b ^ (ab & bc);                       \
        bc = ab;                                  \
    } while (0)

#define KX_SHA2_EIGHT(t, WK)                          \
    KX_SHA2_ROUND(a, b, c, d, e, f, g, h, WK(t));     \
    KX_SHA2_ROUND(h, a, b, c, d, e, f, g, WK(t + 1)); \
    KX_SHA2_ROUND(g, h, a, b, c, d, e, f, WK(t + 2)); \
    KX_SHA2_ROUND(f, g, h, a, b, c, d, e, WK(t + 3)); \
    KX_SHA2_ROUND(e, f, g, h, a, b, c, d, WK(t + 4)); \
    KX_SHA2_ROUND(d, e, f, g, h, a, b, c, WK(t + 5)); \
    KX_SHA2_ROUND(c, d, e, f, g, h, a, b, WK(t + 6)); \
    KX_SHA2_ROUND(b, c, d, e, f, g, h, a, WK(t + 7))

// The block's working variables into the chaining value.
template <class W>
__attribute__((always_inline)) inline void sha2_add(W st[8], W a, W b, W c, W d, W e, W f, W g,
                                                    W h) noexcept {
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
    st[5] += f;
    st[6] += g;
    st[7] += h;
}

// n blocks with the schedule in a rolling window of sixteen words, each
// word computed in the round that first uses it.
template <class W, bool kBmi>
__attribute__((always_inline)) inline void sha2_rolling(W st[8], const uint8_t* p, size_t n) noexcept {
    using Ops = Sha2Ops<W, kBmi>;
    constexpr const W* kK = Ops::kK;
    for (; n > 0; --n, p += 16 * sizeof(W)) {
        W w[16];
        W a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
        W bc = b ^ c;
#define KX_SHA2_LOAD(i) (w[i] = Ops::load(p + sizeof(W) * (i)), w[i] + kK[i])
#define KX_SHA2_NEXT(i)                                                                         \
    (w[(i)&15] += Ops::s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + Ops::s0(w[((i) + 1) & 15]), \
     w[(i)&15] + kK[base + ((i)&15)])
        KX_SHA2_EIGHT(0, KX_SHA2_LOAD);
        KX_SHA2_EIGHT(8, KX_SHA2_LOAD);
        for (int base = 16; base < Ops::kRounds; base += 16) {
            KX_SHA2_EIGHT(0, KX_SHA2_NEXT);
            KX_SHA2_EIGHT(8, KX_SHA2_NEXT);
        }
#undef KX_SHA2_NEXT
#undef KX_SHA2_LOAD
        sha2_add(st, a, b, c, d, e, f, g, h);
    }
}

// The rounds of one block from a schedule computed ahead (W[t] + K[t]),
// where word t sits at wk[(t / 2) * stride + t % 2]: the vector paths
// compute two words of several blocks side by side.
template <class W, size_t kStride>
__attribute__((always_inline)) inline void sha2_rounds(W st[8], const W* wk) noexcept {
    using Ops = Sha2Ops<W, true>;
    W a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
    W bc = b ^ c;
#define KX_SHA2_AHEAD(t) wk[((t) >> 1) * kStride + ((t)&1)]
#pragma GCC unroll 10
    for (int t = 0; t < Ops::kRounds; t += 8) {
        KX_SHA2_EIGHT(t, KX_SHA2_AHEAD);
    }
#undef KX_SHA2_AHEAD
    sha2_add(st, a, b, c, d, e, f, g, h);
}

#undef KX_SHA2_EIGHT
#undef KX_SHA2_ROUND

}  // namespace kx::hash
