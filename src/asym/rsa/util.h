// Small rules shared by the RSA sources.
#pragma once

#include <cstdint>

namespace kx::rsa {

// Modulus lengths the RSA functions accept: 1024, 2048 and 4096 bits.
inline bool valid_len(uint32_t len) { return len == 128 || len == 256 || len == 512; }

// A public exponent of eLen (1 to 4) big-endian bytes as a number.
inline uint32_t exponent_value(const uint8_t* e, uint32_t eLen) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < eLen; ++i) v = v << 8 | e[i];
    return v;
}

}  // namespace kx::rsa
