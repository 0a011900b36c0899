// The prime of the SM2 curve, p = 2^256 - 2^224 - 2^96 + 2^64 - 1, with a
// Montgomery multiplication and squaring that use its form.
//
//     using Fp = kx::Fp256<kx::fp256::Sm2Prime>;
//
// p ≡ -1 (mod 2^64), so the Montgomery factor of each reduction step is the
// lowest limb itself (-p⁻¹ mod 2^64 = 1), and m·p needs no multiplication:
//
//     (t + m·p) / 2^64 = t / 2^64 + V(m),   V(m) = m·(2^192 - 2^160 - 2^32 + 1)
//
// where V(m) < 2^256 is [m - lo, -hi, -lo, m - hi] with borrows, lo and hi
// being the low and high 64 bits of m·2^32. The product itself runs on mulx
// rows with the adcx and adox carry chains where the CPU has BMI2 and ADX,
// on 128-bit products otherwise. Every path is constant time.
#pragma once

#include "asym/field/fp256.h"

namespace kx::fp256 {

namespace sm2p {

inline constexpr Limbs256 kP = from_hex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF");

// t·2^-256 mod p for an eight-limb t below p·2^256: four reduction steps on
// the low half, then the high half added and one masked subtraction.
KX_FP256_INLINE Limbs256 redc(const uint64_t t[8]) {
    uint64_t x0 = t[0], x1 = t[1], x2 = t[2], x3 = t[3], x4 = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t m = x0, lo = m << 32, hi = m >> 32;
        uint64_t b = 0;
        const uint64_t v0 = subb(m, lo, b);
        const uint64_t v1 = subb(0, hi, b);
        const uint64_t v2 = subb(0, lo, b);
        const uint64_t v3 = subb(m, hi, b);
        uint64_t c = 0;
        x0 = addc(x1, v0, c);
        x1 = addc(x2, v1, c);
        x2 = addc(x3, v2, c);
        x3 = addc(x4, v3, c);
        x4 = c;
    }
    // x <= p, so x + t_high < 2p.
    uint64_t c = 0;
    Limbs256 r;
    r[0] = addc(x0, t[4], c);
    r[1] = addc(x1, t[5], c);
    r[2] = addc(x2, t[6], c);
    r[3] = addc(x3, t[7], c);
    return subtract_once(r, c + x4, kP);
}

inline Limbs256 mul_portable(const Limbs256& a, const Limbs256& b) {
    uint64_t t[8] = {};
    for (int i = 0; i < 4; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < 4; ++j) {
            const u128 s = static_cast<u128>(a[j]) * b[i] + t[i + j] + carry;
            t[i + j] = static_cast<uint64_t>(s);
            carry = static_cast<uint64_t>(s >> 64);
        }
        t[i + 4] = carry;
    }
    return redc(t);
}

inline Limbs256 sqr_portable(const Limbs256& a) {
    uint64_t t[8] = {};
    // The products a_i·a_j for i < j, ...
    for (int i = 0; i < 3; ++i) {
        uint64_t carry = 0;
        for (int j = i + 1; j < 4; ++j) {
            const u128 s = static_cast<u128>(a[i]) * a[j] + t[i + j] + carry;
            t[i + j] = static_cast<uint64_t>(s);
            carry = static_cast<uint64_t>(s >> 64);
        }
        t[i + 4] = carry;
    }
    // ... doubled, ...
    for (int i = 7; i > 0; --i) t[i] = t[i] << 1 | t[i - 1] >> 63;
    t[0] = 0;
    // ... plus the squares.
    uint64_t c = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 s = static_cast<u128>(a[i]) * a[i];
        t[2 * i] = addc(t[2 * i], static_cast<uint64_t>(s), c);
        t[2 * i + 1] = addc(t[2 * i + 1], static_cast<uint64_t>(s >> 64), c);
    }
    return redc(t);
}

