// Keccak-f[1600] round constants and offsets, and the scalar rounds shared
// by the portable permutation and its BMI build (keccak_x86.cpp).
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
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000, 0x000000000000808b,
    0x0000000080000001, 0x8000000080008081, 0x8000000000008009, 0x000000000000008a, 0x0000000000000088,
    0x0000000080008009, 0x000000008000000a, 0x000000008000808b, 0x800000000000008b, 0x8000000000008089,
    0x8000000000008003, 0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// ρ: the rotation of lane x + 5y.
inline constexpr int kKeccakRho[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                                       25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};

// One round from a into e.
__attribute__((always_inline)) inline void keccak_round(const uint64_t (&a)[25], uint64_t (&e)[25],
                                                        uint64_t iota) noexcept {
    uint64_t c[5], d[5], b[25];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
        const int x = i % 5, y = i / 5;
        b[y + 5 * ((2 * x + 3 * y) % 5)] = std::rotl(a[i] ^ d[x], kKeccakRho[i]);
    }
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
        const int row = i - i % 5;
        e[i] = b[i] ^ (~b[row + (i + 1) % 5] & b[row + (i + 2) % 5]);
    }
    e[0] ^= iota;
}

// The 24 rounds on a state held in `a` (left there).
__attribute__((always_inline)) inline void keccak_rounds(uint64_t (&a)[25]) noexcept {
    uint64_t e[25];
    for (int r = 0; r < 24; r += 2) {
        keccak_round(a, e, kKeccakRc[r]);
        keccak_round(e, a, kKeccakRc[r + 1]);
    }
}

}  // namespace kx::hash
