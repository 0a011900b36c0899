// The SM9 fields: Fq and Fn (the prime field and the scalar field of the
// 256-bit Barreto–Naehrig curve) and the extension tower
//     Fq2  = Fq[u]  / (u² + 2)
//     Fq4  = Fq2[v] / (v² − u)
//     Fq12 = Fq4[w] / (w³ − v)
// with the Frobenius maps. All arithmetic is constant time.
#pragma once

#include <cstdint>

#include "asym/field/fp256.h"

namespace kx::sm9 {

// The curve's prime q = 36t⁴ + 36t³ + 24t² + 6t + 1 and group order
// N = 36t⁴ + 36t³ + 18t² + 6t + 1 for the BN parameter t.
struct PrimeQ {
    static constexpr Limbs256 p =
        fp256::from_hex("B640000002A3A6F1D603AB4FF58EC74521F2934B1A7AEEDBE56F9B27E351457D");
};
struct OrderN {
    static constexpr Limbs256 p =
        fp256::from_hex("B640000002A3A6F1D603AB4FF58EC74449F2934B18EA8BEEE56EE19CD69ECF25");
};
constexpr uint64_t kT = 0x600000000058F98AULL;

using Fq = Fp256<PrimeQ>;
using Fn = Fp256<OrderN>;

// ------------------------------------------------------------------ Fq2
// a0 + a1·u
struct Fq2 {
    Fq a0, a1;
    static constexpr Fq2 zero() { return {}; }
    static constexpr Fq2 one() { return {Fq::one(), Fq::zero()}; }
    constexpr uint64_t zero_mask() const { return a0.zero_mask() & a1.zero_mask(); }
    constexpr bool is_zero() const { return zero_mask() != 0; }
    friend constexpr bool operator==(const Fq2& x, const Fq2& y) { return (x - y).is_zero(); }
    friend constexpr Fq2 operator+(const Fq2& x, const Fq2& y) { return {x.a0 + y.a0, x.a1 + y.a1}; }
    friend constexpr Fq2 operator-(const Fq2& x, const Fq2& y) { return {x.a0 - y.a0, x.a1 - y.a1}; }
    friend constexpr Fq2 operator-(const Fq2& x) { return {-x.a0, -x.a1}; }
    friend constexpr Fq2 operator*(const Fq2& x, const Fq& k) { return {x.a0 * k, x.a1 * k}; }
    // Karatsuba: three multiplications.
    friend constexpr Fq2 operator*(const Fq2& x, const Fq2& y) {
        Fq v0 = x.a0 * y.a0, v1 = x.a1 * y.a1;
        return {v0 - v1.dbl(), (x.a0 + x.a1) * (y.a0 + y.a1) - v0 - v1};
    }
    constexpr Fq2 dbl() const { return {a0.dbl(), a1.dbl()}; }
    // (a0 + a1)(a0 − 2a1) + a0a1 = a0² − 2a1²; two multiplications.
    constexpr Fq2 sqr() const {
        Fq m = a0 * a1;
        return {(a0 + a1) * (a0 - a1.dbl()) + m, m.dbl()};
    }
    // x·u = −2a1 + a0·u
    constexpr Fq2 mul_u() const { return {-a1.dbl(), a0}; }
    // The q-power Frobenius: u^q = −u.
    constexpr Fq2 conj() const { return {a0, -a1}; }
    constexpr Fq2 inv() const {
        Fq n = (a0.sqr() + a1.sqr().dbl()).inv();
        return {a0 * n, -(a1 * n)};
    }
    static constexpr Fq2 select(uint64_t mask, const Fq2& x, const Fq2& y) {
        return {Fq::select(mask, x.a0, y.a0), Fq::select(mask, x.a1, y.a1)};
    }
};

// ------------------------------------------------------------------ Fq4
// a0 + a1·v
struct Fq4 {
    Fq2 a0, a1;
    static constexpr Fq4 zero() { return {}; }
    static constexpr Fq4 one() { return {Fq2::one(), Fq2::zero()}; }
    constexpr uint64_t zero_mask() const { return a0.zero_mask() & a1.zero_mask(); }
    friend constexpr Fq4 operator+(const Fq4& x, const Fq4& y) { return {x.a0 + y.a0, x.a1 + y.a1}; }
    friend constexpr Fq4 operator-(const Fq4& x, const Fq4& y) { return {x.a0 - y.a0, x.a1 - y.a1}; }
    friend constexpr Fq4 operator-(const Fq4& x) { return {-x.a0, -x.a1}; }
    friend constexpr Fq4 operator*(const Fq4& x, const Fq2& k) { return {x.a0 * k, x.a1 * k}; }
    friend constexpr Fq4 operator*(const Fq4& x, const Fq4& y) {
        Fq2 v0 = x.a0 * y.a0, v1 = x.a1 * y.a1;
        return {v0 + v1.mul_u(), (x.a0 + x.a1) * (y.a0 + y.a1) - v0 - v1};
    }
    constexpr Fq4 dbl() const { return {a0.dbl(), a1.dbl()}; }
    constexpr Fq4 sqr() const {
        Fq2 s0 = a0.sqr(), s1 = a1.sqr();
        return {s0 + s1.mul_u(), (a0 + a1).sqr() - s0 - s1};
    }
    // x·v = a1·u + a0·v
    constexpr Fq4 mul_v() const { return {a1.mul_u(), a0}; }
    // Conjugate over Fq2 (v ↦ −v).
    constexpr Fq4 conj() const { return {a0, -a1}; }
    constexpr Fq4 inv() const {
        Fq2 n = (a0.sqr() - a1.sqr().mul_u()).inv();
        return {a0 * n, -(a1 * n)};
    }
    static constexpr Fq4 select(uint64_t mask, const Fq4& x, const Fq4& y) {
        return {Fq2::select(mask, x.a0, y.a0), Fq2::select(mask, x.a1, y.a1)};
    }
};

// ------------------------------------------------------------------ Fq12
// c0 + c1·w + c2·w²
struct Fq12 {
    Fq4 c0, c1, c2;

