// A fixed-width 256-bit prime field in Montgomery form, generic over its
// modulus.
//
//     struct MyPrime { static constexpr kx::Limbs256 p = kx::fp256::from_hex("..."); };
//     using F = kx::Fp256<MyPrime>;
//
// Elements are four 64-bit limbs holding x·2^256 mod p, always fully reduced
// (below p). Every operation runs in time independent of the values: carries
// and the final corrections are masks, never branches, so secret values may
// pass through all of it. Only `pow` with a secret exponent would leak (its
// exponent bits steer the multiplications); it is meant for public exponents
// such as p − 2.
//
// The modulus must be odd and at least 2^192 (any 256-bit prime of the
// standard curves). The arithmetic is constexpr, so constants can be built at
// compile time with `from_hex`.
//
// A modulus of a special form may bring its own multiplication and squaring
// (static `mul_portable`, `sqr_portable`, `mul_adx`, `sqr_adx` on the
// Modulus type, with the contract of `mont_mul_generic`); the others use
// the generic rows. The second template argument picks the implementation:
// `Impl::Auto` asks the CPU probe on every multiplication (what SM9 uses),
// `Portable` and `Adx` fix it, so that code templated on it can choose once
// per operation and tests can run each one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "internal/cpu.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace kx {

using Limbs256 = std::array<uint64_t, 4>;  // little-endian: limb 0 is the lowest
using u128 = unsigned __int128;

namespace fp256 {

// The small steps are forced inline: as calls they would cost more than
// they do.
#define KX_FP256_INLINE [[gnu::always_inline]] inline

// Which multiplication a field type runs (see above).
enum class Impl { Auto, Portable, Adx };

// One limb of an add or subtract chain: returns a + b + carry (a − b −
// borrow) and updates the carry (borrow). The x86-64 build uses the carry
// flag directly; constant evaluation and other targets use 128-bit sums.
KX_FP256_INLINE constexpr uint64_t addc(uint64_t a, uint64_t b, uint64_t& carry) {
#if defined(__x86_64__)
    if (!std::is_constant_evaluated()) {
        unsigned long long r;
        carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &r);
        return r;
    }
#endif
    u128 s = static_cast<u128>(a) + b + carry;
    carry = static_cast<uint64_t>(s >> 64);
    return static_cast<uint64_t>(s);
}
KX_FP256_INLINE constexpr uint64_t subb(uint64_t a, uint64_t b, uint64_t& borrow) {
#if defined(__x86_64__)
    if (!std::is_constant_evaluated()) {
        unsigned long long r;
        borrow = _subborrow_u64(static_cast<unsigned char>(borrow), a, b, &r);
        return r;
    }
#endif
    u128 d = static_cast<u128>(a) - b - borrow;
    borrow = static_cast<uint64_t>(d >> 64) & 1;
    return static_cast<uint64_t>(d);
}

// r = a + b; returns the carry out (0 or 1).
KX_FP256_INLINE constexpr uint64_t add(Limbs256& r, const Limbs256& a, const Limbs256& b) {
    uint64_t c = 0;
    for (int i = 0; i < 4; ++i) r[i] = addc(a[i], b[i], c);
    return c;
}

// r = a − b; returns the borrow out (0 or 1).
KX_FP256_INLINE constexpr uint64_t sub(Limbs256& r, const Limbs256& a, const Limbs256& b) {
    uint64_t c = 0;
    for (int i = 0; i < 4; ++i) r[i] = subb(a[i], b[i], c);
    return c;
}

// All-ones when a < b, else zero; constant time.
KX_FP256_INLINE constexpr uint64_t lt_mask(const Limbs256& a, const Limbs256& b) {
    Limbs256 d{};
    return 0 - sub(d, a, b);
}

