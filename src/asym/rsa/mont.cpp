// The Montgomery core of rsa/mont.h: the multiplication rows, the limb
// helpers and the almost-reduced multiplication, squaring and reduction.
#include "asym/rsa/mont.h"

#include <cstring>

namespace kx::rsa {

uint64_t addmul_row(uint64_t* r, const uint64_t* a, size_t n, uint64_t v) {
    Limb carry = 0;
    for (size_t i = 0; i < n; ++i) {
        const u128 t = static_cast<u128>(a[i]) * v + r[i] + carry;
        r[i] = static_cast<Limb>(t);
        carry = static_cast<Limb>(t >> 64);
    }
    return carry;
}

#if defined(__x86_64__)
// One limb of the row: the low half of the product meets the high half of
// the previous one in the carry-flag chain (adcx), and r in the overflow-
// flag chain (adox). Operand names are those of the asm statements below.
// clang-format off
#define KX_ROW_LIMB(OFF, LO, HI_IN, HI_OUT)     \
    "mulxq " OFF "(%[a]), %[" LO "], %[" HI_OUT \
    "]\n\t"                                     \
    "adcxq %[" HI_IN "], %[" LO                 \
    "]\n\t"                                     \
    "adoxq " OFF "(%[r]), %[" LO                \
    "]\n\t"                                     \
    "movq %[" LO "], " OFF "(%[r])\n\t"
#define KX_ROW_OPERANDS                                                                           \
    : [r] "+&r"(r), [a] "+&r"(a), [blocks] "+&c"(blocks), [carry] "+&r"(carry), [lo0] "=&r"(lo0),       \
      [lo1] "=&r"(lo1), [hi0] "=&r"(hi0), [hi1] "=&r"(hi1), [zero] "=&r"(zero)                          \
    : "d"(v)                                                                                             \
    : "cc", "memory"

// The first n mod 4 limbs go through the portable row, then one block of
// four when needed, then blocks of eight. The loop counts with lea and
// jrcxz, which leave both flags alone; each asm statement ends its chains
// in the carry limb.
uint64_t addmul_row_adx(uint64_t* r, const uint64_t* a, size_t n, uint64_t v) {
    const size_t head = n % 4;
    Limb carry = addmul_row(r, a, head, v);
    r += head;
    a += head;
    size_t blocks = (n - head) / 4;
    Limb lo0, lo1, hi0, hi1, zero;
    if (blocks % 2 != 0) {
        __asm__ volatile("xorl %k[zero], %k[zero]\n\t"  // clears CF and OF
                         KX_ROW_LIMB("0", "lo0", "carry", "hi0")
                         KX_ROW_LIMB("8", "lo1", "hi0", "hi1")
                         KX_ROW_LIMB("16", "lo0", "hi1", "hi0")
                         KX_ROW_LIMB("24", "lo1", "hi0", "carry")
                         "leaq 32(%[a]), %[a]\n\t"
                         "leaq 32(%[r]), %[r]\n\t"
                         "adcxq %[zero], %[carry]\n\t"
                         "adoxq %[zero], %[carry]\n\t"
                         KX_ROW_OPERANDS);
    }
    blocks /= 2;
    if (blocks == 0) return carry;
    __asm__ volatile("xorl %k[zero], %k[zero]\n\t"
                     "1:\n\t"
                     KX_ROW_LIMB("0", "lo0", "carry", "hi0")
                     KX_ROW_LIMB("8", "lo1", "hi0", "hi1")
                     KX_ROW_LIMB("16", "lo0", "hi1", "hi0")
                     KX_ROW_LIMB("24", "lo1", "hi0", "hi1")
                     KX_ROW_LIMB("32", "lo0", "hi1", "hi0")
                     KX_ROW_LIMB("40", "lo1", "hi0", "hi1")
                     KX_ROW_LIMB("48", "lo0", "hi1", "hi0")
                     KX_ROW_LIMB("56", "lo1", "hi0", "carry")
                     "leaq 64(%[a]), %[a]\n\t"
                     "leaq 64(%[r]), %[r]\n\t"
                     "leaq -1(%[blocks]), %[blocks]\n\t"
                     "jrcxz 2f\n\t"
                     "jmp 1b\n"
                     "2:\n\t"
                     "adcxq %[zero], %[carry]\n\t"
                     "adoxq %[zero], %[carry]\n\t"
                     KX_ROW_OPERANDS);
    return carry;
}
#undef KX_ROW_OPERANDS
#undef KX_ROW_LIMB
// clang-format on

// One limb of a chunk: T += lo(x_j v) on the overflow-flag chain and the
// high half of the limb before on the carry-flag chain.
#define KX_CIOS_LIMB(OFF, SRC, T, HI_IN, HI_OUT)  \
    "mulxq " OFF "(%[" SRC "]), %[lo], %[" HI_OUT \
    "]\n\t"                                       \
    "adoxq %[lo], %[" T                           \
    "]\n\t"                                       \
    "adcxq %[" HI_IN "], %[" T "]\n\t"
// A chunk of four limbs of one row (x v into t0..t3), its carries closed
// into `carry` for the next chunk.
#define KX_CIOS_ROW(SRC, MUL, CARRY) \
    "movq " MUL ", %%rdx\n\t"                                  \
    KX_CIOS_LIMB("0", SRC, "t0", CARRY, "h0")                   \
    KX_CIOS_LIMB("8", SRC, "t1", "h0", "h1")                    \
    KX_CIOS_LIMB("16", SRC, "t2", "h1", "h0")                   \
    KX_CIOS_LIMB("24", SRC, "t3", "h0", CARRY)                  \
    "movl $0, %k[h1]\n\t" /* leaves the flags alone */          \
    "adcxq %[h1], %[" CARRY "]\n\t"                            \
    "adoxq %[h1], %[" CARRY "]\n\t"

namespace {

// t = (t + a b_i + n m) / 2^64 over L limbs (a multiple of 4): four limbs at
// a time, the product with b_i and the one with m each on its own pair of
// flag chains, closed at the end of every chunk. t has L + 1 limbs and a
// spare one below it, which takes the zero the step shifts out. Returns the
// two rows' carries out of the top chunk, summed into t[L - 1] by the caller.
void cios_step_adx(Limb* t, const Limb* a, const Limb* n, size_t L, Limb bi, Limb m, Limb& ca, Limb& cn) {
    const Limb* end = a + L;
    Limb t0, t1, t2, t3, lo, h0, h1;
    Limb carryA = 0, carryN = 0;
    __asm__ volatile(
        "1:\n\t"
        "xorl %k[lo], %k[lo]\n\t"  // clears CF and OF
        "movq 0(%[t]), %[t0]\n\t"
        "movq 8(%[t]), %[t1]\n\t"
        "movq 16(%[t]), %[t2]\n\t"
        "movq 24(%[t]), %[t3]\n\t"
        KX_CIOS_ROW("a", "%[bi]", "ca")
        KX_CIOS_ROW("n", "%[m]", "cn")
        "movq %[t0], -8(%[t])\n\t"
        "movq %[t1], 0(%[t])\n\t"
        "movq %[t2], 8(%[t])\n\t"
        "movq %[t3], 16(%[t])\n\t"
        "leaq 32(%[a]), %[a]\n\t"
        "leaq 32(%[n]), %[n]\n\t"
        "leaq 32(%[t]), %[t]\n\t"
        "cmpq %[end], %[a]\n\t"
        "jne 1b\n\t"
        : [t] "+&r"(t), [a] "+&r"(a), [n] "+&r"(n), [ca] "+&r"(carryA), [cn] "+&r"(carryN), [t0] "=&r"(t0),
          [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)
        : [bi] "m"(bi), [m] "m"(m), [end] "m"(end)
        : "rdx", "cc", "memory");
    ca = carryA;
    cn = carryN;
}

}  // namespace

#undef KX_CIOS_ROW
#undef KX_CIOS_LIMB

// The same step with each row one unbroken pair of flag chains over all L
// limbs (L = 8, 16 or 32, unrolled): first t += a b_i through memory, then
// m = t_0 n0 and t = (t + n m) / 2^64, stored one limb down. t has L + 2
// limbs (the top two take the carries) and a spare one below it.
#define KX_S(x) #x
// Limb k of t += x v: lo(x_k v) on the overflow chain, the high half of
// limb k - 1 on the carry chain; stored back at `STORE`.
#define KX_U_LIMB(X, K, STORE, HIN, HOUT) \
    "mulxq " KX_S(K) "*8(%[" X "]), %[lo], %[" HOUT "]\n\t"                \
    "adoxq " KX_S(K) "*8(%[t]), %[lo]\n\t"                                 \
    "adcxq %[" HIN "], %[lo]\n\t"                                          \
    "movq %[lo], " STORE "\n\t"
#define KX_U_A(K, HIN, HOUT) KX_U_LIMB("a", K, KX_S(K) "*8(%[t])", HIN, HOUT)
#define KX_U_N(K, HIN, HOUT) KX_U_LIMB("n", K, KX_S(K) "*8-8(%[t])", HIN, HOUT)
#define KX_U_A2(K0, K1)      KX_U_A(K0, "h1", "h0") KX_U_A(K1, "h0", "h1")
#define KX_U_N2(K0, K1)      KX_U_N(K0, "h1", "h0") KX_U_N(K1, "h0", "h1")
#define KX_U_A8(K0, K1, K2, K3, K4, K5, K6, K7) \
    KX_U_A2(K0, K1) KX_U_A2(K2, K3) KX_U_A2(K4, K5) KX_U_A2(K6, K7)
#define KX_U_N8(K0, K1, K2, K3, K4, K5, K6, K7) \
    KX_U_N2(K0, K1) KX_U_N2(K2, K3) KX_U_N2(K4, K5) KX_U_N2(K6, K7)
// A reduction row: t += n m over L limbs in place; the carry out goes to
// limb 0, which the row clears.
#define KX_U_R(K, HIN, HOUT) KX_U_LIMB("n", K, KX_S(K) "*8(%[t])", HIN, HOUT)
#define KX_U_R2(K0, K1)      KX_U_R(K0, "h1", "h0") KX_U_R(K1, "h0", "h1")
#define KX_U_R8(K0, K1, K2, K3, K4, K5, K6, K7) \
    KX_U_R2(K0, K1) KX_U_R2(K2, K3) KX_U_R2(K4, K5) KX_U_R2(K6, K7)
#define KX_U_REDC(ROW)                                   \
    __asm__ volatile(                                    \
        "movq %[m], %%rdx\n\t"                           \
        "xorl %k[h1], %k[h1]\n\t" ROW                    \
        "movl $0, %k[h0]\n\t"                            \
        "adcxq %[h0], %[h1]\n\t"                         \
        "adoxq %[h0], %[h1]\n\t"                         \
        "movq %[h1], (%[t])\n\t"                         \
        : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1) \
        : [t] "r"(t), [n] "r"(n), [m] "m"(m)             \
        : "rdx", "cc", "memory")

