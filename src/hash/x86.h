// The x86 implementations of the digest engines, each compiled for its
// instruction set with a function target attribute. Only the
// implementation lists (engines.h) name them; run one only where
// kx::cpu::usable(its needs).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::hash::x86 {

// SHA extensions (sha_x86.cpp).
void sha1_shani(uint32_t h[5], const uint8_t* p, size_t n) noexcept;
void sha256_shani(uint32_t h[8], const uint8_t* p, size_t n) noexcept;

// SHA-512 (sha512_x86.cpp): the schedule of four (AVX-512) or two (AVX2)
// blocks in vector registers beside scalar BMI rounds, and the rolling
// schedule on BMI alone.
void sha512_avx512(uint64_t h[8], const uint8_t* p, size_t n) noexcept;
void sha512_avx2(uint64_t h[8], const uint8_t* p, size_t n) noexcept;
void sha512_bmi2(uint64_t h[8], const uint8_t* p, size_t n) noexcept;

// Keccak-f[1600] (keccak_x86.cpp): on AVX-512VL, every lane in a vector
// register; on BMI, the portable rounds with andn.
void keccak_avx512(uint64_t lanes[25]) noexcept;
void keccak_bmi(uint64_t lanes[25]) noexcept;

}  // namespace kx::hash::x86
