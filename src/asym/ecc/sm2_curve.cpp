// The SM2 curve on the library's own field arithmetic: point formulas, the
// table of multiples of G, the three scalar multiplications, and the
// operations of sm2_curve.h on bytes.
#include "asym/ecc/sm2_curve.h"

#include <kxcommon/types.h>

#include <array>
#include <cstring>
#include <mutex>

#include "asym/field/ord_inv.h"
#include "asym/field/sm2p.h"
#include "internal/guard.h"
#include "internal/random.h"
#include "internal/secure.h"
#include "internal/verdict.h"

namespace kx::ecc::sm2curve {
namespace {

using fp256::load_be;
using fp256::lt_mask;
using fp256::store_be;

constexpr Limbs256 kA = fp256::from_hex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC");
constexpr Limbs256 kB = fp256::from_hex("28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93");
constexpr Limbs256 kGx = fp256::from_hex("32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7");
constexpr Limbs256 kGy = fp256::from_hex("BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0");

// Nonces drawn before giving up (a nonce fails with a chance of about 2^-254).
constexpr int kMaxAttempts = 1000;

// ---------------------------------------------------------------- masks

inline uint64_t nonzero_mask(uint64_t x) { return 0 - ((x | (0 - x)) >> 63); }
inline uint64_t zero_mask(const Limbs256& x) { return ~nonzero_mask(x[0] | x[1] | x[2] | x[3]); }

// k·2 as five limbs: the windows of the recodings below read bit -1 as 0.
using Shifted = std::array<uint64_t, 5>;
Shifted shifted(const Limbs256& k) {
    return {k[0] << 1, k[1] << 1 | k[0] >> 63, k[2] << 1 | k[1] >> 63, k[3] << 1 | k[2] >> 63, k[3] >> 63};
}

// Bits [pos - 1, pos - 1 + count) of k (count < 64, positions public).
uint64_t window(const Shifted& k2, int pos, int count) {
    const int limb = pos / 64, off = pos % 64;
    uint64_t v = limb < 5 ? k2[limb] >> off : 0;
    if (off + count > 64 && limb + 1 < 5) v |= k2[limb + 1] << (64 - off);
    return v & ((uint64_t{1} << count) - 1);
}

// The signed digit j of k in windows of W bits (Booth's recoding):
// d = b(Wj-1) + sum b(Wj+i) 2^i - b(Wj+W-1) 2^W, in [-2^(W-1), 2^(W-1)];
// k = sum d_j 2^(Wj). As its magnitude and a mask for a negative digit.
struct Digit {
    uint64_t mag, neg;
};
template <int W>
Digit booth(const Shifted& k2, int j) {
    const uint64_t v = window(k2, W * j, W + 1);
    const uint64_t s = (v >> 1) + (v & 1);
    const uint64_t neg = 0 - (v >> W);
    return {(s & ~neg) | (((uint64_t{1} << W) - s) & neg), neg};
}

// ------------------------------------------------------- field and points

// The table of multiples of G: row j holds m·2^(6j)·G for m = 1..32, affine,
// in Montgomery form (the same bits for every implementation).
constexpr int kCombBits = 6;
constexpr int kCombRows = (257 + kCombBits - 1) / kCombBits;  // the digits of a 256-bit scalar
constexpr int kCombEntries = 1 << (kCombBits - 1);
struct Entry {
    Limbs256 x, y;
};
struct BaseTable {
    Entry row[kCombRows][kCombEntries];
};

// The window of the constant-time multiplication by a point.
constexpr int kVarBits = 5;
constexpr int kVarDigits = (257 + kVarBits - 1) / kVarBits;
constexpr int kVarEntries = 1 << (kVarBits - 1);

// The widths of the wNAF of the verification: G's odd multiples up to 31 G
// are row 0 of the table; Q's up to 15 Q are made per call.
constexpr int kNafBitsG = kCombBits;
constexpr int kNafBitsQ = 5;
constexpr int kNafLen = 257;

const BaseTable& base_table();

template <Impl I>
struct Curve {
    using Fp = Fp256<fp256::Sm2Prime, I>;
    static constexpr Fp b = Fp::from_int(kB);