#if defined(__x86_64__)
// One reduction step with m = T0: T1..T4 += V(m), the carry into T5. V is
// formed with the borrow chain (lo and hi of m·2^32 by shifts, which are off
// the carry chains here), then added with the carry chain. Clobbers T0,
// rdx, nlo, nhi, cp and the third limb's register.
//
// The multiplication needs thirteen registers with it. clang does not
// always find them in frame-pointer and sanitizer builds, so there the third
// limb, 0 - lo - borrow, is made in place from lo (not, then adding
// 1 - borrow under a complemented carry), one register fewer for a slightly
// longer chain, and cp doubles as the zero of the rows.
#if defined(__clang__)
#define KX_SM2P_V2(V) "notq %[nlo]\n\t cmc\n\t adcq $0, %[nlo]\n\t cmc\n\t"
#define KX_SM2P_V2REG "nlo"
#define KX_SM2P_ZERO  "cp"
#define KX_SM2P_ZERO_OPERAND
#else
#define KX_SM2P_V2(V)        "movl $0, %k[" V "]\n\t sbbq %[nlo], %[" V "]\n\t"
#define KX_SM2P_V2REG        "z"
#define KX_SM2P_ZERO         "z"
#define KX_SM2P_ZERO_OPERAND , [z] "=&r"(z)
#endif
#define KX_SM2P_RED(T0, T1, T2, T3, T4, T5) \
    "movq %[" T0 "], %[nlo]\n\t shlq $32, %[nlo]\n\t movq %[" T0 "], %[nhi]\n\t shrq $32, %[nhi]\n\t" \
    "movq %[" T0 "], %%rdx\n\t subq %[nlo], %[" T0 "]\n\t"                                        \
    "movl $0, %k[cp]\n\t sbbq %[nhi], %[cp]\n\t"                                                  \
    KX_SM2P_V2(KX_SM2P_V2REG)                                                                      \
    "sbbq %[nhi], %%rdx\n\t"                                                                      \
    "addq %[" T0 "], %[" T1 "]\n\t adcq %[cp], %[" T2 "]\n\t adcq %[" KX_SM2P_V2REG "], %[" T3 "]\n\t" \
    "adcq %%rdx, %[" T4 "]\n\t adcq $0, %[" T5 "]\n\t"
// One row of the product: T0..T4 += a·B with T5 (free before) taking the
// carry; low halves on the adcx chain, high halves on the adox chain.
#define KX_SM2P_ROW(B, T0, T1, T2, T3, T4, T5)                                                  \
    "movq " B ", %%rdx\n\t xorl %k[" KX_SM2P_ZERO "], %k[" KX_SM2P_ZERO "]\n\t movl $0, %k[" T5 \
    "]\n\t"                                                                                     \
    "mulxq 0(%[a]), %[nlo], %[nhi]\n\t adcxq %[nlo], %[" T0 "]\n\t adoxq %[nhi], %[" T1         \
    "]\n\t"                                                                                     \
    "mulxq 8(%[a]), %[nlo], %[nhi]\n\t adcxq %[nlo], %[" T1 "]\n\t adoxq %[nhi], %[" T2         \
    "]\n\t"                                                                                     \
    "mulxq 16(%[a]), %[nlo], %[nhi]\n\t adcxq %[nlo], %[" T2 "]\n\t adoxq %[nhi], %[" T3        \
    "]\n\t"                                                                                     \
    "mulxq 24(%[a]), %[nlo], %[nhi]\n\t adcxq %[nlo], %[" T3 "]\n\t adoxq %[nhi], %[" T4        \
    "]\n\t"                                                                                     \
    "adcxq %[" KX_SM2P_ZERO "], %[" T4 "]\n\t adoxq %[" KX_SM2P_ZERO "], %[" T5                 \
    "]\n\t"                                                                                     \
    "adcxq %[" KX_SM2P_ZERO "], %[" T5 "]\n\t"

