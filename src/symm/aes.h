// AES implementations: the portable engine (aes.cpp) and AES-NI
// (aes_ni.cpp), each with its own key schedule.
//
// The portable engine looks up T-tables and the S-box at key- and
// data-dependent indices, in the key schedule too: its timing depends on
// the cache and it is NOT constant time. The AES-NI path expands the key
// with AESKEYGENASSIST and AESIMC and runs the rounds in the instructions:
// constant time. aes_crypt takes AES-NI where the CPU has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "internal/cpu.h"

namespace kx::symm::aes {

// ECB or CBC over len bytes (whole blocks) with a 16-, 24- or 32-byte key;
// out may equal in, a null iv is zero.
using Crypt = void (*)(const uint8_t* key, size_t keyLen, bool cbc, bool encrypt, const uint8_t* iv,
                       const uint8_t* in, uint8_t* out, size_t len) noexcept;

// Best first, the portable one last (internal/cpu.h).
std::span<const cpu::Impl<Crypt>> impls() noexcept;

void ni_crypt(const uint8_t* key, size_t keyLen, bool cbc, bool encrypt, const uint8_t* iv, const uint8_t* in,
              uint8_t* out, size_t len) noexcept;

}  // namespace kx::symm::aes