    struct Affine {
        Fp x, y;
    };
    // x = X/Z², y = Y/Z³; Z = 0 at infinity.
    struct Jacobian {
        Fp x, y, z;
    };
    // x = X/Z, y = Y/Z; (0 : Y : 0) is the point at infinity.
    struct Proj {
        Fp x, y, z;
    };

    static Affine load(const uint8_t xy[kPoint]) {
        return {Fp::from_bytes_mod(xy), Fp::from_bytes_mod(xy + kLen)};
    }
    static void store(const Affine& p, uint8_t xy[kPoint]) {
        p.x.to_bytes(xy);
        p.y.to_bytes(xy + kLen);
    }
    static Affine entry(const Entry& e) { return {Fp::from_mont(e.x), Fp::from_mont(e.y)}; }
    static Jacobian jacobian(const Affine& p) { return {p.x, p.y, Fp::one()}; }

    static bool on_curve(const Affine& p) { return p.y.sqr() == (p.x.sqr() - Fp::from_u64(3)) * p.x + b; }

    // The inverse (0 for 0) by division steps: faster here than the 256
    // squarings of x^(p - 2).
    static Fp inv(const Fp& x) { return invert(x); }

    static Affine to_affine(const Proj& p) {
        const Fp zi = inv(p.z);
        return {p.x * zi, p.y * zi};
    }
    static Affine to_affine(const Jacobian& p) {
        const Fp zi = inv(p.z), zi2 = zi.sqr();
        return {p.x * zi2, p.y * zi2 * zi};
    }
    static Proj to_proj(const Jacobian& p) { return {p.x * p.z, p.y, p.z.sqr() * p.z}; }

    static Jacobian select(uint64_t mask, const Jacobian& a, const Jacobian& c) {
        return {Fp::select(mask, a.x, c.x), Fp::select(mask, a.y, c.y), Fp::select(mask, a.z, c.z)};
    }
    static Proj select(uint64_t mask, const Proj& a, const Proj& c) {
        return {Fp::select(mask, a.x, c.x), Fp::select(mask, a.y, c.y), Fp::select(mask, a.z, c.z)};
    }

    // x/2: x, or x + p when x is odd, shifted right (the Montgomery form
    // halves with the number).
    static Fp half(const Fp& x) {
        const Limbs256& v = x.mont();
        const uint64_t odd = 0 - (v[0] & 1);
        const Limbs256 pm = {Fp::P[0] & odd, Fp::P[1] & odd, Fp::P[2] & odd, Fp::P[3] & odd};
        Limbs256 s{};
        const uint64_t carry = fp256::add(s, v, pm);
        return Fp::from_mont({s[0] >> 1 | s[1] << 63, s[1] >> 1 | s[2] << 63, s[2] >> 1 | s[3] << 63,
                              s[3] >> 1 | carry << 63});
    }

    // ---- Jacobian formulas for a = -3 (no exceptional cases handled) ----
    // The additions are counted as well as the products: an addition costs
    // about a quarter of a product here.

    // dbl-2004-hmv: 4M + 4S and ten additions. Leaves the point at infinity
    // there.
    static Jacobian dbl(const Jacobian& p) {
        const Fp delta = p.z.sqr();
        const Fp t = (p.x - delta) * (p.x + delta);
        const Fp alpha = t.dbl() + t;
        const Fp y2 = p.y.dbl();
        const Fp z3 = y2 * p.z;
        const Fp yy = y2.sqr();     // 4 Y²
        const Fp beta4 = yy * p.x;  // 4 X Y²
        const Fp x3 = alpha.sqr() - beta4.dbl();
        const Fp y3 = (beta4 - x3) * alpha - half(yy.sqr());  // 16 Y⁴ / 2
        return {x3, y3, z3};
    }

