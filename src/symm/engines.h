// The software cipher engines behind the symmetric identifiers.
//
// Each entry point expands the key on its own stack, runs ECB or CBC over
// len bytes (a whole number of blocks; any length for RC4) and wipes the
// schedule before returning. out may equal in. A null iv is an all-zero IV.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::symm {

// DES (keyLen 8) or EDE triple DES (16: K3 = K1; 24: K1, K2, K3). Parity
// bits are ignored.
void des_crypt(const uint8_t* key, size_t keyLen, bool cbc, bool encrypt, const uint8_t* iv,
               const uint8_t* in, uint8_t* out, size_t len) noexcept;

// AES with a 16-, 24- or 32-byte key. Auto and Ni use AES-NI when
// kx::cpu::has(kAesNi), else the portable code.
enum class AesImpl { Auto, Portable, Ni };
void aes_crypt(AesImpl impl, const uint8_t* key, size_t keyLen, bool cbc, bool encrypt, const uint8_t* iv,
               const uint8_t* in, uint8_t* out, size_t len) noexcept;

// SM4 (GB/T 32907) with a 16-byte key.
void sm4_crypt(const uint8_t* key, bool cbc, bool encrypt, const uint8_t* iv, const uint8_t* in, uint8_t* out,
               size_t len) noexcept;
// The 32 round keys of a 16-byte key (for known-answer checks).
void sm4_round_keys(const uint8_t* key, uint32_t rk[32]) noexcept;

// RC2 (RFC 2268): keyLen 1..128 bytes, effectiveBits 1..1024.
void rc2_crypt(const uint8_t* key, size_t keyLen, unsigned effectiveBits, bool cbc, bool encrypt,
               const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t len) noexcept;

// RC4 from a fresh key schedule: out = in XOR keystream(key), any length.
void rc4_crypt(const uint8_t* key, size_t keyLen, const uint8_t* in, uint8_t* out, size_t len) noexcept;

}  // namespace kx::symm