// A row's close: the last high half (h1) and both flags into limb L of t
// (into limb L - 1 for the shifted n row), the carry out into the next.
#define KX_U_TOP(FROM, TO, NEXT_FROM, NEXT_TO) \
    "movq " FROM                               \
    "(%[t]), %[lo]\n\t"                        \
    "adcxq %[h1], %[lo]\n\t"                   \
    "movl $0, %k[h0]\n\t"                      \
    "adoxq %[h0], %[lo]\n\t"                   \
    "movq %[lo], " TO                          \
    "(%[t])\n\t"                               \
    "movq " NEXT_FROM                          \
    "(%[t]), %[lo]\n\t"                        \
    "adcxq %[h0], %[lo]\n\t"                   \
    "adoxq %[h0], %[lo]\n\t"                   \
    "movq %[lo], " NEXT_TO "(%[t])\n\t"
#define KX_U_STEP(L, AROW, NROW) \
    __asm__ volatile("movq %[bi], %%rdx\n\t"                                                  \
                     "xorl %k[h1], %k[h1]\n\t" /* clears CF and OF; no high half below */   \
                     AROW KX_U_TOP(KX_S(L) "*8", KX_S(L) "*8", KX_S(L) "*8+8", KX_S(L) "*8+8") \
                     "movq (%[t]), %%rdx\n\t"                                                 \
                     "imulq %[n0], %%rdx\n\t"                                                 \
                     "xorl %k[h1], %k[h1]\n\t"                                                \
                     NROW KX_U_TOP(KX_S(L) "*8", KX_S(L) "*8-8", KX_S(L) "*8+8", KX_S(L) "*8") \
                     "movq $0, " KX_S(L) "*8+8(%[t])\n\t"                                     \
                     : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)                          \
                     : [t] "r"(t), [a] "r"(a), [n] "r"(n), [bi] "m"(bi), [n0] "m"(n0)         \
                     : "rdx", "cc", "memory")

