// The R-ate pairing: Miller loop over 6t + 2 on the twist in Jacobian
// coordinates with sparse line values, two Frobenius corrections, and the
// final exponentiation.
//
// Lines. A twist point (x', y') maps to E over Fq12 as (x'·w^-2, y'·w^-3).
// The line through T with slope λ' (on the twist), evaluated at P = (xP, yP)
// and multiplied by w³ (an Fq4 factor, removed by the final exponentiation),
// is (λ'x_T − y_T) + yP·v − λ'xP·w²: the sparse form of `Line`. Every line
// below is scaled by a further factor in Fq2 to clear denominators.
#include "asym/sm9/pairing.h"
#include "internal/secure.h"
#include "internal/verdict.h"

#include <kxcommon/sm9.h>

#include <stdexcept>

namespace kx::sm9 {
namespace {

struct Jacobian {  // x = X/Z², y = Y/Z³
    Fq2 x, y, z;
};

// T := 2T; the tangent at T (scaled by 2Y·Z³).
Line double_step(Jacobian& t, const G1Affine& p) {
    Fq2 a = t.x.sqr(), b = t.y.sqr(), c = b.sqr(), zz = t.z.sqr();
    Fq2 d = ((t.x + b).sqr() - a - c).dbl();
    Fq2 e = a.dbl() + a;
    Fq2 x3 = e.sqr() - d.dbl();
    Fq2 z3 = (t.y + t.z).sqr() - b - zz;  // 2YZ
    Line l{e * t.x - b.dbl(), (z3 * zz) * p.y, -((e * zz) * p.x)};
    t.y = e * (d - x3) - c.dbl().dbl().dbl();
    t.x = x3;
    t.z = z3;
    return l;
}

// T := T + Q for an affine Q; the line through T and Q (scaled by 2Z·H).
Line add_step(Jacobian& t, const G2Affine& q, const G1Affine& p) {
    Fq2 zz = t.z.sqr();
    Fq2 h = q.x * zz - t.x;
    Fq2 r = (q.y * t.z * zz - t.y).dbl();
    Fq2 hh = h.sqr();
    Fq2 i = hh.dbl().dbl();
    Fq2 j = h * i;
    Fq2 v = t.x * i;
    Fq2 z3 = (t.z + h).sqr() - zz - hh;  // 2ZH
    Line l{r * q.x - q.y * z3, z3 * p.y, -(r * p.x)};
    Fq2 x3 = r.sqr() - j - v.dbl();
    t.y = r * (v - x3) - (t.y * j).dbl();
    t.x = x3;
    t.z = z3;
    return l;
}

// 6t + 2 = 0x2400000000215D93E, 66 bits.
constexpr u128 kLoop = static_cast<u128>(6) * kT + 2;
constexpr int kLoopBits = 66;
static_assert((kLoop >> (kLoopBits - 1)) == 1);

// x^t for x in the cyclotomic subgroup (t is public).
Fq12 pow_t(const Fq12& x) {
    Fq12 r = x;
    for (int i = 61; i >= 0; --i) {
        r = r.cyclotomic_sqr();
        if ((kT >> i) & 1) r *= x;
    }
    return r;
}
static_assert((kT >> 63) == 0 && (kT >> 62) == 1);

}  // namespace

G2Affine frobenius(const G2Affine& q) {
    // (x', y') ↦ (x'^q·w^(2(1−q)), y'^q·w^(3(1−q))) with w^(q−1) = γ and γ^6 = −1.
    const Fq* g = kFrob.v[0];
    return {q.x.conj() * -g[4], q.y.conj() * -g[3], q.inf};
}

Fq12 miller_loop(std::span<const PairingArgs> pairs) {
    const size_t n = pairs.size();
    if (n > kMaxPairs) throw std::length_error("too many pairings in one product");
    Jacobian t[kMaxPairs];
    for (size_t k = 0; k < n; ++k) t[k] = {pairs[k].q.x, pairs[k].q.y, Fq2::one()};
    Fq12 f = Fq12::one();
    for (int i = kLoopBits - 2; i >= 0; --i) {
        f = f.sqr();
        for (size_t k = 0; k < n; ++k) f = mul_by_line(f, double_step(t[k], pairs[k].p));
        if ((kLoop >> i) & 1)
            for (size_t k = 0; k < n; ++k) f = mul_by_line(f, add_step(t[k], pairs[k].q, pairs[k].p));
    }
    for (size_t k = 0; k < n; ++k) {
        G2Affine q1 = frobenius(pairs[k].q);
        G2Affine q2 = frobenius(q1);
        q2.y = -q2.y;
        f = mul_by_line(f, add_step(t[k], q1, pairs[k].p));
        f = mul_by_line(f, add_step(t[k], q2, pairs[k].p));
    }
    return f;
}

Fq12 final_exponentiation(const Fq12& f) {
    // Easy part: f^((q^6 − 1)(q^2 + 1)); the result has norm one.
    Fq12 m = f.conj() * f.inv();
    m = m.frobenius(2) * m;

    // Hard part: m^((q^4 − q^2 + 1)/N) = m^(λ0 + λ1·q + λ2·q² + q³) with
    // λ2 = 6t² + 1, λ1 = −36t³ − 18t² − 12t + 1, λ0 = −36t³ − 30t² − 18t − 2,
    // as y0·y1²·y2^6·y3^12·y4^18·y5^30·y6^36 (Scott et al.'s addition chain).
    Fq12 mt = pow_t(m), mt2 = pow_t(mt), mt3 = pow_t(mt2);
    Fq12 y0 = m.frobenius(1) * m.frobenius(2) * m.frobenius(3);
    Fq12 y1 = m.conj();
    Fq12 y2 = mt2.frobenius(2);
    Fq12 y3 = mt.frobenius(1).conj();
    Fq12 y4 = (mt * mt2.frobenius(1)).conj();
    Fq12 y5 = mt2.conj();
    Fq12 y6 = (mt3 * mt3.frobenius(1)).conj();

    Fq12 t0 = y6.cyclotomic_sqr() * y4 * y5;
    Fq12 t1 = y3 * y5 * t0;
    t0 *= y2;
    t1 = t1.cyclotomic_sqr() * t0;
    t1 = t1.cyclotomic_sqr();
    t0 = t1 * y1;
    t1 *= y0;
    t0 = t0.cyclotomic_sqr();
    return t0 * t1;
}

bool in_gt(const Fq12& f) {
    // q ≡ 6t² (mod N). Any value of the final exponentiation passes; the test
    // catches a computation gone wrong. (Its squarings assume the cyclotomic
    // subgroup, which such a value has left: then the two sides differ.)
    Fq12 s = pow_t(pow_t(f)).cyclotomic_sqr();
    return f.frobenius(1) == s * s.cyclotomic_sqr();
}

uint32_t pairing(std::span<const PairingArgs> pairs, Fq12& out) {
    for (const PairingArgs& a : pairs)
        if (a.p.inf || a.q.inf) return KX_SM9_ERR_PAIRING;
    Fq12 f = miller_loop(pairs);
    // The values are secret in signing, decryption and the exchange; the
    // verdicts of the two checks are not.
    if (declassify(f.is_zero())) return KX_SM9_ERR_PAIRING;
    out = final_exponentiation(f);
    return declassify(in_gt(out)) ? KX_SM9_OK : KX_SM9_ERR_GT_CHECK;
}

}  // namespace kx::sm9
