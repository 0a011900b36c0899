// Fixed-width arithmetic modulo a group order: Montgomery multiplication
// (CIOS) over the width of n, masked additions and subtractions, and the
// inversion by division steps with its result checked.
#include "asym/field/order.h"

#include "internal/secure.h"

namespace kx::ecc {
namespace {

using fp256::addc;
using fp256::subb;

// r = a - b over w limbs; returns the borrow (0 or 1).
uint64_t sub_limbs(uint64_t* r, const uint64_t* a, const uint64_t* b, size_t w) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < w; ++i) r[i] = subb(a[i], b[i], borrow);
    return borrow;
}

// mask all-ones: r = a, else r = b.
void select(uint64_t* r, uint64_t mask, const uint64_t* a, const uint64_t* b, size_t w) {
    for (size_t i = 0; i < w; ++i) r[i] = (a[i] & mask) | (b[i] & ~mask);
}

// t + hi·2^(64 w), below 2n, reduced below n.
void subtract_once(uint64_t* r, const uint64_t* t, uint64_t hi, const uint64_t* n, size_t w) {
    OrderLimbs d;
    const uint64_t borrow = sub_limbs(d.data(), t, n, w);
    select(r, 0 - (borrow & (hi ^ 1)), t, d.data(), w);
}

}  // namespace

OrderField::OrderField(const uint8_t* n, size_t len) {
    load(n, len, n_);
    limbs_ = kMaxInverseLimbs;
    while (limbs_ > 1 && n_[limbs_ - 1] == 0) --limbs_;  // public: the modulus
    bits_ = 64 * static_cast<unsigned>(limbs_) - static_cast<unsigned>(__builtin_clzll(n_[limbs_ - 1]));
    n0_ = fp256::neg_inv64(n_[0]);
    // R = 2^(64 w) mod n by doubling from 1, and R² mod n by another 64 w
    // doublings.
    OrderLimbs x{};
    x[0] = 1;
    for (size_t i = 0; i < 64 * limbs_; ++i) add(x, x, x);
    one_ = x;
    for (size_t i = 0; i < 64 * limbs_; ++i) add(x, x, x);
    r2_ = x;
}

uint64_t OrderField::load(const uint8_t* in, size_t len, OrderLimbs& x) const {
    x = {};
    uint64_t excess = 0;
    const size_t width = limbs_ == 0 ? kMaxInverseLimbs : limbs_;
    for (size_t i = 0; i < len; ++i) {
        const size_t bit = 8 * (len - 1 - i);  // of byte in[i]
        if (bit / 64 < width)
            x[bit / 64] |= static_cast<uint64_t>(in[i]) << (bit % 64);
        else
            excess |= in[i];
    }
    return ((excess | (0 - excess)) >> 63) - 1;
}

void OrderField::store(const OrderLimbs& x, uint8_t* out, size_t len) const {
    for (size_t i = 0; i < len; ++i) {
        const size_t bit = 8 * (len - 1 - i);
        out[i] = bit / 64 < limbs_ ? static_cast<uint8_t>(x[bit / 64] >> (bit % 64)) : 0;
    }
}

uint64_t OrderField::less(const OrderLimbs& a, const OrderLimbs& b) const {
    OrderLimbs d;
    return 0 - sub_limbs(d.data(), a.data(), b.data(), limbs_);
}

uint64_t OrderField::is_zero(const OrderLimbs& x) const {
    uint64_t acc = 0;
    for (size_t i = 0; i < limbs_; ++i) acc |= x[i];
    return ((acc | (0 - acc)) >> 63) - 1;
}

uint64_t OrderField::has_bits_from(const OrderLimbs& x, unsigned bit) const {
    uint64_t acc = 0;
    for (size_t i = 0; i < limbs_; ++i) {
        const unsigned lo = 64 * static_cast<unsigned>(i);
        // The part of limb i at or above `bit` (public positions).
        const uint64_t keep = bit <= lo ? ~uint64_t{0} : bit >= lo + 64 ? 0 : ~uint64_t{0} << (bit - lo);
        acc |= x[i] & keep;
    }
    return 0 - ((acc | (0 - acc)) >> 63);
}

