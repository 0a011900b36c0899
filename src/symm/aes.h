// AES key schedule shared by the portable engine and the AES-NI path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::symm::aes {

// Round keys as big-endian column words: ek for the cipher, dk for the
// equivalent inverse cipher (reversed, InvMixColumns on the inner rounds).
struct Key {
    uint32_t ek[60];
    uint32_t dk[60];
    int rounds;  // 10, 12 or 14
};

// keyLen is 16, 24 or 32; dk is filled only when `decrypt` is set.
void expand_key(const uint8_t* key, size_t keyLen, bool decrypt, Key& k) noexcept;

// AES-NI block modes over a schedule (only call when kx::cpu::has(kAesNi)).
void ni_ecb(const Key& k, bool encrypt, const uint8_t* in, uint8_t* out, size_t len) noexcept;
void ni_cbc_encrypt(const Key& k, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t len) noexcept;
void ni_cbc_decrypt(const Key& k, const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t len) noexcept;

}  // namespace kx::symm::aes