    // add-1998-cmo-2 with Z2 = 1: 8M + 3S, for p and q neither equal nor
    // opposite, p not at infinity. Also returns H and r, which tell the
    // exceptional cases apart.
    static Jacobian madd(const Jacobian& p, const Affine& q, Fp* hOut = nullptr, Fp* rOut = nullptr) {
        const Fp z1z1 = p.z.sqr();
        const Fp h = q.x * z1z1 - p.x, r = q.y * p.z * z1z1 - p.y;
        if (hOut) *hOut = h, *rOut = r;
        const Fp hh = h.sqr(), hhh = h * hh, v = p.x * hh;
        const Fp x3 = r.sqr() - hhh - v.dbl();
        const Fp y3 = r * (v - x3) - p.y * hhh;
        return {x3, y3, p.z * h};
    }

    // add-1998-cmo-2: 12M + 4S, under the same conditions. Also returns H
    // and r, which tell the exceptional cases apart.
    static Jacobian add(const Jacobian& p, const Jacobian& q, Fp* hOut = nullptr, Fp* rOut = nullptr) {
        const Fp z1z1 = p.z.sqr(), z2z2 = q.z.sqr();
        const Fp u1 = p.x * z2z2, s1 = p.y * q.z * z2z2;
        const Fp h = q.x * z1z1 - u1, r = q.y * p.z * z1z1 - s1;
        if (hOut) *hOut = h, *rOut = r;
        const Fp hh = h.sqr(), hhh = h * hh, v = u1 * hh;
        const Fp x3 = r.sqr() - hhh - v.dbl();
        const Fp y3 = r * (v - x3) - s1 * hhh;
        return {x3, y3, p.z * q.z * h};
    }

    // ---- complete formulas for a = -3 (Renes, Costello, Batina 2016) ----

    // Algorithm 4: any two points, infinity included. 12M + 2 multiplications by b.
    static Proj add_complete(const Proj& p, const Proj& q) {
        Fp t0 = p.x * q.x, t1 = p.y * q.y, t2 = p.z * q.z;
        Fp t3 = (p.x + p.y) * (q.x + q.y) - (t0 + t1);        // X1 Y2 + X2 Y1
        const Fp t4 = (p.y + p.z) * (q.y + q.z) - (t1 + t2);  // Y1 Z2 + Y2 Z1
        const Fp xz = (p.x + p.z) * (q.x + q.z) - (t0 + t2);  // X1 Z2 + X2 Z1
        return complete_tail(t0, t1, t2, t3, t4, xz);
    }
    // Algorithm 5: q affine (not at infinity). 11M + 2 multiplications by b.
    static Proj madd_complete(const Proj& p, const Affine& q) {
        const Fp t0 = p.x * q.x, t1 = p.y * q.y, t2 = p.z;
        const Fp t3 = (p.x + p.y) * (q.x + q.y) - (t0 + t1);
        const Fp t4 = q.y * p.z + p.y;
        const Fp xz = q.x * p.z + p.x;
        return complete_tail(t0, t1, t2, t3, t4, xz);
    }
    // The common part of both, from X1X2, Y1Y2, Z1Z2 and the three cross sums.
    static Proj complete_tail(Fp t0, Fp t1, Fp t2, const Fp& t3, const Fp& t4, const Fp& xz) {
        Fp z3 = b * t2;
        Fp x3 = xz - z3;
        z3 = x3.dbl();
        x3 = x3 + z3;
        z3 = t1 - x3;
        x3 = t1 + x3;
        Fp y3 = b * xz;
        t1 = t2.dbl();
        t2 = t1 + t2;
        y3 = y3 - t2;
        y3 = y3 - t0;
        t1 = y3.dbl();
        y3 = t1 + y3;
        t1 = t0.dbl();
        t0 = t1 + t0;
        t0 = t0 - t2;
        t1 = t4 * y3;
        t2 = t0 * y3;
        y3 = x3 * z3;
        y3 = y3 + t2;
        x3 = t3 * x3;
        x3 = x3 - t1;
        z3 = t4 * z3;
        t1 = t3 * t0;
        z3 = z3 + t1;
        return {x3, y3, z3};
    }

    // ---- variable time (public points and scalars only) ----