void OrderField::from_mont(OrderLimbs& r, const OrderLimbs& x) const {
    OrderLimbs one{};
    one[0] = 1;
    mul(r, x, one);
}

void OrderField::reduce(const uint8_t* in, size_t len, OrderLimbs& r) const {
    // Horner on chunks of the width from the most significant end: r = r·R + c
    // in Montgomery form is mul(r, R²) + to_mont(c).
    const size_t chunk = 8 * limbs_;
    size_t first = len % chunk == 0 ? chunk : len % chunk;
    if (len == 0) first = 0;
    r = {};
    OrderLimbs c, t;
    for (size_t at = 0; at < len; at += first, first = chunk) {
        load(in + at, first, c);
        to_mont(c, c);
        mul(t, r, r2_);
        add(r, t, c);
    }
    wipe_object(c);
    wipe_object(t);
}

void OrderField::mul(OrderLimbs& r, const OrderLimbs& a, const OrderLimbs& b) const {
    const size_t w = limbs_;
    uint64_t t[kMaxInverseLimbs + 2] = {};
    for (size_t i = 0; i < w; ++i) {
        uint64_t c = 0;
        for (size_t j = 0; j < w; ++j) {
            const u128 s = static_cast<u128>(a[j]) * b[i] + t[j] + c;
            t[j] = static_cast<uint64_t>(s);
            c = static_cast<uint64_t>(s >> 64);
        }
        u128 s = static_cast<u128>(t[w]) + c;
        t[w] = static_cast<uint64_t>(s);
        t[w + 1] = static_cast<uint64_t>(s >> 64);
        const uint64_t m = t[0] * n0_;
        s = static_cast<u128>(m) * n_[0] + t[0];
        c = static_cast<uint64_t>(s >> 64);
        for (size_t j = 1; j < w; ++j) {
            s = static_cast<u128>(m) * n_[j] + t[j] + c;
            t[j - 1] = static_cast<uint64_t>(s);
            c = static_cast<uint64_t>(s >> 64);
        }
        s = static_cast<u128>(t[w]) + c;
        t[w - 1] = static_cast<uint64_t>(s);
        t[w] = t[w + 1] + static_cast<uint64_t>(s >> 64);
    }
    OrderLimbs out{};
    subtract_once(out.data(), t, t[w], n_.data(), w);
    wipe(t, sizeof t);
    r = out;
}

void OrderField::add(OrderLimbs& r, const OrderLimbs& a, const OrderLimbs& b) const {
    OrderLimbs s{};
    uint64_t carry = 0;
    for (size_t i = 0; i < limbs_; ++i) s[i] = addc(a[i], b[i], carry);
    subtract_once(r.data(), s.data(), carry, n_.data(), limbs_);
}

void OrderField::sub(OrderLimbs& r, const OrderLimbs& a, const OrderLimbs& b) const {
    OrderLimbs d{}, s{};
    const uint64_t borrow = sub_limbs(d.data(), a.data(), b.data(), limbs_);
    uint64_t carry = 0;
    for (size_t i = 0; i < limbs_; ++i) s[i] = addc(d[i], n_[i], carry);
    select(r.data(), 0 - borrow, s.data(), d.data(), limbs_);
}

uint64_t OrderField::inverse(OrderLimbs& r, const OrderLimbs& a) const {
    Wiped<OrderLimbs> x, y, check;
    from_mont(*x, a);
    safegcd_inverse(x->data(), n_.data(), limbs_, bits_, y->data());
    to_mont(*y, *y);
    mul(*check, a, *y);
    // check == 1 in Montgomery form
    uint64_t diff = 0;
    for (size_t i = 0; i < limbs_; ++i) diff |= (*check)[i] ^ one_[i];
    r = *y;
    return ((diff | (0 - diff)) >> 63) - 1;
}

}  // namespace kx::ecc
