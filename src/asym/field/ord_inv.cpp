// Inversion modulo the group order by the constant-time division steps of
// Bernstein and Yang (a fixed number of steps, masks instead of branches),
// with the result checked in a fixed-width Montgomery field over n.
#include "asym/field/ord_inv.h"

#include <kxcommon/ecc.h>

#include <array>

#include "asym/field/bn.h"
#include "asym/field/fp256.h"
#include "internal/secure.h"

namespace kx::ecc {
namespace {

// The group orders, as in the curve table.
struct OrderSm2 {
    static constexpr Limbs256 p =
        fp256::from_hex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123");
};
struct OrderP224 {
    static constexpr Limbs256 p = fp256::from_hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFF16A2E0B8F03E13DD29455C5C2A3D");
};
struct OrderP256 {
    static constexpr Limbs256 p =
        fp256::from_hex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
};
struct OrderSecp224k1 {
    static constexpr Limbs256 p =
        fp256::from_hex("010000000000000000000000000001DCE8D2EC6184CAF0A971769FB1F7");
};
struct OrderSecp256k1 {
    static constexpr Limbs256 p =
        fp256::from_hex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
};

// Numbers of the inversion in five signed limbs of 62 bits: limbs 0 to 3 in
// [0, 2^62), the top one signed; the value is the sum of limb_i 2^(62 i).
using i128 = __int128;
using S62 = std::array<int64_t, 5>;
constexpr int64_t kM62 = (int64_t{1} << 62) - 1;

constexpr S62 to_s62(const Limbs256& x) {
    return {static_cast<int64_t>(x[0]) & kM62, static_cast<int64_t>(x[0] >> 62 | x[1] << 2) & kM62,
            static_cast<int64_t>(x[1] >> 60 | x[2] << 4) & kM62,
            static_cast<int64_t>(x[2] >> 58 | x[3] << 6) & kM62, static_cast<int64_t>(x[3] >> 56)};
}

// For a value in [0, 2^256).
constexpr Limbs256 from_s62(const S62& v) {
    const auto w = [&](int i) { return static_cast<uint64_t>(v[i]); };
    return {w(0) | w(1) << 62, w(1) >> 2 | w(2) << 60, w(2) >> 4 | w(3) << 58, w(3) >> 6 | w(4) << 56};
}

// The low 64 bits (two's complement for a negative value).
constexpr uint64_t low64(const S62& v) {
    return static_cast<uint64_t>(v[0]) | static_cast<uint64_t>(v[1]) << 62;
}

// Brings limbs 0 to 3 back into [0, 2^62), carrying into the top limb.
void carry(S62& v) {
    for (int i = 0; i < 4; ++i) {
        v[i + 1] += v[i] >> 62;
        v[i] &= kM62;
    }
}

// mask all-ones: v += n (else unchanged).
void add_masked(S62& v, const S62& n, int64_t mask) {
    for (int i = 0; i < 5; ++i) v[i] += n[i] & mask;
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
void update_fg(S62& f, S62& g, const Transition& t) {
    i128 cf = static_cast<i128>(t.u) * f[0] + static_cast<i128>(t.v) * g[0];
    i128 cg = static_cast<i128>(t.q) * f[0] + static_cast<i128>(t.r) * g[0];
    cf >>= 62;  // the low 62 bits are zero
    cg >>= 62;
    for (int i = 1; i < 5; ++i) {
        cf += static_cast<i128>(t.u) * f[i] + static_cast<i128>(t.v) * g[i];
        cg += static_cast<i128>(t.q) * f[i] + static_cast<i128>(t.r) * g[i];
        f[i - 1] = static_cast<int64_t>(cf) & kM62;
        g[i - 1] = static_cast<int64_t>(cg) & kM62;
        cf >>= 62;
        cg >>= 62;
    }
    f[4] = static_cast<int64_t>(cf);
    g[4] = static_cast<int64_t>(cg);
}

// (d, e) <- (u d + v e, q d + r e) / 2^62 mod n, with d and e in (-2n, n)
// before and after. md n is added to clear the low 62 bits: md starts as the
// multiple of n that turns a negative d or e into d + n or e + n (both then
// in (-n, n), so the sum over 2^62 is in (-n, n)), and the amount that clears
// the bits, below 2^62, is taken off it (adding a part in (-n, 0]). The same
// for me.
void update_de(S62& d, S62& e, const Transition& t, const S62& n, uint64_t nInv62) {
    const int64_t sd = d[4] >> 63, se = e[4] >> 63;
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
    for (int i = 1; i < 5; ++i) {
        cd += static_cast<i128>(t.u) * d[i] + static_cast<i128>(t.v) * e[i] + static_cast<i128>(n[i]) * md;
        ce += static_cast<i128>(t.q) * d[i] + static_cast<i128>(t.r) * e[i] + static_cast<i128>(n[i]) * me;
        d[i - 1] = static_cast<int64_t>(cd) & kM62;
        e[i - 1] = static_cast<int64_t>(ce) & kM62;
        cd >>= 62;
        ce >>= 62;
    }
    d[4] = static_cast<int64_t>(cd);
    e[4] = static_cast<int64_t>(ce);
}

// a^-1 mod n for an odd n < 2^256 and a coprime to it (zero for a = 0), in
// a fixed number of steps: 741 division steps bring g to zero for inputs of
// 256 bits (Bernstein and Yang, "Fast constant-time gcd computation and
// modular inversion", theorem 11.2), run as 12 batches of 62. f ends as
// +-1 and d as +-a^-1.
Limbs256 safegcd_inverse(const Limbs256& a, const Limbs256& modulus) {
    const S62 n = to_s62(modulus);
    const uint64_t nInv62 = (0 - fp256::neg_inv64(modulus[0])) & kM62;  // n^-1 mod 2^62
    Wiped<S62> f, g, d, e;
    *f = n;
    *g = to_s62(a);
    *d = {};
    *e = {1, 0, 0, 0, 0};
    int64_t eta = -1;  // delta = 1
    Wiped<Transition> t;
    for (int i = 0; i < 12; ++i) {
        eta = divsteps_62(eta, low64(*f), low64(*g), *t);
        update_fg(*f, *g, *t);
        update_de(*d, *e, *t, n, nInv62);
    }
    // d in (-2n, n); negated when f = -1, then brought into [0, n).
    const int64_t negative = (*f)[4] >> 63;
    for (int64_t& limb : *d) limb = (limb ^ negative) - negative;
    carry(*d);
    add_masked(*d, n, (*d)[4] >> 63);
    add_masked(*d, n, (*d)[4] >> 63);
    Wiped<S62> reduced;
    *reduced = *d;
    for (int i = 0; i < 5; ++i) (*reduced)[i] -= n[i];
    carry(*reduced);
    const int64_t below = (*reduced)[4] >> 63;  // d < n: keep d
    for (int i = 0; i < 5; ++i) (*d)[i] = ((*d)[i] & below) | ((*reduced)[i] & ~below);
    wipe_object(eta);
    return from_s62(*d);
}

template <class Order>
void invert(BIGNUM* r, const BIGNUM* a) {
    using F = Fp256<Order>;
    Wiped<std::array<uint8_t, 32>> bytes;
    if (BN_bn2binpad(a, bytes->data(), 32) != 32) fail(KX_ERR_INVALID_DATA);
    Wiped<Limbs256> value, inverse;
    *value = fp256::load_be(bytes->data());
    *inverse = safegcd_inverse(*value, F::P);
    // a * a^-1 = 1 in the order's field also rules out a = 0 (mod n), and
    // a not below n.
    Wiped<F> x, y;
    *x = F::from_int(*value);
    *y = F::from_int(*inverse);
    if (!fp256::lt_mask(*value, F::P) || !(*x * *y == F::one())) fail(KX_ERR_INVALID_DATA);
    fp256::store_be(bytes->data(), *inverse);
    asym::load(r, bytes->data(), 32);
}

}  // namespace

bool order_inverse(uint32_t curveId, BIGNUM* r, const BIGNUM* a) {
    switch (curveId) {
        case KX_ECC_CURVE_SM2:
            invert<OrderSm2>(r, a);
            return true;
        case KX_ECC_CURVE_P224:
            invert<OrderP224>(r, a);
            return true;
        case KX_ECC_CURVE_P256:
            invert<OrderP256>(r, a);
            return true;
        case KX_ECC_CURVE_SECP224K1:
            invert<OrderSecp224k1>(r, a);
            return true;
        case KX_ECC_CURVE_SECP256K1:
            invert<OrderSecp256k1>(r, a);
            return true;
        default:
            return false;
    }
}

}  // namespace kx::ecc
