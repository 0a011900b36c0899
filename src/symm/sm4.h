// SM4 (GB/T 32907-2016) implementations and the pieces they share.
//
// An implementation supplies the S-box on the four bytes of a word (for
// the key schedule) and the 32 rounds over any number of blocks. The
// portable one looks both up in tables indexed by key- and data-dependent
// bytes, so its timing depends on the cache and is NOT constant time; the
// x86 ones compute the S-box arithmetically (GFNI's affine and inverse, or
// AES-NI's S-box between two affine maps) and are constant time. sm4_crypt
// takes the best the machine has.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "internal/cpu.h"

namespace kx::symm::sm4 {

// The S-box on each byte of a word.
using Tau = uint32_t (*)(uint32_t x) noexcept;
// The 32 rounds with round keys rk (reversed for decryption) over n blocks;
// out may equal in.
using Blocks = void (*)(const uint32_t rk[32], const uint8_t* in, uint8_t* out, size_t n) noexcept;

struct Entry {
    Tau tau;
    Blocks blocks;
};

// Best first, the portable one last (internal/cpu.h).
std::span<const cpu::Impl<Entry>> impls() noexcept;

// The linear transform of the rounds, L(B) = B ^ B<<<2 ^ B<<<10 ^ B<<<18 ^ B<<<24.
constexpr uint32_t linear(uint32_t b) {
    return b ^ std::rotl(b, 2) ^ std::rotl(b, 10) ^ std::rotl(b, 18) ^ std::rotl(b, 24);
}

// The 32 round keys of a 16-byte key, with the S-box of `e`.
void round_keys(const Entry& e, const uint8_t* key, uint32_t rk[32]) noexcept;

// ECB or CBC over len bytes (whole blocks) with implementation `e`.
void crypt(const Entry& e, const uint8_t* key, bool cbc, bool encrypt, const uint8_t* iv, const uint8_t* in,
           uint8_t* out, size_t len) noexcept;

// The S-box as GFNI computes it: an affine map into the AES field, the
// inverse there, and an affine map back with SM4's output affine (the
// matrices in the byte order of gf2p8affineqb: byte 7 - i is row i). The
// same pre-affine map before AES's S-box, and a post-affine map that also
// undoes AES's own affine step, serve AES-NI (as 16-entry nibble tables).
// They follow from S(x) = A * inv(A * x + 0xD3) + 0xD3 over GF(2^8) modulo
// x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1 (A circulant, first row 0xA7) and
// the field isomorphism onto AES's GF(2^8) modulo x^8 + x^4 + x^3 + x + 1;
// the tests check every byte against the table.
inline constexpr uint64_t kGfniPre = 0x4C287DB91A22505D, kGfniPost = 0xF3AB34A974A6B589;
inline constexpr uint8_t kGfniPreConst = 0x3E, kGfniPostConst = 0xD3;
inline constexpr uint8_t kAesPreLo[16] = {0x3E, 0xB2, 0x0E, 0x82, 0xBB, 0x37, 0x8B, 0x07,
                                          0xA1, 0x2D, 0x91, 0x1D, 0x24, 0xA8, 0x14, 0x98};
inline constexpr uint8_t kAesPreHi[16] = {0x00, 0xDC, 0x2E, 0xF2, 0xC5, 0x19, 0xEB, 0x37,
                                          0x08, 0xD4, 0x26, 0xFA, 0xCD, 0x11, 0xE3, 0x3F};
inline constexpr uint8_t kAesPostLo[16] = {0x6C, 0xD4, 0xA6, 0x1E, 0x52, 0xEA, 0x98, 0x20,
                                           0x0B, 0xB3, 0xC1, 0x79, 0x35, 0x8D, 0xFF, 0x47};
inline constexpr uint8_t kAesPostHi[16] = {0x00, 0xE0, 0x50, 0xB0, 0x9D, 0x7D, 0xCD, 0x2D,
                                           0xC0, 0x20, 0x90, 0x70, 0x5D, 0xBD, 0x0D, 0xED};

}  // namespace kx::symm::sm4

namespace kx::symm::x86 {

// sm4_x86.cpp: 16 blocks per ZMM register on GFNI and AVX-512, 8 per YMM
// register on GFNI and AVX2, 8 per YMM register on AES-NI and AVX2.
uint32_t sm4_tau_gfni(uint32_t x) noexcept;
uint32_t sm4_tau_aesni(uint32_t x) noexcept;
void sm4_gfni_avx512(const uint32_t rk[32], const uint8_t* in, uint8_t* out, size_t n) noexcept;
void sm4_gfni_avx2(const uint32_t rk[32], const uint8_t* in, uint8_t* out, size_t n) noexcept;
void sm4_aesni_avx2(const uint32_t rk[32], const uint8_t* in, uint8_t* out, size_t n) noexcept;

}  // namespace kx::symm::x86
