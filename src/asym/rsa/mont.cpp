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
    std::memset(t_, 0, 2 * L_ * sizeof(Limb));
    for (size_t i = 0; i < L_; ++i) t_[i + L_] = row_(t_ + i, a, L_, b[i]);
    redc(r);
}

// The products a_i a_j (i < j) once, doubled, plus the squares a_i^2.
void Mont::sqr(Limb* r, const Limb* a) const {
    const size_t L = L_;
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
    for (size_t i = 0; i < L; ++i) t[i] = row_(t + i, n_, L, t[i] * n0_);
    const Limb c = add_n(r, t + L, t, L);
    sub_masked(r, n_, mask_of(c), L);
}

}  // namespace kx::rsa
