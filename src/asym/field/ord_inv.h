// Constant-time inversion modulo the group order for the table curves whose
// order lies between 2^192 and 2^256 (the SM2 curve, P-224, P-256,
// secp224k1 and secp256k1): the width of its division steps and of the
// Montgomery field that checks the result.
#pragma once

#include <openssl/bn.h>

#include <cstdint>

namespace kx::ecc {

// r := a^-1 mod n for the order n of the table curve `curveId`, a secret in
// [1, n - 1], in time independent of a. Returns false, leaving r alone, for a
// curve without such a field (the caller takes the generic path). Fails with
// KX_ERR_INVALID_DATA when a * r mod n is not 1 (a not in range, or a fault).
bool order_inverse(uint32_t curveId, BIGNUM* r, const BIGNUM* a);

}  // namespace kx::ecc
