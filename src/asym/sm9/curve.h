// The SM9 groups: G1 = E(Fq) with E: y² = x³ + 5, and G2 on the sextic
// twist E': y² = x³ + 5u over Fq2. Both have prime order N (E(Fq) has no
// cofactor).
//
// Scalar multiplication uses homogeneous projective coordinates and the
// complete addition law for a = 0 curves (Renes–Costello–Batina), so the
// same operations run whatever the points and scalar are: no exceptional
// cases, no branches on secret values, table entries picked by masked scans.
#pragma once

#include <cstdint>

#include "asym/sm9/tower.h"

namespace kx::sm9 {

struct CurveG1 {
    using F = Fq;
    static constexpr Fq b = Fq::from_u64(5);
    static constexpr Fq b3 = Fq::from_u64(15);
};
struct CurveG2 {
    using F = Fq2;
    static constexpr Fq2 b = {Fq::zero(), Fq::from_u64(5)};
    static constexpr Fq2 b3 = {Fq::zero(), Fq::from_u64(15)};
};

template <class C>
struct Affine {
    typename C::F x, y;
    bool inf = false;  // the point at infinity (x, y unused)
};

// (X : Y : Z) for x = X/Z, y = Y/Z; the point at infinity is (0 : 1 : 0).
template <class C>
struct Proj {
    using F = typename C::F;
    F x, y, z;

    static constexpr Proj infinity() { return {F::zero(), F::one(), F::zero()}; }
    static constexpr Proj from(const Affine<C>& p) { return p.inf ? infinity() : Proj{p.x, p.y, F::one()}; }
    Affine<C> to_affine() const;
    Proj neg() const { return {x, -y, z}; }
    static Proj select(uint64_t mask, const Proj& a, const Proj& b) {
        return {F::select(mask, a.x, b.x), F::select(mask, a.y, b.y), F::select(mask, a.z, b.z)};
    }
};

using G1Affine = Affine<CurveG1>;
using G2Affine = Affine<CurveG2>;
using G1Proj = Proj<CurveG1>;
using G2Proj = Proj<CurveG2>;

template <class C>
bool on_curve(const Affine<C>& p);
template <class C>
Proj<C> add(const Proj<C>& p, const Proj<C>& q);
template <class C>
Proj<C> dbl(const Proj<C>& p);
// k·p for any 256-bit k, in constant time.
template <class C>
Proj<C> mul(const Proj<C>& p, const Limbs256& k);
template <class C>
Affine<C> mul(const Affine<C>& p, const Limbs256& k) {
    return mul(Proj<C>::from(p), k).to_affine();
}

// The generators of the standard.
inline constexpr G1Affine kP1 = {
    Fq::from_hex("93DE051D62BF718FF5ED0704487D01D6E1E4086909DC3280E8C4E4817C66DDDD"),
    Fq::from_hex("21FE8DDA4F21E607631065125C395BBC1C1C00CBFA6024350C464CD70A3EA616"),
};
inline constexpr G2Affine kP2 = {
    {Fq::from_hex("3722755292130B08D2AAB97FD34EC120EE265948D19C17ABF9B7213BAF82D65B"),
     Fq::from_hex("85AEF3D078640C98597B6027B441A01FF1DD2C190F5E93C454806C11D8806141")},
    {Fq::from_hex("A7CF28D519BE3DA65F3170153D278FF247EFBA98A71A08116215BBA5C999A7C7"),
     Fq::from_hex("17509B092E845C1266BA0D262CBEE6ED0736A96FA347C8BD856DC76B84EBEB96")},
};

// True when all n bytes are zero, in constant time.
inline bool all_zero(const uint8_t* p, size_t n) {
    uint8_t acc = 0;
    for (size_t i = 0; i < n; ++i) acc |= p[i];
    return acc == 0;
}

// Byte forms: G1 as x ‖ y (64 bytes), G2 as x1 ‖ x0 ‖ y1 ‖ y0 (128 bytes),
// the point at infinity as zeros.
constexpr size_t kG1Bytes = 64;
constexpr size_t kG2Bytes = 128;
void to_bytes(const G1Affine& p, uint8_t out[kG1Bytes]);
void to_bytes(const G2Affine& p, uint8_t out[kG2Bytes]);
// A G1 point received from outside: both coordinates below q and on E.
// (On E means of order N: the group has no cofactor.)
bool from_bytes_checked(const uint8_t in[kG1Bytes], G1Affine& out);
// Points the caller holds as keys or system parameters: coordinates are
// taken modulo q, nothing is checked; all zeros is the point at infinity.
G1Affine g1_from_bytes(const uint8_t in[kG1Bytes]);
G2Affine g2_from_bytes(const uint8_t in[kG2Bytes]);

}  // namespace kx::sm9