// a·b·2^-256 mod p: a row, then a reduction step, four times over six
// accumulator registers that rotate (the limb a step clears becomes the
// next row's top).
KX_FP256_INLINE Limbs256 mul_adx(const Limbs256& a, const Limbs256& b) {
    uint64_t r0, r1, r2, r3, r4, r5, nlo, nhi, cp;
#if !defined(__clang__)
    uint64_t z;
#endif
    __asm__("movq 0(%[b]), %%rdx\n\t xorl %k[" KX_SM2P_ZERO "], %k[" KX_SM2P_ZERO
            "]\n\t"
            "mulxq 0(%[a]), %[r0], %[r1]\n\t"
            "mulxq 8(%[a]), %[nlo], %[r2]\n\t adcxq %[nlo], %[r1]\n\t"
            "mulxq 16(%[a]), %[nlo], %[r3]\n\t adcxq %[nlo], %[r2]\n\t"
            "mulxq 24(%[a]), %[nlo], %[r4]\n\t adcxq %[nlo], %[r3]\n\t adcxq %[" KX_SM2P_ZERO
            "], %[r4]\n\t"
            "movl $0, %k[r5]\n\t" KX_SM2P_RED("r0", "r1", "r2", "r3", "r4", "r5") KX_SM2P_ROW(
                "8(%[b])", "r1", "r2", "r3", "r4", "r5", "r0") KX_SM2P_RED("r1", "r2", "r3", "r4", "r5", "r0")
                KX_SM2P_ROW("16(%[b])", "r2", "r3", "r4", "r5", "r0", "r1")
                    KX_SM2P_RED("r2", "r3", "r4", "r5", "r0", "r1")
                        KX_SM2P_ROW("24(%[b])", "r3", "r4", "r5", "r0", "r1", "r2")
                            KX_SM2P_RED("r3", "r4", "r5", "r0", "r1", "r2")
            : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [r4] "=&r"(r4), [r5] "=&r"(r5),
              [nlo] "=&r"(nlo), [nhi] "=&r"(nhi), [cp] "=&r"(cp)KX_SM2P_ZERO_OPERAND
            : [a] "r"(a.data()), [b] "r"(b.data()), "m"(a), "m"(b)
            : "rdx", "cc");
    return subtract_once({r4, r5, r0, r1}, r2, kP);
}

// One step of the reduction of a four-limb value: m = X0, and the window
// X1 X2 X3 C (C the carry word) takes V(m); X0 becomes the next carry word.
// The same formation of V as KX_SM2P_RED, with t5 as its third temporary.
#define KX_SM2P_RED4(X0, X1, X2, X3, C)                                        \
    "movq %[" X0 "], %[nlo]\n\t shlq $32, %[nlo]\n\t movq %[" X0               \
    "], %[nhi]\n\t shrq $32, %[nhi]\n\t"                                       \
    "movq %[" X0 "], %%rdx\n\t subq %[nlo], %[" X0                             \
    "]\n\t"                                                                    \
    "movl $0, %k[t5]\n\t sbbq %[nhi], %[t5]\n\t"                               \
    "movl $0, %k[z]\n\t sbbq %[nlo], %[z]\n\t"                                 \
    "sbbq %[nhi], %%rdx\n\t"                                                   \
    "addq %[" X0 "], %[" X1 "]\n\t adcq %[t5], %[" X2 "]\n\t adcq %[z], %[" X3 \
    "]\n\t"                                                                    \
    "adcq %%rdx, %[" C "]\n\t movl $0, %k[" X0 "]\n\t adcq $0, %[" X0 "]\n\t"