    static bool infinite(const Jacobian& p) { return p.z.is_zero(); }

    // The sum s of the formula where H is not 0; else 2p (r = 0) or the
    // point at infinity.
    static Jacobian resolve_vt(const Jacobian& p, const Jacobian& s, const Fp& h, const Fp& r) {
        if (!h.is_zero()) return s;
        return r.is_zero() ? dbl(p) : Jacobian{Fp::one(), Fp::one(), Fp::zero()};
    }
    static Jacobian add_vt(const Jacobian& p, const Jacobian& q) {
        if (infinite(p)) return q;
        if (infinite(q)) return p;
        Fp h, r;
        const Jacobian s = add(p, q, &h, &r);
        return resolve_vt(p, s, h, r);
    }
    static Jacobian madd_vt(const Jacobian& p, const Affine& q) {
        if (infinite(p)) return jacobian(q);
        Fp h, r;
        const Jacobian s = madd(p, q, &h, &r);
        return resolve_vt(p, s, h, r);
    }

    // The wNAF of a public k: digits odd and below 2^(w-1) in magnitude, at
    // least w - 1 zeros after each non-zero one.
    static void wnaf(const Limbs256& k, int w, int8_t out[kNafLen]) {
        std::memset(out, 0, kNafLen);
        uint64_t v[5] = {k[0], k[1], k[2], k[3], 0};
        for (int i = 0; i < kNafLen; ++i) {
            if ((v[0] | v[1] | v[2] | v[3] | v[4]) == 0) break;
            if (v[0] & 1) {
                int64_t d = static_cast<int64_t>(v[0] & ((uint64_t{1} << w) - 1));
                if (d >= (int64_t{1} << (w - 1))) d -= int64_t{1} << w;
                out[i] = static_cast<int8_t>(d);
                // v -= d
                uint64_t c = 0;
                if (d > 0) {
                    v[0] = fp256::subb(v[0], static_cast<uint64_t>(d), c);
                    for (int l = 1; l < 5; ++l) v[l] = fp256::subb(v[l], 0, c);
                } else {
                    v[0] = fp256::addc(v[0], static_cast<uint64_t>(-d), c);
                    for (int l = 1; l < 5; ++l) v[l] = fp256::addc(v[l], 0, c);
                }
            }
            for (int l = 0; l < 4; ++l) v[l] = v[l] >> 1 | v[l + 1] << 63;
            v[4] >>= 1;
        }
    }

    // u·G + v·q by interleaved wNAF (either scalar may be absent).
    static Jacobian mul_vt(const Limbs256* u, const Jacobian& q, const Limbs256* v) {
        int8_t nu[kNafLen] = {}, nv[kNafLen] = {};
        if (u) wnaf(*u, kNafBitsG, nu);
        Jacobian odd[1 << (kNafBitsQ - 2)];
        if (v) {
            wnaf(*v, kNafBitsQ, nv);
            const Jacobian q2 = dbl(q);
            odd[0] = q;
            for (int i = 1; i < (1 << (kNafBitsQ - 2)); ++i) odd[i] = add_vt(odd[i - 1], q2);
        }
        const Entry* gs = base_table().row[0];  // m·G at index m - 1
        Jacobian acc{Fp::one(), Fp::one(), Fp::zero()};
        for (int i = kNafLen - 1; i >= 0; --i) {
            if (!infinite(acc)) acc = dbl(acc);
            if (const int d = nu[i]) {
                Affine g = entry(gs[(d < 0 ? -d : d) - 1]);
                if (d < 0) g.y = -g.y;
                acc = madd_vt(acc, g);
            }
            if (const int d = nv[i]) {
                Jacobian t = odd[((d < 0 ? -d : d) - 1) / 2];
                if (d < 0) t.y = -t.y;
                acc = add_vt(acc, t);
            }
        }
        return acc;
    }

    // ---- constant time ----

