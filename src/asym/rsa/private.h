// The private RSA operation in constant time: fixed-width Montgomery
// exponentiation with a fixed window and tables read in full, the two CRT
// halves computed side by side, the input reduced and the halves recombined
// (Garner) with masks, and the input blinded with a fresh random factor for
// each call. The time depends on the length alone: not on the primes, the
// exponents, the input or the blinding factor.
//
// Blinding multiplies the input by r^e and the result by r^-1, half by half:
// an odd r of 64 bits (62 of them random) per prime, so 124 random bits for
// the factor modulo n, whose inverse modulo the prime follows from an
// inversion modulo r of fixed length. It needs the public exponent, and is
// right only for a key whose exponent and CRT exponents agree
// (e dP = 1 mod p - 1): that is checked in constant time for each half, and
// a half that fails it (or whose prime does not fill its width) is computed
// unblinded, giving the same result as always. The outcome of the check
// shows in nothing but the result.
//
// The result is not verified with e against faults (OpenSSL does): acting
// on the outcome, by an error or a second computation, branches on a value
// made from the secrets.
//
// The arithmetic behind it is chosen at run time: AVX-512 IFMA, mulx/adcx/
// adox rows, or the portable rows; tests run each one the processor has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::rsa {

enum class PrivateArith { kPortable, kAdx, kIfma };

// Whether `a` may run here (processor and KX_CPU_PORTABLE).
bool available(PrivateArith a);
// The fastest one that may.
PrivateArith best_private_arith();

// out = in^d mod n by the CRT: len (128, 256, 384 or 512) bytes of in and
// out, len / 2 of p, q, dP, dQ, qInv. e is the public exponent, 0 when the
// caller does not know it (65537 is tried). blind: the two halves' random
// words, or null to draw them. A zero prime is KX_ERR_INVALID_PARAMETER, an
// even one KX_ERR_INVALID_DATA (p is looked at first), decided without a
// branch; out is written only on success. in and out may be the same.
uint32_t crt_power(PrivateArith a, uint32_t len, const uint8_t* p, const uint8_t* q, const uint8_t* dP,
                   const uint8_t* dQ, const uint8_t* qInv, uint32_t e, const uint64_t* blind,
                   const uint8_t* in, uint8_t* out);

// out = in^d mod n, all len bytes (as crt_power), n public: zero is
// KX_ERR_INVALID_PARAMETER, even KX_ERR_INVALID_DATA. Not blinded: without
// the exponent e nothing can be checked.
uint32_t plain_power(PrivateArith a, uint32_t len, const uint8_t* n, const uint8_t* d, const uint8_t* in,
                     uint8_t* out);

}  // namespace kx::rsa
