// Base64 implementations behind KxBase64Encode / KxBase64Decode.
//
// A vector implementation handles a prefix of whole chunks (it says how
// many input bytes it took) and the scalar code the rest, so the final
// group and its padding are always the scalar code's. Decoding is
// unvalidated in every implementation: a character outside the alphabet
// reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "internal/cpu.h"

namespace kx::base64 {

struct Entry {
    // Encodes whole 3-byte groups from the start of in (n bytes), leaving
    // at least one byte; returns the bytes taken (4/3 as many characters
    // written).
    size_t (*encode)(const uint8_t* in, size_t n, char* out) noexcept;
    // Decodes whole 4-character groups from the start of in (n characters,
    // all before the final group); returns the characters taken (3/4 as
    // many bytes written, nothing beyond them).
    size_t (*decode)(const char* in, size_t n, uint8_t* out) noexcept;
};

// Best first, the portable one (which takes nothing) last.
std::span<const cpu::Impl<Entry>> impls() noexcept;

// The whole of KxBase64Encode / KxBase64Decode on one implementation.
uint32_t encode(const Entry& e, const uint8_t* data, int32_t length, char* out, uint32_t capacity) noexcept;
uint32_t decode(const Entry& e, const char* text, int32_t length, uint8_t* out) noexcept;

namespace x86 {
// base64_x86.cpp: 48 bytes to 64 characters per step with AVX-512VBMI's
// byte permutes and multishift; 24 to 32 with AVX2 shuffles.
size_t encode_vbmi(const uint8_t* in, size_t n, char* out) noexcept;
size_t decode_vbmi(const char* in, size_t n, uint8_t* out) noexcept;
size_t encode_avx2(const uint8_t* in, size_t n, char* out) noexcept;
size_t decode_avx2(const char* in, size_t n, uint8_t* out) noexcept;
}  // namespace x86

}  // namespace kx::base64
