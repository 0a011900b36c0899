// Points of G1 and G2: complete projective arithmetic, constant-time scalar
// multiplication and the byte forms.
#include "asym/sm9/curve.h"

#include "asym/sm9/window.h"
#include "internal/verdict.h"

namespace kx::sm9 {

template <class C>
bool on_curve(const Affine<C>& p) {
    if (p.inf) return false;
    return p.y.sqr() == p.x.sqr() * p.x + C::b;
}

template <class C>
Affine<C> Proj<C>::to_affine() const {
    if (declassify(z.is_zero())) return {F::zero(), F::zero(), true};  // a verdict, also for secret multiples
    F zi = z.inv();
    return {x * zi, y * zi, false};
}

// Complete addition for y² = x³ + b (Renes–Costello–Batina, algorithm 7).
template <class C>
Proj<C> add(const Proj<C>& p, const Proj<C>& q) {
    using F = typename C::F;
    F t0 = p.x * q.x, t1 = p.y * q.y, t2 = p.z * q.z;
    F t3 = (p.x + p.y) * (q.x + q.y) - (t0 + t1);
    F t4 = (p.y + p.z) * (q.y + q.z) - (t1 + t2);
    F y3 = (p.x + p.z) * (q.x + q.z) - (t0 + t2);
    t0 = t0.dbl() + t0;
    t2 = C::b3 * t2;
    F z3 = t1 + t2;
    t1 = t1 - t2;
    y3 = C::b3 * y3;
    F x3 = t3 * t1 - t4 * y3;
    y3 = y3 * t0 + t1 * z3;
    z3 = z3 * t4 + t0 * t3;
    return {x3, y3, z3};
}

// Complete doubling for y² = x³ + b (algorithm 9 of the same paper).
template <class C>
Proj<C> dbl(const Proj<C>& p) {
    using F = typename C::F;
    F t0 = p.y.sqr();
    F z3 = t0.dbl().dbl().dbl();
    F t1 = p.y * p.z;
    F t2 = C::b3 * p.z.sqr();
    F x3 = t2 * z3;
    F y3 = t0 + t2;
    z3 = t1 * z3;
    t2 = t2.dbl() + t2;
    t0 = t0 - t2;
    y3 = t0 * y3 + x3;
    x3 = (t0 * (p.x * p.y)).dbl();
    return {x3, y3, z3};
}

template <class C>
Proj<C> mul(const Proj<C>& p, const Limbs256& k) {
    return window_pow(
        p, Proj<C>::infinity(), k, [](const Proj<C>& a, const Proj<C>& b) { return add(a, b); },
        [](const Proj<C>& a) { return dbl(a); });
}

template bool on_curve(const G1Affine&);
template bool on_curve(const G2Affine&);
template struct Proj<CurveG1>;
template struct Proj<CurveG2>;
template G1Proj add(const G1Proj&, const G1Proj&);
template G2Proj add(const G2Proj&, const G2Proj&);
template G1Proj dbl(const G1Proj&);
template G2Proj dbl(const G2Proj&);
template G1Proj mul(const G1Proj&, const Limbs256&);
template G2Proj mul(const G2Proj&, const Limbs256&);

// ------------------------------------------------------------ byte forms

void to_bytes(const G1Affine& p, uint8_t out[kG1Bytes]) {
    G1Affine z{};
    const G1Affine& s = p.inf ? z : p;
    s.x.to_bytes(out);
    s.y.to_bytes(out + 32);
}

void to_bytes(const G2Affine& p, uint8_t out[kG2Bytes]) {
    G2Affine z{};
    const G2Affine& s = p.inf ? z : p;
    s.x.a1.to_bytes(out);
    s.x.a0.to_bytes(out + 32);
    s.y.a1.to_bytes(out + 64);
    s.y.a0.to_bytes(out + 96);
}

bool from_bytes_checked(const uint8_t in[kG1Bytes], G1Affine& out) {
    G1Affine p{};
    if (!Fq::from_bytes(in, p.x) || !Fq::from_bytes(in + 32, p.y) || !on_curve(p)) return false;
    out = p;
    return true;
}

// The bytes may be a user key: whether they are all zero (the point at
// infinity) is the one thing about them that steers what follows.
G1Affine g1_from_bytes(const uint8_t in[kG1Bytes]) {
    return {Fq::from_bytes_mod(in), Fq::from_bytes_mod(in + 32), declassify(all_zero(in, kG1Bytes))};
}

G2Affine g2_from_bytes(const uint8_t in[kG2Bytes]) {
    return {{Fq::from_bytes_mod(in + 32), Fq::from_bytes_mod(in)},
            {Fq::from_bytes_mod(in + 96), Fq::from_bytes_mod(in + 64)},
            declassify(all_zero(in, kG2Bytes))};
}

}  // namespace kx::sm9
