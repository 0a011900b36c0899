// Fq12 arithmetic of the SM9 tower.
#include "asym/sm9/tower.h"

#include "asym/sm9/window.h"

namespace kx::sm9 {

bool operator==(const Fq12& x, const Fq12& y) {
    Fq4 d0 = x.c0 - y.c0, d1 = x.c1 - y.c1, d2 = x.c2 - y.c2;
    return (d0.zero_mask() & d1.zero_mask() & d2.zero_mask()) != 0;
}

bool Fq12::is_one() const { return *this == one(); }

// Karatsuba over the cubic extension (w³ = v): six Fq4 multiplications.
Fq12 operator*(const Fq12& x, const Fq12& y) {
    Fq4 v0 = x.c0 * y.c0, v1 = x.c1 * y.c1, v2 = x.c2 * y.c2;
    return {
        v0 + ((x.c1 + x.c2) * (y.c1 + y.c2) - v1 - v2).mul_v(),
        (x.c0 + x.c1) * (y.c0 + y.c1) - v0 - v1 + v2.mul_v(),
        (x.c0 + x.c2) * (y.c0 + y.c2) - v0 - v2 + v1,
    };
}

// Chung–Hasan squaring: (a + bw + cw²)² = (a² + 2bc·v) + (2ab + c²·v)w + (b² + 2ac)w².
Fq12 Fq12::sqr() const {
    Fq4 s0 = c0.sqr(), s1 = (c0 * c1).dbl(), s2 = (c0 - c1 + c2).sqr(), s3 = (c1 * c2).dbl(), s4 = c2.sqr();
    return {s0 + s3.mul_v(), s1 + s4.mul_v(), s1 + s2 + s3 - s0 - s4};
}

// x·(A + Bw + Cw²) = a·A + v(c·B + b·C) for the cofactors below.
Fq12 Fq12::inv() const {
    Fq4 A = c0.sqr() - (c1 * c2).mul_v();
    Fq4 B = c2.sqr().mul_v() - c0 * c1;
    Fq4 C = c1.sqr() - c0 * c2;
    Fq4 f = (c0 * A + (c2 * B + c1 * C).mul_v()).inv();
    return {A * f, B * f, C * f};
}

// With x = Σ h_j w^j (h_j in Fq2, j = 0..5; h_j of c_i is the constant part
// for j = i and the v part for j = i + 3), x^(q^k) = Σ φ^k(h_j) γ_k^j w^j,
// φ being the conjugation of Fq2 for odd k.
Fq12 Fq12::frobenius(int k) const {
    const Fq* g = kFrob.v[k - 1];
    auto map = [k](const Fq2& h, const Fq& gj) { return (k & 1 ? h.conj() : h) * gj; };
    Fq12 r;
    r.c0 = {k & 1 ? c0.a0.conj() : c0.a0, map(c0.a1, g[3])};
    r.c1 = {map(c1.a0, g[1]), map(c1.a1, g[4])};
    r.c2 = {map(c2.a0, g[2]), map(c2.a1, g[5])};
    return r;
}

// Granger–Scott: for x = a + bw + cw² in the cyclotomic subgroup,
// x² = (3a² − 2ā) + (3c²·v + 2b̄)w + (3b² − 2c̄)w², the bar being the
// conjugation of Fq4 over Fq2.
Fq12 Fq12::cyclotomic_sqr() const {
    Fq4 a2 = c0.sqr(), b2 = c1.sqr(), cc = c2.sqr().mul_v();
    return {
        (a2 - c0.conj()).dbl() + a2,
        (cc + c1.conj()).dbl() + cc,
        (b2 - c2.conj()).dbl() + b2,
    };
}

Fq12 Fq12::cyclotomic_pow(const Limbs256& e) const {
    return window_pow(
        *this, one(), e, [](const Fq12& a, const Fq12& b) { return a * b; },
        [](const Fq12& a) { return a.cyclotomic_sqr(); });
}

Fq12 mul_by_line(const Fq12& f, const Line& l) {
    Fq4 A{l.a0, l.a1};
    Fq4 f0A = f.c0 * A, f1A = f.c1 * A, f1C = f.c1 * l.c, f2C = f.c2 * l.c;
    Fq4 AC{l.a0 + l.c, l.a1};
    return {
        f0A + f1C.mul_v(),
        f1A + f2C.mul_v(),
        (f.c0 + f.c2) * AC - f0A - f2C,
    };
}

namespace {

void put_fq2(uint8_t*& p, const Fq2& x) {
    x.a1.to_bytes(p);
    x.a0.to_bytes(p + 32);
    p += 64;
}
bool get_fq2(const uint8_t*& p, Fq2& x) {
    bool hi = Fq::from_bytes(p, x.a1);
    bool lo = Fq::from_bytes(p + 32, x.a0);
    p += 64;
    return hi && lo;
}

}  // namespace

void Fq12::to_bytes(uint8_t out[kBytes]) const {
    uint8_t* p = out;
    for (const Fq4* c : {&c2, &c1, &c0}) {
        put_fq2(p, c->a1);
        put_fq2(p, c->a0);
    }
}

bool Fq12::from_bytes(const uint8_t in[kBytes], Fq12& out) {
    const uint8_t* p = in;
    bool ok = true;
    for (Fq4* c : {&out.c2, &out.c1, &out.c0}) {
        ok &= get_fq2(p, c->a1);
        ok &= get_fq2(p, c->a0);
    }
    return ok;
}

}  // namespace kx::sm9