// Big-endian hex text of at most 64 digits (no prefix) to limbs.
constexpr Limbs256 from_hex(std::string_view hex) {
    Limbs256 r{};
    int bit = 0;
    for (size_t i = hex.size(); i-- > 0;) {
        char c = hex[i];
        uint64_t d = c >= '0' && c <= '9'   ? static_cast<uint64_t>(c - '0')
                     : c >= 'a' && c <= 'f' ? static_cast<uint64_t>(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? static_cast<uint64_t>(c - 'A' + 10)
                                            : throw "bad hex digit";
        if (bit >= 256) throw "hex value wider than 256 bits";
        r[bit / 64] |= d << (bit % 64);
        bit += 4;
    }
    return r;
}

// 32 big-endian bytes to limbs, and back.
constexpr Limbs256 load_be(const uint8_t* in) {
    Limbs256 r{};
    for (int i = 0; i < 32; ++i) r[3 - i / 8] = (r[3 - i / 8] << 8) | in[i];
    return r;
}
constexpr void store_be(uint8_t* out, const Limbs256& x) {
    for (int i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(x[3 - i / 8] >> (56 - 8 * (i % 8)));
}

constexpr bool is_zero(const Limbs256& x) { return (x[0] | x[1] | x[2] | x[3]) == 0; }

// −p⁻¹ mod 2^64 for odd p (Newton iteration: each step doubles the bits).
constexpr uint64_t neg_inv64(uint64_t p0) {
    uint64_t x = p0;  // correct to 3 bits for odd p0
    for (int i = 0; i < 5; ++i) x *= 2 - p0 * x;
    return 0 - x;
}

// mask all-ones: a, zero: b.
KX_FP256_INLINE constexpr Limbs256 select(uint64_t mask, const Limbs256& a, const Limbs256& b) {
    return {(a[0] & mask) | (b[0] & ~mask), (a[1] & mask) | (b[1] & ~mask), (a[2] & mask) | (b[2] & ~mask),
            (a[3] & mask) | (b[3] & ~mask)};
}

// t + hi·2^256 (below 2p, hi 0 or 1) reduced below p: t − p unless that
// borrows past the fifth limb.
KX_FP256_INLINE constexpr Limbs256 subtract_once(const Limbs256& t, uint64_t hi, const Limbs256& p) {
#if defined(__x86_64__)
    if (!std::is_constant_evaluated()) {
        // The borrow of hi - borrow picks t back with cmov (no branch).
        uint64_t d0 = t[0], d1 = t[1], d2 = t[2], d3 = t[3], h = hi;
        __asm__(
            "subq %[p0], %[d0]\n\t sbbq %[p1], %[d1]\n\t sbbq %[p2], %[d2]\n\t sbbq %[p3], %[d3]\n\t"
            "sbbq $0, %[h]\n\t"
            "cmovcq %[t0], %[d0]\n\t cmovcq %[t1], %[d1]\n\t cmovcq %[t2], %[d2]\n\t cmovcq %[t3], %[d3]"
            : [d0] "+&r"(d0), [d1] "+&r"(d1), [d2] "+&r"(d2), [d3] "+&r"(d3), [h] "+&r"(h)
            : [t0] "r"(t[0]), [t1] "r"(t[1]), [t2] "r"(t[2]), [t3] "r"(t[3]), [p0] "rm"(p[0]),
              [p1] "rm"(p[1]), [p2] "rm"(p[2]), [p3] "rm"(p[3])
            : "cc");
        return {d0, d1, d2, d3};
    }
#endif
    Limbs256 d{};
    uint64_t borrow = sub(d, t, p);
    return select(0 - (borrow & (hi ^ 1)), t, d);
}

// a·b·2^−256 mod p for a < 2^256, b < p < 2^256 (CIOS: one reduction step per
// limb of b). The running value t stays below 2p; one masked
// subtraction brings it below p.
constexpr Limbs256 mont_mul_generic(const Limbs256& a, const Limbs256& b, const Limbs256& P, uint64_t N0) {
    uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    for (int i = 0; i < 4; ++i) {
        // t += a·b[i]: low halves in one carry chain, high halves in another
        u128 p0 = static_cast<u128>(a[0]) * b[i], p1 = static_cast<u128>(a[1]) * b[i];
        u128 p2 = static_cast<u128>(a[2]) * b[i], p3 = static_cast<u128>(a[3]) * b[i];
        uint64_t c = 0;
        t0 = addc(t0, static_cast<uint64_t>(p0), c);
        t1 = addc(t1, static_cast<uint64_t>(p1), c);
        t2 = addc(t2, static_cast<uint64_t>(p2), c);
        t3 = addc(t3, static_cast<uint64_t>(p3), c);
        t4 = addc(t4, 0, c);
        uint64_t t5 = c;
        c = 0;
        t1 = addc(t1, static_cast<uint64_t>(p0 >> 64), c);
        t2 = addc(t2, static_cast<uint64_t>(p1 >> 64), c);
        t3 = addc(t3, static_cast<uint64_t>(p2 >> 64), c);
        t4 = addc(t4, static_cast<uint64_t>(p3 >> 64), c);
        t5 += c;

        // t += m·p with m chosen so that the lowest limb vanishes; t >>= 64
        uint64_t m = t0 * N0;
        u128 q0 = static_cast<u128>(m) * P[0], q1 = static_cast<u128>(m) * P[1];
        u128 q2 = static_cast<u128>(m) * P[2], q3 = static_cast<u128>(m) * P[3];
        c = 0;
        addc(t0, static_cast<uint64_t>(q0), c);
        t1 = addc(t1, static_cast<uint64_t>(q1), c);
        t2 = addc(t2, static_cast<uint64_t>(q2), c);
        t3 = addc(t3, static_cast<uint64_t>(q3), c);
        t4 = addc(t4, 0, c);
        t5 += c;
        c = 0;
        t0 = addc(t1, static_cast<uint64_t>(q0 >> 64), c);
        t1 = addc(t2, static_cast<uint64_t>(q1 >> 64), c);
        t2 = addc(t3, static_cast<uint64_t>(q2 >> 64), c);
        t3 = addc(t4, static_cast<uint64_t>(q3 >> 64), c);
        t4 = t5 + c;
    }
    return subtract_once({t0, t1, t2, t3}, t4, P);
}

#if defined(__x86_64__)
// Whether mulx, adcx and adox (BMI2 and ADX) may be used; the
// multiplication picks its instruction sequence from it.
inline bool has_adx() noexcept { return cpu::has(cpu::kAdx); }

// One row of the Montgomery multiplication with two carry chains (adcx for
// the low halves, adox for the high halves): t += a·b[i], then t += m·p for
// m = t0·n0, which clears t0. Operand names are those of mont_mul_adx.
// clang-format off
#define KX_FP256_MULADD(SRC0, SRC1, SRC2, SRC3, T0, T1, T2, T3, T4, T5)                               \
    "xorl %k[z], %k[z]\n\t"                                                                          \
    "mulxq " SRC0 ", %[lo], %[hi]\n\t adcxq %[lo], %[" T0 "]\n\t adoxq %[hi], %[" T1 "]\n\t"         \
    "mulxq " SRC1 ", %[lo], %[hi]\n\t adcxq %[lo], %[" T1 "]\n\t adoxq %[hi], %[" T2 "]\n\t"         \
    "mulxq " SRC2 ", %[lo], %[hi]\n\t adcxq %[lo], %[" T2 "]\n\t adoxq %[hi], %[" T3 "]\n\t"         \
    "mulxq " SRC3 ", %[lo], %[hi]\n\t adcxq %[lo], %[" T3 "]\n\t adoxq %[hi], %[" T4 "]\n\t"         \
    "adcxq %[z], %[" T4 "]\n\t adoxq %[z], %[" T5 "]\n\t adcxq %[z], %[" T5 "]\n\t"
#define KX_FP256_ROW(B, T0, T1, T2, T3, T4, T5)                                                        \
    "movq " B ", %%rdx\n\t"                                                                          \
    KX_FP256_MULADD("%[a0]", "%[a1]", "%[a2]", "%[a3]", T0, T1, T2, T3, T4, T5)                        \
    "movq %[" T0 "], %%rdx\n\t imulq %[n0], %%rdx\n\t"                                                \
    KX_FP256_MULADD("%[p0]", "%[p1]", "%[p2]", "%[p3]", T0, T1, T2, T3, T4, T5)

// a·b·2^−256 mod p (the contract of mont_mul_generic). The six
// accumulator registers rotate: after a row its lowest limb is zero and
// becomes the next row's top limb.
inline Limbs256 mont_mul_adx(const Limbs256& a, const Limbs256& b, const Limbs256& p, const uint64_t& n0) {
    uint64_t r0, r1, r2, r3, r4, r5, lo, hi, z;
    __asm__("xorl %k[r0], %k[r0]\n\t xorl %k[r1], %k[r1]\n\t xorl %k[r2], %k[r2]\n\t"
            "xorl %k[r3], %k[r3]\n\t xorl %k[r4], %k[r4]\n\t xorl %k[r5], %k[r5]\n\t"
            KX_FP256_ROW("%[b0]", "r0", "r1", "r2", "r3", "r4", "r5")
            KX_FP256_ROW("%[b1]", "r1", "r2", "r3", "r4", "r5", "r0")
            KX_FP256_ROW("%[b2]", "r2", "r3", "r4", "r5", "r0", "r1")
            KX_FP256_ROW("%[b3]", "r3", "r4", "r5", "r0", "r1", "r2")
            : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [r4] "=&r"(r4), [r5] "=&r"(r5),
              [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z)
            : [a0] "m"(a[0]), [a1] "m"(a[1]), [a2] "m"(a[2]), [a3] "m"(a[3]), [b0] "m"(b[0]), [b1] "m"(b[1]),
              [b2] "m"(b[2]), [b3] "m"(b[3]), [p0] "m"(p[0]), [p1] "m"(p[1]), [p2] "m"(p[2]), [p3] "m"(p[3]),
              [n0] "m"(n0)
            : "rdx", "cc");
    return subtract_once({r4, r5, r0, r1}, r2, p);  // r2 is the fifth limb
}
#undef KX_FP256_ROW
#undef KX_FP256_MULADD
// clang-format on
#else
inline bool has_adx() noexcept { return false; }
#endif

// 2^k mod p by repeated doubling (constants only).
constexpr Limbs256 pow2_mod(const Limbs256& p, int k) {
    Limbs256 r{1, 0, 0, 0};
    for (int i = 0; i < k; ++i) {
        Limbs256 d{}, s{};
        uint64_t carry = add(d, r, r);
        uint64_t borrow = sub(s, d, p);
        r = (carry || !borrow) ? s : d;
    }
    return r;
}

}  // namespace fp256

template <class Modulus, fp256::Impl I = fp256::Impl::Auto>
class Fp256 {
public:
    static constexpr Limbs256 P = Modulus::p;
    static constexpr uint64_t N0 = fp256::neg_inv64(P[0]);
    static constexpr Limbs256 R1 = fp256::pow2_mod(P, 256);  // Montgomery form of 1
    static constexpr Limbs256 R2 = fp256::pow2_mod(P, 512);  // converts into Montgomery form
    static_assert((P[0] & 1) == 1 && P[3] != 0, "the modulus must be odd and above 2^192");

    constexpr Fp256() = default;

    static constexpr Fp256 zero() { return Fp256(); }
    static constexpr Fp256 one() { return raw(R1); }
    // Any 256-bit integer, reduced modulo p.
    static constexpr Fp256 from_int(const Limbs256& x) { return raw(mont_mul(x, R2)); }
    static constexpr Fp256 from_u64(uint64_t x) { return from_int({x, 0, 0, 0}); }
    static constexpr Fp256 from_hex(std::string_view hex) { return from_int(fp256::from_hex(hex)); }
    // The integer in [0, p).
    constexpr Limbs256 to_int() const { return mont_mul(m_, {1, 0, 0, 0}); }

    // 32 big-endian bytes. `from_bytes` refuses a value that is not below p;
    // `from_bytes_mod` reduces any value.
    static constexpr bool from_bytes(const uint8_t* in, Fp256& out) {
        Limbs256 x = fp256::load_be(in);
        if (!fp256::lt_mask(x, P)) return false;
        out = from_int(x);
        return true;
    }
    static constexpr Fp256 from_bytes_mod(const uint8_t* in) { return from_int(fp256::load_be(in)); }
    constexpr void to_bytes(uint8_t* out) const { fp256::store_be(out, to_int()); }

    // All-ones when zero, else zero (constant time); and the boolean form.
    [[gnu::always_inline]] constexpr uint64_t zero_mask() const {
        uint64_t x = m_[0] | m_[1] | m_[2] | m_[3];
        return ((x | (0 - x)) >> 63) - 1;
    }
    constexpr bool is_zero() const { return zero_mask() != 0; }
    friend constexpr bool operator==(const Fp256& a, const Fp256& b) { return (a - b).is_zero(); }

    [[gnu::always_inline]] friend constexpr Fp256 operator+(const Fp256& a, const Fp256& b) {
#if defined(__x86_64__)
        if (!std::is_constant_evaluated()) {
            // a + b; then a + b - p unless that borrows past the carry (cmov).
            uint64_t r0 = a.m_[0], r1 = a.m_[1], r2 = a.m_[2], r3 = a.m_[3], t0, t1, t2, t3, c;
            __asm__(
                "addq %[b0], %[r0]\n\t adcq %[b1], %[r1]\n\t adcq %[b2], %[r2]\n\t adcq %[b3], %[r3]\n\t"
                "sbbq %[c], %[c]\n\t"
                "movq %[r0], %[t0]\n\t movq %[r1], %[t1]\n\t movq %[r2], %[t2]\n\t movq %[r3], %[t3]\n\t"
                "subq %[p0], %[t0]\n\t sbbq %[p1], %[t1]\n\t sbbq %[p2], %[t2]\n\t sbbq %[p3], %[t3]\n\t"
                "sbbq $0, %[c]\n\t"
                "cmovcq %[r0], %[t0]\n\t cmovcq %[r1], %[t1]\n\t cmovcq %[r2], %[t2]\n\t cmovcq %[r3], %[t3]"
                : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [t0] "=&r"(t0),
                  [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [c] "=&r"(c)
                : [b0] "rm"(b.m_[0]), [b1] "rm"(b.m_[1]), [b2] "rm"(b.m_[2]), [b3] "rm"(b.m_[3]),
                  [p0] "m"(P[0]), [p1] "m"(P[1]), [p2] "m"(P[2]), [p3] "m"(P[3])
                : "cc");
            return raw({t0, t1, t2, t3});
        }
#endif
        Limbs256 s{};
        uint64_t carry = fp256::add(s, a.m_, b.m_);
        return raw(fp256::subtract_once(s, carry, P));
    }
    [[gnu::always_inline]] friend constexpr Fp256 operator-(const Fp256& a, const Fp256& b) {
#if defined(__x86_64__)
        if (!std::is_constant_evaluated()) {
            // a - b, plus p masked by the borrow.
            uint64_t d0 = a.m_[0], d1 = a.m_[1], d2 = a.m_[2], d3 = a.m_[3], m, x0, x1, x2, x3;
            __asm__(
                "subq %[b0], %[d0]\n\t sbbq %[b1], %[d1]\n\t sbbq %[b2], %[d2]\n\t sbbq %[b3], %[d3]\n\t"
                "sbbq %[m], %[m]\n\t"
                "movq %[p0], %[x0]\n\t andq %[m], %[x0]\n\t movq %[p1], %[x1]\n\t andq %[m], %[x1]\n\t"
                "movq %[p2], %[x2]\n\t andq %[m], %[x2]\n\t movq %[p3], %[x3]\n\t andq %[m], %[x3]\n\t"
                "addq %[x0], %[d0]\n\t adcq %[x1], %[d1]\n\t adcq %[x2], %[d2]\n\t adcq %[x3], %[d3]"
                : [d0] "+&r"(d0), [d1] "+&r"(d1), [d2] "+&r"(d2), [d3] "+&r"(d3), [m] "=&r"(m),
                  [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3)
                : [b0] "rm"(b.m_[0]), [b1] "rm"(b.m_[1]), [b2] "rm"(b.m_[2]), [b3] "rm"(b.m_[3]),
                  [p0] "m"(P[0]), [p1] "m"(P[1]), [p2] "m"(P[2]), [p3] "m"(P[3])
                : "cc");
            return raw({d0, d1, d2, d3});
        }
#endif
        Limbs256 d{}, s{};
        uint64_t borrow = fp256::sub(d, a.m_, b.m_);
        fp256::add(s, d, P);
        return raw(fp256::select(0 - borrow, s, d));
    }
    [[gnu::always_inline]] friend constexpr Fp256 operator-(const Fp256& a) { return zero() - a; }
    [[gnu::always_inline]] friend constexpr Fp256 operator*(const Fp256& a, const Fp256& b) {
        return raw(mont_mul(a.m_, b.m_));
    }
    Fp256& operator+=(const Fp256& b) { return *this = *this + b; }
    Fp256& operator-=(const Fp256& b) { return *this = *this - b; }
    Fp256& operator*=(const Fp256& b) { return *this = *this * b; }

    [[gnu::always_inline]] constexpr Fp256 dbl() const { return *this + *this; }
    [[gnu::always_inline]] constexpr Fp256 sqr() const { return raw(mont_sqr(m_)); }
    // x^e for a public exponent e (left to right, square and multiply).
    constexpr Fp256 pow(const Limbs256& e) const {
        Fp256 r = one();
        for (int i = 255; i >= 0; --i) {
            r = r.sqr();
            if ((e[i / 64] >> (i % 64)) & 1) r = r * *this;
        }
        return r;
    }
    // x^(p−2): the inverse of a non-zero x, zero for zero. Constant time.
    constexpr Fp256 inv() const {
        Limbs256 e{};
        fp256::sub(e, P, {2, 0, 0, 0});
        return pow(e);
    }

    // mask all-ones: a, zero: b.
    [[gnu::always_inline]] static constexpr Fp256 select(uint64_t mask, const Fp256& a, const Fp256& b) {
        return raw(fp256::select(mask, a.m_, b.m_));
    }

    // The Montgomery residue itself (for tests, tables and hashing of
    // internals), and an element from one.
    constexpr const Limbs256& mont() const { return m_; }
    static constexpr Fp256 from_mont(const Limbs256& m) { return raw(m); }

private:
    Limbs256 m_{};

    static constexpr Fp256 raw(const Limbs256& m) {
        Fp256 r;
        r.m_ = m;
        return r;
    }

    static Limbs256 mul_portable(const Limbs256& a, const Limbs256& b) {
        if constexpr (requires { Modulus::mul_portable(a, b); })
            return Modulus::mul_portable(a, b);
        else
            return fp256::mont_mul_generic(a, b, P, N0);
    }
    static Limbs256 sqr_portable(const Limbs256& a) {
        if constexpr (requires { Modulus::sqr_portable(a); })
            return Modulus::sqr_portable(a);
        else
            return mul_portable(a, a);
    }
#if defined(__x86_64__)
    [[gnu::always_inline]] static Limbs256 mul_adx(const Limbs256& a, const Limbs256& b) {
        if constexpr (requires { Modulus::mul_adx(a, b); })
            return Modulus::mul_adx(a, b);
        else
            return fp256::mont_mul_adx(a, b, P, N0);
    }
    [[gnu::always_inline]] static Limbs256 sqr_adx(const Limbs256& a) {
        if constexpr (requires { Modulus::sqr_adx(a); })
            return Modulus::sqr_adx(a);
        else
            return mul_adx(a, a);
    }
#else
    static Limbs256 mul_adx(const Limbs256& a, const Limbs256& b) { return mul_portable(a, b); }
    static Limbs256 sqr_adx(const Limbs256& a) { return sqr_portable(a); }
#endif

    [[gnu::always_inline]] static constexpr Limbs256 mont_mul(const Limbs256& a, const Limbs256& b) {
        if (std::is_constant_evaluated()) return fp256::mont_mul_generic(a, b, P, N0);
        if constexpr (I == fp256::Impl::Portable)
            return mul_portable(a, b);
        else if constexpr (I == fp256::Impl::Adx)
            return mul_adx(a, b);
        else
            return fp256::has_adx() ? mul_adx(a, b) : mul_portable(a, b);
    }
    [[gnu::always_inline]] static constexpr Limbs256 mont_sqr(const Limbs256& a) {
        if (std::is_constant_evaluated()) return fp256::mont_mul_generic(a, a, P, N0);
        if constexpr (I == fp256::Impl::Portable)
            return sqr_portable(a);
        else if constexpr (I == fp256::Impl::Adx)
            return sqr_adx(a);
        else
            return fp256::has_adx() ? sqr_adx(a) : sqr_portable(a);
    }
};

}  // namespace kx
