// Constant-time inversion modulo an odd number (the order of a curve group,
// or a field prime) by the division steps of Bernstein and Yang: a fixed
// number of steps for the bit length, masks instead of branches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asym/field/fp256.h"

namespace kx::ecc {

// The widest modulus served, in 64-bit limbs: the orders explicit curve
// parameters allow (up to 513 hexadecimal digits) fit.
constexpr size_t kMaxInverseLimbs = 33;

// out := a^-1 mod n for an odd n > 1 of `bits` bits held in `limbs` limbs
// (little-endian, limbs <= kMaxInverseLimbs) and a < n, in time that depends
// only on bits. a = 0 gives 0; an a sharing a factor with n gives a value
// that is not an inverse, so callers that cannot rule that out check the
// product.
void safegcd_inverse(const uint64_t* a, const uint64_t* n, size_t limbs, unsigned bits, uint64_t* out);

// x^-1 in a field of fp256.h (0 for 0), in constant time.
template <class F>
F invert(const F& x) {
    const Limbs256 a = x.to_int();
    Limbs256 r{};
    safegcd_inverse(a.data(), F::P.data(), 4, 256, r.data());
    return F::from_int(r);
}

}  // namespace kx::ecc
