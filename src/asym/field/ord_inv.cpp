// Inversion by the constant-time division steps of Bernstein and Yang (a
// fixed number of steps, masks instead of branches), at the width of the
// modulus.
#include "asym/field/ord_inv.h"

#include <array>

#include "internal/secure.h"

namespace kx::ecc {
namespace {

// Numbers of the inversion in W signed limbs of 62 bits: limbs 0 to W - 2 in
// [0, 2^62), the top one signed; the value is the sum of limb_i 2^(62 i).
// W = bits / 62 + 1 leaves the top limb room for the sign and the values
// of up to 2n the steps produce.
using i128 = __int128;
constexpr int64_t kM62 = (int64_t{1} << 62) - 1;

template <size_t W>
using S62 = std::array<int64_t, W>;

// A value below 2^(62 W) from little-endian 64-bit limbs.
template <size_t W>
S62<W> to_s62(const uint64_t* x, size_t limbs) {
    S62<W> v{};
    for (size_t i = 0; i < W; ++i) {
        const size_t bit = 62 * i, at = bit / 64, off = bit % 64;
        uint64_t w = at < limbs ? x[at] >> off : 0;
        if (off > 2 && at + 1 < limbs) w |= x[at + 1] << (64 - off);
        v[i] = static_cast<int64_t>(w) & kM62;
    }
    return v;
}

// For a value in [0, 2^(64 limbs)).
template <size_t W>
void from_s62(const S62<W>& v, uint64_t* out, size_t limbs) {
    for (size_t i = 0; i < limbs; ++i) out[i] = 0;
    for (size_t i = 0; i < W; ++i) {
        const uint64_t w = static_cast<uint64_t>(v[i]);
        const size_t bit = 62 * i, at = bit / 64, off = bit % 64;
        if (at < limbs) out[at] |= w << off;
        if (off > 2 && at + 1 < limbs) out[at + 1] |= w >> (64 - off);
    }
}

// The low 64 bits (two's complement for a negative value).
template <size_t W>
uint64_t low64(const S62<W>& v) {
    return static_cast<uint64_t>(v[0]) | static_cast<uint64_t>(v[1]) << 62;
}

// Brings limbs 0 to W - 2 back into [0, 2^62), carrying into the top limb.
template <size_t W>
void carry(S62<W>& v) {
    for (size_t i = 0; i < W - 1; ++i) {
        v[i + 1] += v[i] >> 62;
        v[i] &= kM62;
    }
}

// mask all-ones: v += n (else unchanged).
template <size_t W>
void add_masked(S62<W>& v, const S62<W>& n, int64_t mask) {
    for (size_t i = 0; i < W; ++i) v[i] += n[i] & mask;
    carry(v);
}

// The transition of 62 division steps, scaled by 2^62: after them
// 2^62 (f, g) = (u f0 + v g0, q f0 + r g0).
struct Transition {
    int64_t u, v, q, r;
};

// 62 division steps of Bernstein and Yang on the low 64 bits of f and g
// (all that 62 steps look at), without a branch or a table. A step is
//   delta > 0 and g odd:  (delta, f, g) <- (1 - delta, g, (g - f) / 2)
//   otherwise:            (delta, f, g) <- (1 + delta, f, (g + (g mod 2) f) / 2)
// kept here with eta = -delta: g odd takes on f, negated when eta < 0; in
// that case f then takes on the sum, which makes it the old g. The rows of
// the transition follow f and g; the halving of g shows as a doubling of
// the row of f. Returns eta.
int64_t divsteps_62(int64_t eta, uint64_t f, uint64_t g, Transition& t) {
    uint64_t u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < 62; ++i) {
        uint64_t c1 = static_cast<uint64_t>(eta >> 63);  // eta < 0
        const uint64_t c2 = 0 - (g & 1);                 // g odd
        const uint64_t x = (f ^ c1) - c1, y = (u ^ c1) - c1, z = (v ^ c1) - c1;
        g += x & c2;
        q += y & c2;
        r += z & c2;
        c1 &= c2;  // the first rule
        eta = (eta ^ static_cast<int64_t>(c1)) - 1 - static_cast<int64_t>(c1);
        f += g & c1;
        u += q & c1;
        v += r & c1;
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    t = {static_cast<int64_t>(u), static_cast<int64_t>(v), static_cast<int64_t>(q), static_cast<int64_t>(r)};
    return eta;
}

// (f, g) <- (u f + v g, q f + r g) / 2^62, exactly.
template <size_t W>
void update_fg(S62<W>& f, S62<W>& g, const Transition& t) {
    i128 cf = static_cast<i128>(t.u) * f[0] + static_cast<i128>(t.v) * g[0];
    i128 cg = static_cast<i128>(t.q) * f[0] + static_cast<i128>(t.r) * g[0];
    cf >>= 62;  // the low 62 bits are zero
    cg >>= 62;
    for (size_t i = 1; i < W; ++i) {
        cf += static_cast<i128>(t.u) * f[i] + static_cast<i128>(t.v) * g[i];
        cg += static_cast<i128>(t.q) * f[i] + static_cast<i128>(t.r) * g[i];
        f[i - 1] = static_cast<int64_t>(cf) & kM62;
        g[i - 1] = static_cast<int64_t>(cg) & kM62;
        cf >>= 62;
        cg >>= 62;
    }
    f[W - 1] = static_cast<int64_t>(cf);
    g[W - 1] = static_cast<int64_t>(cg);
}

// (d, e) <- (u d + v e, q d + r e) / 2^62 mod n, with d and e in (-2n, n)
// before and after. md n is added to clear the low 62 bits: md starts as the
// multiple of n that turns a negative d or e into d + n or e + n (both then
// in (-n, n), so the sum over 2^62 is in (-n, n)), and the amount that clears
// the bits, below 2^62, is taken off it (adding a part in (-n, 0]). The same
// for me.
template <size_t W>
void update_de(S62<W>& d, S62<W>& e, const Transition& t, const S62<W>& n, uint64_t nInv62) {
    const int64_t sd = d[W - 1] >> 63, se = e[W - 1] >> 63;
    int64_t md = (t.u & sd) + (t.v & se);
    int64_t me = (t.q & sd) + (t.r & se);
    i128 cd = static_cast<i128>(t.u) * d[0] + static_cast<i128>(t.v) * e[0];
    i128 ce = static_cast<i128>(t.q) * d[0] + static_cast<i128>(t.r) * e[0];
    md -= static_cast<int64_t>((nInv62 * static_cast<uint64_t>(cd) + static_cast<uint64_t>(md)) & kM62);
    me -= static_cast<int64_t>((nInv62 * static_cast<uint64_t>(ce) + static_cast<uint64_t>(me)) & kM62);
    cd += static_cast<i128>(n[0]) * md;
    ce += static_cast<i128>(n[0]) * me;
    cd >>= 62;  // the low 62 bits are zero
    ce >>= 62;
    for (size_t i = 1; i < W; ++i) {
        cd += static_cast<i128>(t.u) * d[i] + static_cast<i128>(t.v) * e[i] + static_cast<i128>(n[i]) * md;
        ce += static_cast<i128>(t.q) * d[i] + static_cast<i128>(t.r) * e[i] + static_cast<i128>(n[i]) * me;
        d[i - 1] = static_cast<int64_t>(cd) & kM62;
        e[i - 1] = static_cast<int64_t>(ce) & kM62;
        cd >>= 62;
        ce >>= 62;
    }
    d[W - 1] = static_cast<int64_t>(cd);
    e[W - 1] = static_cast<int64_t>(ce);
}

// The division steps that bring g to zero for inputs of `bits` bits
// (Bernstein and Yang, "Fast constant-time gcd computation and modular
// inversion", theorem 11.2), in batches of 62: 741 steps, 12 batches, for
// 256 bits.
int batches(unsigned bits) {
    const unsigned steps = bits < 46 ? (49 * bits + 80) / 17 : (49 * bits + 57) / 17;
    return static_cast<int>((steps + 61) / 62);
}

// f ends as +-1 and d as +-a^-1.
template <size_t W>
void inverse(const uint64_t* a, const uint64_t* modulus, size_t limbs, unsigned bits, uint64_t* out) {
    const S62<W> n = to_s62<W>(modulus, limbs);
    const uint64_t nInv62 = (0 - fp256::neg_inv64(modulus[0])) & kM62;  // n^-1 mod 2^62
    Wiped<S62<W>> f, g, d, e;
    *f = n;
    *g = to_s62<W>(a, limbs);
    *d = {};
    *e = {1};
    int64_t eta = -1;  // delta = 1
    Wiped<Transition> t;
    for (int i = batches(bits); i > 0; --i) {
        eta = divsteps_62(eta, low64(*f), low64(*g), *t);
        update_fg(*f, *g, *t);
        update_de(*d, *e, *t, n, nInv62);
    }
    // d in (-2n, n); negated when f = -1, then brought into [0, n).
    const int64_t negative = (*f)[W - 1] >> 63;
    for (int64_t& limb : *d) limb = (limb ^ negative) - negative;
    carry(*d);
    add_masked(*d, n, (*d)[W - 1] >> 63);
    add_masked(*d, n, (*d)[W - 1] >> 63);
    Wiped<S62<W>> reduced;
    *reduced = *d;
    for (size_t i = 0; i < W; ++i) (*reduced)[i] -= n[i];
    carry(*reduced);
    const int64_t below = (*reduced)[W - 1] >> 63;  // d < n: keep d
    for (size_t i = 0; i < W; ++i) (*d)[i] = ((*d)[i] & below) | ((*reduced)[i] & ~below);
    wipe_object(eta);
    from_s62(*d, out, limbs);
}

}  // namespace

void safegcd_inverse(const uint64_t* a, const uint64_t* n, size_t limbs, unsigned bits, uint64_t* out) {
    // The smallest width that serves: the curve orders of 192 to 256, 384
    // and 521 bits, and any explicit order up to the limit.
    const unsigned needed = bits / 62 + 1;
    if (needed <= 4) return inverse<4>(a, n, limbs, bits, out);
    if (needed <= 5) return inverse<5>(a, n, limbs, bits, out);
    if (needed <= 7) return inverse<7>(a, n, limbs, bits, out);
    if (needed <= 9) return inverse<9>(a, n, limbs, bits, out);
    return inverse<kMaxInverseLimbs + 1>(a, n, limbs, bits, out);
}

}  // namespace kx::ecc