    // Row j of the table at a secret digit: the entry of its magnitude (all
    // zero for 0), negated for a negative digit; every entry is read.
    static Affine lookup(const Entry* row, const Digit& d) {
        Limbs256 x{}, y{};
        for (int i = 0; i < kCombEntries; ++i) {
            const uint64_t m = ~nonzero_mask(d.mag ^ static_cast<uint64_t>(i + 1));
            for (int l = 0; l < 4; ++l) {
                x[l] |= row[i].x[l] & m;
                y[l] |= row[i].y[l] & m;
            }
        }
        const Affine a{Fp::from_mont(x), Fp::from_mont(y)};
        return {a.x, Fp::select(d.neg, -a.y, a.y)};
    }
    static Jacobian lookup(const Jacobian* t, const Digit& d) {
        Limbs256 x{}, y{}, z{};
        for (int i = 0; i < kVarEntries; ++i) {
            const uint64_t m = ~nonzero_mask(d.mag ^ static_cast<uint64_t>(i + 1));
            for (int l = 0; l < 4; ++l) {
                x[l] |= t[i].x.mont()[l] & m;
                y[l] |= t[i].y.mont()[l] & m;
                z[l] |= t[i].z.mont()[l] & m;
            }
        }
        const Fp yy = Fp::from_mont(y);
        return {Fp::from_mont(x), Fp::select(d.neg, -yy, yy), Fp::from_mont(z)};
    }

    // k·G for a secret k < n. The windows go from the lowest up: the partial
    // sum stays below 2^(6j) in magnitude, so the mixed Jacobian addition
    // never meets an equal or opposite point until the top window, which
    // takes the complete formula. The result is at infinity only for k = 0.
    static Proj mul_base_ct(const Limbs256& k) {
        const BaseTable& table = base_table();
        const Shifted k2 = shifted(k);
        Jacobian acc{Fp::one(), Fp::one(), Fp::zero()};
        uint64_t inf = ~uint64_t{0};
        for (int j = 0; j < kCombRows - 1; ++j) {
            const Digit d = booth<kCombBits>(k2, j);
            const Affine a = lookup(table.row[j], d);
            const uint64_t take = nonzero_mask(d.mag);
            const Jacobian sum = select(inf, jacobian(a), madd(acc, a));
            acc = select(take, sum, acc);
            inf &= ~take;
        }
        const Digit d = booth<kCombBits>(k2, kCombRows - 1);
        const Affine a = lookup(table.row[kCombRows - 1], d);
        const Proj p = select(inf, Proj{Fp::zero(), Fp::one(), Fp::zero()}, to_proj(acc));
        const Proj r = select(nonzero_mask(d.mag), madd_complete(p, a), p);
        wipe_object(acc);
        return r;
    }

    // k·p for a secret k < n and p not at infinity. From the top digit down:
    // before the last addition the doubled partial sum is below n/2^4 in
    // magnitude and the added multiple below 2^4, so they differ unless
    // both are zero (tracked); the last addition takes the complete formula.
    // An affine p (Z = 1) makes its odd multiples by mixed additions.
    static Proj mul_ct(const Jacobian& p, const Limbs256& k, bool affine) {
        Jacobian t[kVarEntries];
        t[0] = p;
        t[1] = dbl(p);
        for (int i = 2; i < kVarEntries; ++i)
            t[i] = (i & 1) ? dbl(t[i / 2]) : affine ? madd(t[i - 1], {p.x, p.y}) : add(t[i - 1], p);
        const Shifted k2 = shifted(k);
        Jacobian acc{Fp::one(), Fp::one(), Fp::zero()};
        uint64_t inf = ~uint64_t{0};
        for (int j = kVarDigits - 1; j > 0; --j) {
            if (j < kVarDigits - 1)  // nothing to double before the top digit
                for (int i = 0; i < kVarBits; ++i) acc = dbl(acc);
            const Digit d = booth<kVarBits>(k2, j);
            const Jacobian a = lookup(t, d);
            const uint64_t take = nonzero_mask(d.mag);
            acc = select(take, select(inf, a, add(acc, a)), acc);
            inf &= ~take;
        }
        for (int i = 0; i < kVarBits; ++i) acc = dbl(acc);
        const Digit d = booth<kVarBits>(k2, 0);
        const Proj inf0{Fp::zero(), Fp::one(), Fp::zero()};
        const Proj a = select(nonzero_mask(d.mag), to_proj(lookup(t, d)), inf0);
        const Proj r = add_complete(select(inf, inf0, to_proj(acc)), a);
        wipe_object(acc);
        wipe_object(t);
        return r;
    }