namespace {

template <size_t L>
void unrolled_step_adx(Limb* t, const Limb* a, const Limb* n, Limb bi, Limb n0) {
    Limb lo, h0, h1;
    if constexpr (L == 8) {
        KX_U_STEP(8, KX_U_A8(0, 1, 2, 3, 4, 5, 6, 7), KX_U_N8(0, 1, 2, 3, 4, 5, 6, 7));
    } else if constexpr (L == 16) {
        KX_U_STEP(16, KX_U_A8(0, 1, 2, 3, 4, 5, 6, 7) KX_U_A8(8, 9, 10, 11, 12, 13, 14, 15),
                  KX_U_N8(0, 1, 2, 3, 4, 5, 6, 7) KX_U_N8(8, 9, 10, 11, 12, 13, 14, 15));
    } else {
        static_assert(L == 32);
        KX_U_STEP(32,
                  KX_U_A8(0, 1, 2, 3, 4, 5, 6, 7) KX_U_A8(8, 9, 10, 11, 12, 13, 14, 15)
                      KX_U_A8(16, 17, 18, 19, 20, 21, 22, 23) KX_U_A8(24, 25, 26, 27, 28, 29, 30, 31),
                  KX_U_N8(0, 1, 2, 3, 4, 5, 6, 7) KX_U_N8(8, 9, 10, 11, 12, 13, 14, 15)
                      KX_U_N8(16, 17, 18, 19, 20, 21, 22, 23) KX_U_N8(24, 25, 26, 27, 28, 29, 30, 31));
    }
}

template <size_t L>
void unrolled_redc_row_adx(Limb* t, const Limb* n, Limb m) {
    Limb lo, h0, h1;
    if constexpr (L == 8) {
        KX_U_REDC(KX_U_R8(0, 1, 2, 3, 4, 5, 6, 7));
    } else if constexpr (L == 16) {
        KX_U_REDC(KX_U_R8(0, 1, 2, 3, 4, 5, 6, 7) KX_U_R8(8, 9, 10, 11, 12, 13, 14, 15));
    } else {
        static_assert(L == 32);
        KX_U_REDC(KX_U_R8(0, 1, 2, 3, 4, 5, 6, 7) KX_U_R8(8, 9, 10, 11, 12, 13, 14, 15)
                      KX_U_R8(16, 17, 18, 19, 20, 21, 22, 23) KX_U_R8(24, 25, 26, 27, 28, 29, 30, 31));
    }
}

template <size_t L>
void unrolled_mul_adx(Limb* r, const Limb* a, const Limb* b, const Limb* n, Limb n0, Limb* scratch) {
    Limb* t = scratch + 1;
    std::memset(scratch, 0, (L + 3) * sizeof(Limb));
    for (size_t i = 0; i < L; ++i) unrolled_step_adx<L>(t, a, n, b[i], n0);
    std::memcpy(r, t, L * sizeof(Limb));
    sub_masked(r, n, mask_of(t[L]), L);
}

}  // namespace

