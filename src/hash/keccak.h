// Keccak-f[1600] round constants and offsets, and the rounds as a template
// over the lane type, shared by the portable permutation and the x86 ones
// (keccak_x86.cpp).
//
// Lane (x, y) sits at x + 5y. A round reads the state from one array and
// writes the next into another; two rounds per step swap them back, so no
// state is copied. ρ and π are folded into the θ loop (B[y, 2x + 3y] =
// rot(A[x, y] ^ D[x], r[x, y])), χ and ι then produce the new state.
#pragma once

#include <bit>
#include <cstdint>

namespace kx::hash {

inline constexpr uint64_t kKeccakRc[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// ρ: the rotation of lane x + 5y.
inline constexpr int kKeccakRho[25] = {0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43,
                                       25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14};

// π: where lane x + 5y goes (y + 5(2x + 3y)).
constexpr int keccak_pi(int i) { return i / 5 + 5 * ((2 * (i % 5) + 3 * (i / 5)) % 5); }

// The lane operations for 64-bit integers; a vector form supplies the same
// four (keccak_x86.cpp).
struct ScalarLanes {
    using Lane = uint64_t;
    static Lane xor3(Lane a, Lane b, Lane c) noexcept { return a ^ b ^ c; }
    template <int R>
    static Lane rotl(Lane a) noexcept { return std::rotl(a, R); }
    static Lane chi(Lane a, Lane b, Lane c) noexcept { return a ^ (~b & c); }
    static Lane iota(Lane a, uint64_t rc) noexcept { return a ^ rc; }
};

// Lane i = x + 5y of θ, ρ and π: B[y, 2x + 3y] = rot(A[x, y] ^ D[x], r[x, y]),
// where D[x] = C[x - 1] ^ rot(C[x + 1], 1) and rc holds the rotated C.
template <class Ops, int I>
__attribute__((always_inline)) inline void keccak_lane(const typename Ops::Lane (&a)[25], const typename Ops::Lane (&c)[5],
                                                       const typename Ops::Lane (&rc)[5],
                                                       typename Ops::Lane (&b)[25]) noexcept {
    const typename Ops::Lane t = Ops::xor3(a[I], c[(I + 4) % 5], rc[(I + 1) % 5]);
    if constexpr (kKeccakRho[I] != 0)
        b[keccak_pi(I)] = Ops::template rotl<kKeccakRho[I]>(t);
    else
        b[keccak_pi(I)] = t;
}

// One round from a into e.
template <class Ops>
__attribute__((always_inline)) inline void keccak_round(const typename Ops::Lane (&a)[25],
                                                        typename Ops::Lane (&e)[25], uint64_t iota) noexcept {
    using Lane = typename Ops::Lane;
    Lane c[5], rc[5], b[25];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) c[x] = Ops::xor3(Ops::xor3(a[x], a[x + 5], a[x + 10]), a[x + 15], a[x + 20]);
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) rc[x] = Ops::template rotl<1>(c[x]);
#define KX_KECCAK_LANES(i0) \
    keccak_lane<Ops, i0>(a, c, rc, b), keccak_lane<Ops, i0 + 1>(a, c, rc, b), \
        keccak_lane<Ops, i0 + 2>(a, c, rc, b), keccak_lane<Ops, i0 + 3>(a, c, rc, b), keccak_lane<Ops, i0 + 4>(a, c, rc, b)
    KX_KECCAK_LANES(0), KX_KECCAK_LANES(5), KX_KECCAK_LANES(10), KX_KECCAK_LANES(15), KX_KECCAK_LANES(20);
#undef KX_KECCAK_LANES
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
        const int row = i - i % 5;
        e[i] = Ops::chi(b[i], b[row + (i + 1) % 5], b[row + (i + 2) % 5]);
    }
    e[0] = Ops::iota(e[0], iota);
}

// The 24 rounds on a state held in `a` (left there).
template <class Ops>
__attribute__((always_inline)) inline void keccak_rounds(typename Ops::Lane (&a)[25]) noexcept {
    typename Ops::Lane e[25];
    for (int r = 0; r < 24; r += 2) {
        keccak_round<Ops>(a, e, kKeccakRc[r]);
        keccak_round<Ops>(e, a, kKeccakRc[r + 1]);
    }
}

}  // namespace kx::hash