    // ---- the operations of the header ----

    // The table, once.
    static void fill(BaseTable& table) {
        Jacobian base = jacobian({Fp::from_int(kGx), Fp::from_int(kGy)});
        for (int j = 0; j < kCombRows; ++j) {
            Jacobian m[kCombEntries];
            m[0] = base;
            m[1] = dbl(base);
            for (int i = 2; i < kCombEntries; ++i) m[i] = (i & 1) ? dbl(m[i / 2]) : add(m[i - 1], base);
            // To affine with one inversion: prefix products of the Z.
            Fp prefix[kCombEntries];
            prefix[0] = m[0].z;
            for (int i = 1; i < kCombEntries; ++i) prefix[i] = prefix[i - 1] * m[i].z;
            Fp inverse = inv(prefix[kCombEntries - 1]);
            for (int i = kCombEntries - 1; i >= 0; --i) {
                const Fp zi = i > 0 ? inverse * prefix[i - 1] : inverse;
                inverse = inverse * m[i].z;
                const Fp zi2 = zi.sqr();
                table.row[j][i] = {(m[i].x * zi2).mont(), (m[i].y * zi2 * zi).mont()};
            }
            for (int i = 0; i < kCombBits; ++i) base = dbl(base);
        }
    }

    static bool mul_base(const Limbs256& k, uint8_t out[kPoint]) {
        Wiped<Limbs256> reduced;
        *reduced = Scalar::from_int(k).to_int();
        const Affine a = to_affine(mul_base_ct(*reduced));
        store(a, out);
        return !declassify(zero_mask(*reduced));
    }

    // The products of the multiplications by a secret are secrets too (d·C1,
    // the agreement's point): their temporaries are wiped.
    static bool mul(const Limbs256& k, const uint8_t p[kPoint], uint8_t out[kPoint]) {
        Wiped<Limbs256> reduced;
        Wiped<Proj> r;
        Wiped<Affine> a;
        *reduced = Scalar::from_int(k).to_int();
        *r = mul_ct(jacobian(load(p)), *reduced, true);
        *a = to_affine(*r);
        store(*a, out);
        return !declassify(r->z.zero_mask());
    }

    static bool add_points(const uint8_t p1[kPoint], const uint8_t p2[kPoint], uint8_t out[kPoint]) {
        const Affine a = load(p1);
        const Proj r = madd_complete({a.x, a.y, Fp::one()}, load(p2));
        store(to_affine(r), out);
        return !r.z.is_zero();
    }

    static void mul_base_and(const Limbs256& k, const uint8_t p[kPoint], uint8_t kg[kPoint],
                             uint8_t kp[kPoint]) {
        Wiped<Proj> r1, r2;
        *r1 = mul_base_ct(k);
        *r2 = mul_ct(jacobian(load(p)), k, true);
        Wiped<Fp> both, z2;
        *both = inv(r1->z * r2->z);
        const Fp z1 = *both * r2->z;
        *z2 = *both * r1->z;
        store({r1->x * z1, r1->y * z1}, kg);
        Wiped<Affine> shared;
        *shared = {r2->x * *z2, r2->y * *z2};
        store(*shared, kp);
    }

    static bool agreement_point(const Limbs256& t, const uint8_t p[kPoint], const uint8_t r[kPoint],
                                const Limbs256& xbar, uint8_t out[kPoint]) {
        // P + x̄·R runs on public values only.
        const Jacobian q = add_vt(mul_vt(nullptr, jacobian(load(r)), &xbar), jacobian(load(p)));
        if (infinite(q)) {
            std::memset(out, 0, kPoint);
            return false;
        }
        Wiped<Limbs256> reduced;
        Wiped<Proj> u;
        Wiped<Affine> a;
        *reduced = Scalar::from_int(t).to_int();
        *u = mul_ct(q, *reduced, false);
        *a = to_affine(*u);
        store(*a, out);
        return !declassify(u->z.zero_mask());
    }