    static constexpr size_t kBytes = 384;
    static constexpr Fq12 one() { return {Fq4::one(), Fq4::zero(), Fq4::zero()}; }
    bool is_zero() const { return (c0.zero_mask() & c1.zero_mask() & c2.zero_mask()) != 0; }
    bool is_one() const;
    friend bool operator==(const Fq12& x, const Fq12& y);

    friend Fq12 operator*(const Fq12& x, const Fq12& y);
    Fq12& operator*=(const Fq12& y) { return *this = *this * y; }
    Fq12 sqr() const;
    Fq12 inv() const;
    // The q^6-power Frobenius: the inverse of an element of norm one (every
    // value after the first step of the final exponentiation).
    Fq12 conj() const { return {c0.conj(), -c1.conj(), c2.conj()}; }
    // x^(q^k) for k = 1, 2, 3.
    Fq12 frobenius(int k) const;
    // Squaring of an element of the cyclotomic subgroup (x^(q^4 − q^2 + 1) has
    // order dividing N); about half the cost of `sqr`.
    Fq12 cyclotomic_sqr() const;
    // x^e in the cyclotomic subgroup, in constant time for a secret e.
    Fq12 cyclotomic_pow(const Limbs256& e) const;

    static Fq12 select(uint64_t mask, const Fq12& x, const Fq12& y) {
        return {Fq4::select(mask, x.c0, y.c0), Fq4::select(mask, x.c1, y.c1), Fq4::select(mask, x.c2, y.c2)};
    }

    // The 384-byte form: the twelve Fq coefficients from the highest down
    // (c2, c1, c0; in each the v part before the constant; in each Fq2 the
    // u coefficient before the constant), 32 bytes big-endian each.
    void to_bytes(uint8_t out[kBytes]) const;
    // Reads that form; false when a coefficient is not below q.
    static bool from_bytes(const uint8_t in[kBytes], Fq12& out);
};

// The sparse values of the Miller loop: (a0 + a1·v) + c·w².
struct Line {
    Fq2 a0, a1, c;
};
// f·l with 13 Fq2 multiplications instead of 18.
Fq12 mul_by_line(const Fq12& f, const Line& l);

// Frobenius constants: γ = u^((q−1)/6) = w^(q−1) lies in Fq, and
// w^(j(q^k − 1)) = γ_k^j with γ_1 = γ, γ_2 = γ^(q+1) = γ², γ_3 = γ^(q²+q+1) = γ³.
// kFrob[k−1][j] = γ_k^j for j = 0..5.
constexpr Fq kGamma = Fq::from_hex("3F23EA58E5720BDB843C6CFA9C08674947C5C86E0DDD04EDA91D8354377B698B");
struct FrobTable {
    Fq v[3][6];
};
constexpr FrobTable make_frob_table() {
    FrobTable t{};
    Fq g = kGamma;
    for (int k = 0; k < 3; ++k) {
        Fq gk = k == 0 ? g : k == 1 ? g * g : g * g * g;
        t.v[k][0] = Fq::one();
        for (int j = 1; j < 6; ++j) t.v[k][j] = t.v[k][j - 1] * gk;
    }
    return t;
}
inline constexpr FrobTable kFrob = make_frob_table();

}  // namespace kx::sm9
