// Arithmetic modulo the order n of a curve group in fixed width: the
// scalars of the signing equations (private keys, nonces, r and s) for any
// curve, table or explicit.
//
// Values are little-endian limbs at the width of n (the limbs above it stay
// zero), reduced below n, in Montgomery form unless a function says
// otherwise. Every operation runs in time that depends on the width of n
// only: carries and corrections are masks, never branches, so secret values
// may pass through all of it. Functions that answer a question return a
// mask (all-ones for yes), never a bool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "asym/field/ord_inv.h"

namespace kx::ecc {

using OrderLimbs = std::array<uint64_t, kMaxInverseLimbs>;

class OrderField {
public:
    OrderField() = default;
    // n as len big-endian bytes: odd and above 1, of at most
    // 64 * kMaxInverseLimbs bits (the caller has checked).
    OrderField(const uint8_t* n, size_t len);

    size_t limbs() const { return limbs_; }
    unsigned bits() const { return bits_; }
    const OrderLimbs& n() const { return n_; }

    // The integer of len big-endian bytes, unreduced; all-ones when it fits
    // the width (else x holds its low limbs).
    uint64_t load(const uint8_t* in, size_t len, OrderLimbs& x) const;
    // Writes the low len bytes of the integer x, big-endian.
    void store(const OrderLimbs& x, uint8_t* out, size_t len) const;

    // All-ones when a < b (integers of the width); when x < n; when x is
    // zero.
    uint64_t less(const OrderLimbs& a, const OrderLimbs& b) const;
    uint64_t below_n(const OrderLimbs& x) const { return less(x, n_); }
    uint64_t is_zero(const OrderLimbs& x) const;
    // All-ones when the integer x has a bit at position `bit` or above.
    uint64_t has_bits_from(const OrderLimbs& x, unsigned bit) const;

    // Montgomery form of an integer of the width (any value), and back.
    void to_mont(OrderLimbs& r, const OrderLimbs& x) const { mul(r, x, r2_); }
    void from_mont(OrderLimbs& r, const OrderLimbs& x) const;
    // Montgomery form of len big-endian bytes of any length, reduced modulo n.
    void reduce(const uint8_t* in, size_t len, OrderLimbs& r) const;

    // a·b·2^(-64 limbs), for a of the width and b below n; a + b and a - b
    // for a and b below n.
    void mul(OrderLimbs& r, const OrderLimbs& a, const OrderLimbs& b) const;
    void add(OrderLimbs& r, const OrderLimbs& a, const OrderLimbs& b) const;
    void sub(OrderLimbs& r, const OrderLimbs& a, const OrderLimbs& b) const;

    // r := a^-1 (Montgomery forms); all-ones when a·r = 1, which fails only
    // for a = 0 or an a sharing a factor with n (an order that is not prime).
    uint64_t inverse(OrderLimbs& r, const OrderLimbs& a) const;

private:
    size_t limbs_ = 0;
    unsigned bits_ = 0;
    uint64_t n0_ = 0;  // -n^-1 mod 2^64
    OrderLimbs n_{};
    OrderLimbs r2_{};   // 2^(128 limbs) mod n
    OrderLimbs one_{};  // 2^(64 limbs) mod n, the Montgomery form of 1
};

}  // namespace kx::ecc