    static Limbs256 affine_x(const Proj& p) { return (p.x * inv(p.z)).to_int(); }

    static uint32_t sign(const uint8_t d[kLen], const uint8_t e[kLen], const uint8_t* k,
                         uint8_t sig[2 * kLen]) {
        // d in [1, n - 2]: 1 + d must be invertible.
        Limbs256 nMinus1{};
        fp256::sub(nMinus1, Order::p, {1, 0, 0, 0});
        Wiped<Limbs256> dInt, kInt;
        Wiped<uint8_t[kLen]> kBytes;
        *dInt = load_be(d);
        if (declassify(zero_mask(*dInt) | ~lt_mask(*dInt, nMinus1))) return KX_ERR_INVALID_DATA;
        Wiped<Scalar> ds, inv1d, ks, s;
        *ds = Scalar::from_int(*dInt);
        *inv1d = invert(*ds + Scalar::one());
        const Scalar es = Scalar::from_int(load_be(e));
        for (int attempt = 0;; ++attempt) {
            if (k != nullptr) {
                if (attempt > 0 || !valid_scalar(k)) return KX_ERR_INVALID_DATA;
                *kInt = load_be(k);
            } else {
                if (attempt == kMaxAttempts) return KX_ERR_OPERATION_FAILED;
                random_scalar(*kBytes);
                *kInt = load_be(*kBytes);
            }
            *ks = Scalar::from_int(*kInt);
            const Scalar r = es + Scalar::from_int(affine_x(mul_base_ct(*kInt)));
            // Start again when r = 0 or r + k = n.
            if (declassify(r.zero_mask() | (r + *ks).zero_mask())) continue;
            *s = *inv1d * (*ks - r * *ds);
            if (declassify(s->zero_mask())) continue;
            r.to_bytes(sig);
            s->to_bytes(sig + kLen);
            return KX_OK;
        }
    }