// a²·2^-256 mod p: the cross products once, doubled on the adcx chain while
// the squares go in on the adox chain; then the high half is set aside in
// memory (which keeps the register count within what a frame-pointer
// build leaves), the low half is reduced by four steps and the high half
// added back.
KX_FP256_INLINE Limbs256 sqr_adx(const Limbs256& a) {
    uint64_t t0, t1, t2, t3, t4, t5, t6, t7, nlo, nhi, z;
    uint64_t high[4];
    __asm__(
        "xorl %k[z], %k[z]\n\t"
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %[t1], %[t2]\n\t"
        "mulxq 16(%[a]), %[nlo], %[t3]\n\t adcxq %[nlo], %[t2]\n\t"
        "mulxq 24(%[a]), %[nlo], %[t4]\n\t adcxq %[nlo], %[t3]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq 24(%[a]), %[nlo], %[t5]\n\t adcxq %[nlo], %[t4]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq 24(%[a]), %[nlo], %[t6]\n\t adcxq %[nlo], %[t5]\n\t"
        "adcxq %[z], %[t6]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq 16(%[a]), %[nlo], %[nhi]\n\t"
        "adoxq %[nlo], %[t3]\n\t adoxq %[nhi], %[t4]\n\t adoxq %[z], %[t5]\n\t adoxq %[z], %[t6]\n\t"
        "xorl %k[t7], %k[t7]\n\t"
        "movq 0(%[a]), %%rdx\n\t mulxq %%rdx, %[t0], %[nhi]\n\t"
        "adcxq %[t1], %[t1]\n\t adoxq %[nhi], %[t1]\n\t"
        "movq 8(%[a]), %%rdx\n\t mulxq %%rdx, %[nlo], %[nhi]\n\t"
        "adcxq %[t2], %[t2]\n\t adoxq %[nlo], %[t2]\n\t"
        "adcxq %[t3], %[t3]\n\t adoxq %[nhi], %[t3]\n\t"
        "movq 16(%[a]), %%rdx\n\t mulxq %%rdx, %[nlo], %[nhi]\n\t"
        "adcxq %[t4], %[t4]\n\t adoxq %[nlo], %[t4]\n\t"
        "adcxq %[t5], %[t5]\n\t adoxq %[nhi], %[t5]\n\t"
        "movq 24(%[a]), %%rdx\n\t mulxq %%rdx, %[nlo], %[nhi]\n\t"
        "adcxq %[t6], %[t6]\n\t adoxq %[nlo], %[t6]\n\t"
        "adcxq %[t7], %[t7]\n\t adoxq %[nhi], %[t7]\n\t"
        "movq %[t4], %[h0]\n\t movq %[t5], %[h1]\n\t movq %[t6], %[h2]\n\t movq %[t7], %[h3]\n\t"
        "xorl %k[t4], %k[t4]\n\t" KX_SM2P_RED4("t0", "t1", "t2", "t3", "t4")
            KX_SM2P_RED4("t1", "t2", "t3", "t4", "t0") KX_SM2P_RED4("t2", "t3", "t4", "t0", "t1")
                KX_SM2P_RED4("t3", "t4", "t0", "t1", "t2")
        // The reduced low half is at most p, so t3 is 0 here.
        "addq %[h0], %[t4]\n\t adcq %[h1], %[t0]\n\t adcq %[h2], %[t1]\n\t adcq %[h3], %[t2]\n\t"
        "adcq $0, %[t3]\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [nlo] "=&r"(nlo), [nhi] "=&r"(nhi), [z] "=&r"(z),
          [h0] "=m"(high[0]), [h1] "=m"(high[1]), [h2] "=m"(high[2]), [h3] "=m"(high[3])
        : [a] "r"(a.data()), "m"(a)
        : "rdx", "cc");
    return subtract_once({t4, t0, t1, t2}, t3, kP);
}
#undef KX_SM2P_RED4
#undef KX_SM2P_ROW
#undef KX_SM2P_RED
#undef KX_SM2P_V2
#undef KX_SM2P_V2REG
#undef KX_SM2P_ZERO
#undef KX_SM2P_ZERO_OPERAND
#endif

}  // namespace sm2p

// The modulus type of the SM2 field (see above).
struct Sm2Prime {
    static constexpr Limbs256 p = sm2p::kP;
    static Limbs256 mul_portable(const Limbs256& a, const Limbs256& b) { return sm2p::mul_portable(a, b); }
    static Limbs256 sqr_portable(const Limbs256& a) { return sm2p::sqr_portable(a); }
#if defined(__x86_64__)
    KX_FP256_INLINE static Limbs256 mul_adx(const Limbs256& a, const Limbs256& b) {
        return sm2p::mul_adx(a, b);
    }
    KX_FP256_INLINE static Limbs256 sqr_adx(const Limbs256& a) { return sm2p::sqr_adx(a); }
#endif
};

}  // namespace kx::fp256
