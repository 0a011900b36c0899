// Montgomery exponentiation for public RSA values. Numbers are arrays of L
// 64-bit limbs, the lowest first; R = 2^(64 L). The modulus has its top bit
// set, which makes it a normalised divisor for the long division and keeps
// every intermediate result below 2n.
#include "asym/rsa/public.h"

#include <cstring>

namespace kx::rsa {

using Limb = uint64_t;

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
#define KX_ROW_LIMB(OFF, LO, HI_IN, HI_OUT)                  \
    "mulxq " OFF "(%[a]), %[" LO "], %[" HI_OUT "]\n\t"     \
    "adcxq %[" HI_IN "], %[" LO "]\n\t"                     \
    "adoxq " OFF "(%[r]), %[" LO "]\n\t"                    \
    "movq %[" LO "], " OFF "(%[r])\n\t"
#define KX_ROW_OPERANDS                                                                                  \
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
#endif

namespace {

// Big-endian bytes to limbs and back (L limbs, 8 L bytes).
void load(Limb* x, const uint8_t* in, size_t L) {
    for (size_t i = 0; i < L; ++i) {
        Limb v = 0;
        for (size_t j = 0; j < 8; ++j) v = v << 8 | in[8 * (L - 1 - i) + j];
        x[i] = v;
    }
}
void store(uint8_t* out, const Limb* x, size_t L) {
    for (size_t i = 0; i < L; ++i)
        for (size_t j = 0; j < 8; ++j) out[8 * (L - 1 - i) + j] = static_cast<uint8_t>(x[i] >> (56 - 8 * j));
}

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
bool at_least(const Limb* a, const Limb* b, size_t n) {
    for (size_t i = n; i-- > 0;)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

// (hi 2^64 + lo) / d for hi < d.
Limb div_2by1(Limb hi, Limb lo, Limb d) {
#if defined(__x86_64__)
    Limb q, rem;
    __asm__("divq %[d]" : "=a"(q), "=d"(rem) : "a"(lo), "d"(hi), [d] "rm"(d) : "cc");
    return q;
#else
    return static_cast<Limb>(((static_cast<u128>(hi) << 64) | lo) / d);
#endif
}

class Mont {
public:
    Mont(const Limb* n, size_t L, RowFn row) : n_(n), L_(L), n0_(fp256::neg_inv64(n[0])), row_(row) {}

    // r = a b / R mod n for a, b below n; r may be a or b.
    void mul(Limb* r, const Limb* a, const Limb* b) const {
        Limb t[2 * kMaxLimbs];
        std::memset(t, 0, 2 * L_ * sizeof(Limb));
        for (size_t i = 0; i < L_; ++i) t[i + L_] = row_(t + i, a, L_, b[i]);
        redc(r, t);
    }

    // r = a^2 / R mod n for a below n: the products a_i a_j (i < j) once,
    // doubled, plus the squares a_i^2.
    void sqr(Limb* r, const Limb* a) const {
        const size_t L = L_;
        Limb t[2 * kMaxLimbs];
        std::memset(t, 0, 2 * L * sizeof(Limb));
        for (size_t i = 0; i + 1 < L; ++i) t[i + L] = row_(t + 2 * i + 1, a + i + 1, L - 1 - i, a[i]);
        // Doubled (the half-sum is below 2^(128 L - 1): nothing is shifted
        // out) and the squares added, two limbs a turn.
        Limb top = 0, c = 0;
        for (size_t i = 0; i < L; ++i) {
            const Limb lo = t[2 * i], hi = t[2 * i + 1];
            const u128 sq = static_cast<u128>(a[i]) * a[i];
            t[2 * i] = fp256::addc(lo << 1 | top, static_cast<Limb>(sq), c);
            t[2 * i + 1] = fp256::addc(hi << 1 | lo >> 63, static_cast<Limb>(sq >> 64), c);
            top = hi >> 63;
        }
        redc(r, t);
    }

    // r = a / R mod n: out of Montgomery form.
    void from_mont(Limb* r, const Limb* a) const {
        Limb t[2 * kMaxLimbs];
        std::memcpy(t, a, L_ * sizeof(Limb));
        std::memset(t + L_, 0, L_ * sizeof(Limb));
        redc(r, t);
    }

    // r = a R mod n for a below n, by L steps of long division: each shifts
    // the remainder up one limb and takes off q n, with q estimated from the
    // top limbs (never too small, at most two too large: a normalised
    // divisor) and corrected by adding n back. q n is taken off as
    // q (R - n) added on and q R taken off the top limb, so that the step
    // runs on the multiplication row.
    void to_mont(Limb* r, const Limb* a) const {
        const size_t L = L_;
        const Limb top = n_[L - 1];
        Limb negN[kMaxLimbs];  // R - n
        const Limb zero[kMaxLimbs] = {};
        sub_n(negN, zero, n_, L);
        Limb buf[2 * kMaxLimbs + 1] = {};
        Limb* u = buf + L;  // the remainder, L + 1 limbs from u; moves down a limb a step
        std::memcpy(u, a, L * sizeof(Limb));
        for (size_t step = 0; step < L; ++step) {
            --u;  // u[0] = 0 already: the remainder times 2^64
            const Limb hi = u[L];
            const Limb q = hi >= top ? ~Limb{0} : div_2by1(hi, u[L - 1], top);
            Limb sign = hi + row_(u, negN, L, q) - q;  // the top limb: 0, or -1 or -2 when q was too large
            while (sign != 0) sign += add_n(u, u, n_, L);
            u[L] = 0;
        }
        std::memcpy(r, u, L * sizeof(Limb));
    }

private:
    // r = t / R mod n for t below n R (2L limbs, overwritten). Row i clears
    // limb i; its carry, due at limb i + L, waits in limb i until all rows
    // are done, and is then added in one pass.
    void redc(Limb* r, Limb* t) const {
        const size_t L = L_;
        for (size_t i = 0; i < L; ++i) t[i] = row_(t + i, n_, L, t[i] * n0_);
        const Limb c = add_n(r, t + L, t, L);
        if (c != 0 || at_least(r, n_, L)) sub_n(r, r, n_, L);  // below 2n before
    }

    const Limb* n_;
    size_t L_;
    Limb n0_;  // -n^-1 mod 2^64
    RowFn row_;
};

}  // namespace

bool public_power(const uint8_t* n, const uint8_t* in, size_t len, uint32_t e, uint8_t* out, RowFn row) {
    if (len == 0 || len % 8 != 0 || len > 8 * kMaxLimbs) return false;
    const size_t L = len / 8;
    Limb N[kMaxLimbs], s[kMaxLimbs], x[kMaxLimbs] = {};
    load(N, n, L);
    if ((N[0] & 1) == 0 || (N[L - 1] >> 63) == 0) return false;
    load(s, in, L);
    if (at_least(s, N, L)) sub_n(s, s, N, L);  // s < 2^(64 L) < 2n
    const Mont m(N, L, row);
    if (e == 0) {
        x[0] = 1;  // n > 1
    } else if (e == 1) {
        std::memcpy(x, s, L * sizeof(Limb));
    } else {
        // Left to right over the bits of e in Montgomery form; the last
        // multiplication, by s itself rather than s R, leaves the form.
        Limb a[kMaxLimbs];
        m.to_mont(a, s);
        std::memcpy(x, a, L * sizeof(Limb));
        const int topBit = 31 - __builtin_clz(e);
        for (int i = topBit - 1; i > 0; --i) {
            m.sqr(x, x);
            if ((e >> i) & 1) m.mul(x, x, a);
        }
        m.sqr(x, x);
        if (e & 1)
            m.mul(x, x, s);
        else
            m.from_mont(x, x);
    }
    store(out, x, L);
    return true;
}

}  // namespace kx::rsa