#undef KX_U_STEP
#undef KX_U_REDC
#undef KX_U_R8
#undef KX_U_R2
#undef KX_U_R
#undef KX_U_TOP
#undef KX_U_N8
#undef KX_U_A8
#undef KX_U_N2
#undef KX_U_A2
#undef KX_U_N
#undef KX_U_A
#undef KX_U_LIMB
#undef KX_S
#endif

Limb add_n(Limb* r, const Limb* a, const Limb* b, size_t n) {
    Limb c = 0;
    for (size_t i = 0; i < n; ++i) r[i] = fp256::addc(a[i], b[i], c);
    return c;
}

Limb sub_n(Limb* r, const Limb* a, const Limb* b, size_t n) {
    Limb c = 0;
    for (size_t i = 0; i < n; ++i) r[i] = fp256::subb(a[i], b[i], c);
    return c;
}

void select_n(Limb* r, Limb mask, const Limb* a, const Limb* b, size_t n) {
    for (size_t i = 0; i < n; ++i) r[i] = (a[i] & mask) | (b[i] & ~mask);
}

Limb sub_masked(Limb* r, const Limb* m, Limb mask, size_t n) {
    Limb c = 0;
    for (size_t i = 0; i < n; ++i) r[i] = fp256::subb(r[i], m[i] & mask, c);
    return c;
}

void load_be(Limb* x, const uint8_t* in, size_t L) {
    for (size_t i = 0; i < L; ++i) {
        Limb v = 0;
        for (size_t j = 0; j < 8; ++j) v = v << 8 | in[8 * (L - 1 - i) + j];
        x[i] = v;
    }
}

void store_be(uint8_t* out, const Limb* x, size_t L) {
    for (size_t i = 0; i < L; ++i)
        for (size_t j = 0; j < 8; ++j) out[8 * (L - 1 - i) + j] = static_cast<uint8_t>(x[i] >> (56 - 8 * j));
}

