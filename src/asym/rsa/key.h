// RSA key generation behind KxRsaGen and KxAsymGenKeyPair.
#pragma once

#include <cstdint>

namespace kx::rsa {

// A new key of `bits` (1024, 2048 or 4096) bits with e = 65537: n and d at
// bits / 8 bytes, p, q, dP, dQ, qInv at bits / 16, e as four bytes.
void generate(uint32_t bits, uint8_t* n, uint8_t* e, uint8_t* d, uint8_t* p, uint8_t* q, uint8_t* dP,
              uint8_t* dQ, uint8_t* qInv);

}  // namespace kx::rsa
