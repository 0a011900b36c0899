// Montgomery exponentiation for public RSA values on the core of
// rsa/mont.h. The modulus has its top bit set, which makes it a normalised
// divisor for the long division that brings s into Montgomery form.
#include "asym/rsa/public.h"

#include <cstring>

#include "asym/rsa/mont.h"

namespace kx::rsa {

namespace {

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

// r = a R mod n for a below n (n of L limbs, top bit set), by L steps of
// long division: each shifts the remainder up one limb and takes off q n,
// with q estimated from the top limbs (never too small, at most two too
// large: a normalised divisor) and corrected by adding n back. q n is taken
// off as q (R - n) added on and q R taken off the top limb, so that the step
// runs on the multiplication row.
void to_mont(Limb* r, const Limb* a, const Limb* n, size_t L, RowFn row) {
    const Limb top = n[L - 1];
    Limb negN[kMaxLimbs];  // R - n
    const Limb zero[kMaxLimbs] = {};
    sub_n(negN, zero, n, L);
    Limb buf[2 * kMaxLimbs + 1] = {};
    Limb* u = buf + L;  // the remainder, L + 1 limbs from u; moves down a limb a step
    std::memcpy(u, a, L * sizeof(Limb));
    for (size_t step = 0; step < L; ++step) {
        --u;  // u[0] = 0 already: the remainder times 2^64
        const Limb hi = u[L];
        const Limb q = hi >= top ? ~Limb{0} : div_2by1(hi, u[L - 1], top);
        Limb sign = hi + row(u, negN, L, q) - q;  // the top limb: 0, or -1 or -2 when q was too large
        while (sign != 0) sign += add_n(u, u, n, L);
        u[L] = 0;
    }
    std::memcpy(r, u, L * sizeof(Limb));
}

}  // namespace

bool public_power(const uint8_t* n, const uint8_t* in, size_t len, uint32_t e, uint8_t* out, RowFn row) {
    if (len == 0 || len % 8 != 0 || len > 8 * kMaxLimbs) return false;
    const size_t L = len / 8;
    Limb N[kMaxLimbs], s[kMaxLimbs], x[kMaxLimbs] = {}, scratch[2 * kMaxLimbs];
    load_be(N, n, L);
    if ((N[0] & 1) == 0 || (N[L - 1] >> 63) == 0) return false;
    load_be(s, in, L);
    if (at_least(s, N, L)) sub_n(s, s, N, L);  // s < 2^(64 L) < 2n
    const Mont m(N, L, row, scratch);
    if (e == 0) {
        x[0] = 1;  // n > 1
    } else if (e == 1) {
        std::memcpy(x, s, L * sizeof(Limb));
    } else {
        // Left to right over the bits of e in Montgomery form; the last
        // multiplication, by s itself rather than s R, leaves the form (and
        // is below 2n, as is the reduction: one subtraction makes it exact).
        Limb a[kMaxLimbs];
        to_mont(a, s, N, L, row);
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
            m.reduce(x, x);
        if (at_least(x, N, L)) sub_n(x, x, N, L);
    }
    store_be(out, x, L);
    return true;
}

}  // namespace kx::rsa