void Mont::mul(Limb* r, const Limb* a, const Limb* b) const {
#if defined(__x86_64__)
    if (row_ == addmul_row_adx && L_ % 4 == 0) return mul_fused(r, a, b);
#endif
    std::memset(t_, 0, 2 * L_ * sizeof(Limb));
    for (size_t i = 0; i < L_; ++i) t_[i + L_] = row_(t_ + i, a, L_, b[i]);
    redc(r);
}

#if defined(__x86_64__)
// Montgomery's product with the reduction interleaved, one fused step per
// limb of b (cios_step_adx); below R + n, then n off once by the carry.
void Mont::mul_fused(Limb* r, const Limb* a, const Limb* b) const {
    const size_t L = L_;
    if (L == 8) return unrolled_mul_adx<8>(r, a, b, n_, n0_, t_);
    if (L == 16) return unrolled_mul_adx<16>(r, a, b, n_, n0_, t_);
    if (L == 32) return unrolled_mul_adx<32>(r, a, b, n_, n0_, t_);
    Limb* t = t_ + 1;
    std::memset(t_, 0, (L + 2) * sizeof(Limb));
    for (size_t i = 0; i < L; ++i) {
        const Limb m = (t[0] + a[0] * b[i]) * n0_;
        Limb ca, cn, c = 0;
        cios_step_adx(t, a, n_, L, b[i], m, ca, cn);
        const Limb top = t[L];
        t[L - 1] = fp256::addc(top, ca, c);
        t[L] = c;
        c = 0;
        t[L - 1] = fp256::addc(t[L - 1], cn, c);
        t[L] += c;
    }
    std::memcpy(r, t, L * sizeof(Limb));
    sub_masked(r, n_, mask_of(t[L]), L);
}
#endif

// The products a_i a_j (i < j) once, doubled, plus the squares a_i^2.
void Mont::sqr(Limb* r, const Limb* a) const {
    const size_t L = L_;
#if defined(__x86_64__)
    // Up to 1024 bits the fused product is quicker than the rows of the
    // square (measured); above, the square's fewer products win.
    if (row_ == addmul_row_adx && L <= 16 && L % 4 == 0) return mul_fused(r, a, a);
#endif
    Limb* t = t_;
    std::memset(t, 0, 2 * L * sizeof(Limb));
    for (size_t i = 0; i + 1 < L; ++i) t[i + L] = row_(t + 2 * i + 1, a + i + 1, L - 1 - i, a[i]);
    // Doubled (the half-sum is below 2^(128 L - 1): nothing is shifted out)
    // and the squares added, two limbs a turn.
    Limb top = 0, c = 0;
    for (size_t i = 0; i < L; ++i) {
        const Limb lo = t[2 * i], hi = t[2 * i + 1];
        const u128 sq = static_cast<u128>(a[i]) * a[i];
        t[2 * i] = fp256::addc(lo << 1 | top, static_cast<Limb>(sq), c);
        t[2 * i + 1] = fp256::addc(hi << 1 | lo >> 63, static_cast<Limb>(sq >> 64), c);
        top = hi >> 63;
    }
    redc(r);
}

void Mont::reduce(Limb* r, const Limb* a) const {
    std::memcpy(t_, a, L_ * sizeof(Limb));
    std::memset(t_ + L_, 0, L_ * sizeof(Limb));
    redc(r);
}

// r = t / R mod n for t below R^2 (2L limbs, overwritten). Row i clears limb
// i; its carry, due at limb i + L, waits in limb i until all rows are done,
// and is then added in one pass. The sum is below R + n: the carry out says
// whether n comes off.
void Mont::redc(Limb* r) const {
    const size_t L = L_;
    Limb* t = t_;
#if defined(__x86_64__)
    auto rows = [&](auto step) {
        for (size_t i = 0; i < L; ++i) step(t + i, n_, t[i] * n0_);
    };
    if (row_ == addmul_row_adx && L == 8)
        rows(unrolled_redc_row_adx<8>);
    else if (row_ == addmul_row_adx && L == 16)
        rows(unrolled_redc_row_adx<16>);
    else if (row_ == addmul_row_adx && L == 32)
        rows(unrolled_redc_row_adx<32>);
    else
#endif
        for (size_t i = 0; i < L; ++i) t[i] = row_(t + i, n_, L, t[i] * n0_);
    const Limb c = add_n(r, t + L, t, L);
    sub_masked(r, n_, mask_of(c), L);
}

}  // namespace kx::rsa