    static uint32_t verify(const uint8_t p[kPoint], const uint8_t e[kLen], const uint8_t sig[2 * kLen]) {
        const Limbs256 r = load_be(sig), s = load_be(sig + kLen);
        if (fp256::is_zero(r) || fp256::is_zero(s) || !lt_mask(r, Order::p) || !lt_mask(s, Order::p))
            return KX_ERR_VERIFY_FAILED;
        const Scalar rs = Scalar::from_int(r), ss = Scalar::from_int(s), t = rs + ss;
        if (t.is_zero()) return KX_ERR_VERIFY_FAILED;
        const Limbs256 u = ss.to_int(), v = t.to_int();
        const Jacobian x = mul_vt(&u, jacobian(load(p)), &v);
        if (infinite(x)) return KX_ERR_VERIFY_FAILED;
        // R = (e + x_P) mod n = r, without an inversion: x_P = X/Z² is
        // c = (r - e) mod n, or c + n where that is below p.
        const Limbs256 c = (rs - Scalar::from_int(load_be(e))).to_int();
        const Fp zz = x.z.sqr();
        if (x.x == Fp::from_int(c) * zz) return KX_OK;
        Limbs256 cn{};
        if (fp256::add(cn, c, Order::p) == 0 && lt_mask(cn, Fp::P) && x.x == Fp::from_int(cn) * zz)
            return KX_OK;
        return KX_ERR_VERIFY_FAILED;
    }
};

// The resolved implementation runs the operation.
template <class Op>
decltype(auto) run(Impl impl, Op&& op) {
    if (resolve(impl) == Impl::Adx) return op(Curve<Impl::Adx>{});
    return op(Curve<Impl::Portable>{});
}

BaseTable g_table;
std::once_flag g_tableOnce;

const BaseTable& base_table() {
    std::call_once(g_tableOnce, [] { Curve<Impl::Auto>::fill(g_table); });
    return g_table;
}

}  // namespace

Impl resolve(Impl impl) {
    if (impl != Impl::Auto) return impl;
    return fp256::has_adx() ? Impl::Adx : Impl::Portable;
}

void parameters(uint8_t out[4 * kLen]) {
    store_be(out, kA);
    store_be(out + kLen, kB);
    store_be(out + 2 * kLen, kGx);
    store_be(out + 3 * kLen, kGy);
}

bool on_curve(const uint8_t xy[kPoint]) {
    using C = Curve<Impl::Auto>;
    C::Fp x, y;
    return C::Fp::from_bytes(xy, x) && C::Fp::from_bytes(xy + kLen, y) && C::on_curve({x, y});
}

void random_scalar(uint8_t out[kLen], unsigned excluded) {
    Limbs256 upper{};
    fp256::sub(upper, Order::p, {1 + uint64_t{excluded}, 0, 0, 0});
    for (;;) {
        if (system_random(out, kLen) != 0) fail(KX_ERR_OPERATION_FAILED);
        Wiped<Limbs256> x;
        *x = load_be(out);
        // Uniform below n - 1 - excluded, then shifted up by one. Whether a
        // draw is kept says nothing about the one that is.
        if (declassify(lt_mask(*x, upper))) {
            fp256::add(*x, *x, {1, 0, 0, 0});
            store_be(out, *x);
            return;
        }
    }
}

bool valid_scalar(const uint8_t k[kLen]) {
    Wiped<Limbs256> v;
    *v = load_be(k);
    return !declassify(zero_mask(*v) | ~lt_mask(*v, Order::p));
}

bool mul_base(const uint8_t k[kLen], uint8_t out[kPoint], Impl impl) {
    Wiped<Limbs256> v;
    *v = load_be(k);
    return run(impl, [&](auto c) { return decltype(c)::mul_base(*v, out); });
}

bool mul(const uint8_t k[kLen], const uint8_t p[kPoint], uint8_t out[kPoint], Impl impl) {
    Wiped<Limbs256> v;
    *v = load_be(k);
    return run(impl, [&](auto c) { return decltype(c)::mul(*v, p, out); });
}

bool add(const uint8_t p1[kPoint], const uint8_t p2[kPoint], uint8_t out[kPoint], Impl impl) {
    return run(impl, [&](auto c) { return decltype(c)::add_points(p1, p2, out); });
}

void mul_base_and(const uint8_t k[kLen], const uint8_t p[kPoint], uint8_t kg[kPoint], uint8_t kp[kPoint],
                  Impl impl) {
    Wiped<Limbs256> v;
    *v = load_be(k);
    run(impl, [&](auto c) { decltype(c)::mul_base_and(*v, p, kg, kp); });
}

bool agreement_point(const uint8_t t[kLen], const uint8_t p[kPoint], const uint8_t r[kPoint],
                     const uint8_t xbar[kLen], uint8_t out[kPoint], Impl impl) {
    Wiped<Limbs256> v;
    *v = load_be(t);
    const Limbs256 xb = load_be(xbar);
    return run(impl, [&](auto c) { return decltype(c)::agreement_point(*v, p, r, xb, out); });
}

uint32_t sign(const uint8_t d[kLen], const uint8_t e[kLen], const uint8_t* k, uint8_t sig[2 * kLen],
              Impl impl) {
    return run(impl, [&](auto c) { return decltype(c)::sign(d, e, k, sig); });
}

uint32_t verify(const uint8_t p[kPoint], const uint8_t e[kLen], const uint8_t sig[2 * kLen], Impl impl) {
    return run(impl, [&](auto c) { return decltype(c)::verify(p, e, sig); });
}

void generate(uint8_t d[kLen], uint8_t p[kPoint], Impl impl) {
    random_scalar(d, 1);
    Wiped<Limbs256> v;
    *v = load_be(d);
    run(impl, [&](auto c) { decltype(c)::mul_base(*v, p); });
}

}  // namespace kx::ecc::sm2curve
