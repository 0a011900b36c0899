// The SM9 arithmetic: the 256-bit Montgomery field against OpenSSL, the
// tower's laws and Frobenius maps, G1 against OpenSSL's curve code, G2
// against the published keys, and the pairing against the published values.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>

#include "asym/sm9/pairing.h"
#include "internal/ossl.h"
#include "testutil.h"

namespace kx::sm9 {
namespace {

using kxt::Bytes;

// Each limb is a raw 64-bit draw with the least significant limb first, so the value may exceed
// either modulus. Callers that need a field element pass it through from_int, which reduces it.
Limbs256 random_limbs(kxt::Rng& rng) { return {rng.next(), rng.next(), rng.next(), rng.next()}; }
Fq random_fq(kxt::Rng& rng) { return Fq::from_int(random_limbs(rng)); }
Fq2 random_fq2(kxt::Rng& rng) { return {random_fq(rng), random_fq(rng)}; }
Fq4 random_fq4(kxt::Rng& rng) { return {random_fq2(rng), random_fq2(rng)}; }
Fq12 random_fq12(kxt::Rng& rng) { return {random_fq4(rng), random_fq4(rng), random_fq4(rng)}; }

// Goes through 32 big-endian bytes, the form BN_bin2bn reads. Nothing is reduced on the way, so a
// modulus or an all-ones value arrives unchanged.
ossl::Bn to_bn(const Limbs256& x) {
    uint8_t b[32];
    fp256::store_be(b, x);
    ossl::Bn r(BN_bin2bn(b, 32, nullptr));
    return r;
}
// BN_bn2binpad pads on the left with zeros, so a small result still fills all 32 bytes that
// load_be reads. Any return other than 32 means the number did not fit.
Limbs256 from_bn(const BIGNUM* x) {
    uint8_t b[32];
    EXPECT_EQ(BN_bn2binpad(x, b, 32), 32);
    return fp256::load_be(b);
}

// Plain square-and-multiply with general multiplication, for checking.
Fq12 naive_pow(const Fq12& x, const Limbs256& e) {
    // Starting from one makes a zero exponent return one.
    Fq12 r = Fq12::one();
    // Scans from the top bit down; bit 70, for example, is bit 6 of limb 1. Leading zero bits only
    // square one. For e = 5, binary 101, r goes from 1 to x, then x², then x⁴·x = x⁵.
    for (int i = 255; i >= 0; --i) {
        r = r.sqr();
        if ((e[i / 64] >> (i % 64)) & 1) r = r * x;
    }
    return r;
}

// An element of the cyclotomic subgroup: a random value after the easy part
// of the final exponentiation.
Fq12 random_cyclotomic(kxt::Rng& rng) {
    // The order of the full group, q^12 − 1, factors as (q^6 − 1)(q^2 + 1)(q^4 − q^2 + 1). Raising
    // to the first two factors leaves an element whose order divides the third, which is where the
    // cyclotomic shortcuts hold.
    Fq12 f = random_fq12(rng);
    // conj is the power q^6, so this is f^(q^6 − 1).
    Fq12 m = f.conj() * f.inv();
    // Raises m to q^2 + 1: one Frobenius map and one multiplication in place of a long
    // exponentiation.
    return m.frobenius(2) * m;
}

// The hex_of overloads let tests compare encodings as text, so a mismatch prints both values in
// full.
std::string hex_of(const Fq12& f) {
    uint8_t b[Fq12::kBytes];
    f.to_bytes(b);
    return kxt::hex(b, sizeof b);
}
std::string hex_of(const G1Affine& p) {
    uint8_t b[kG1Bytes];
    to_bytes(p, b);
    return kxt::hex(b, sizeof b);
}
std::string hex_of(const G2Affine& p) {
    uint8_t b[kG2Bytes];
    to_bytes(p, b);
    return kxt::hex(b, sizeof b);
}

// The text must hold at least 64 digits, because load_be gets a bare pointer and reads 32 bytes.
Limbs256 limbs_of_hex(std::string_view hex) {
    Bytes b = kxt::unhex(hex);
    return fp256::load_be(b.data());
}

// ------------------------------------------------------------------ Fp256

template <class F>
void check_field_against_openssl(kxt::Rng& rng) {
    // Runs for any field type that supplies its modulus as F::P; the expected values all come from
    // OpenSSL.
    ossl::BnCtx ctx = ossl::new_bn_ctx();
    ossl::Bn p = to_bn(F::P);
    for (int i = 0; i < 200; ++i) {
        Limbs256 a = random_limbs(rng), b = random_limbs(rng);
        if (i == 0) a = {~0ULL, ~0ULL, ~0ULL, ~0ULL};  // largest input, reduced on entry
        // An operand equal to the modulus must behave as zero in the sum, difference and product
        // below.
        if (i == 1) b = F::P;
        F x = F::from_int(a), y = F::from_int(b);
        ossl::Bn ba = to_bn(a), bb = to_bn(b), r = ossl::new_bn();
        // Brings OpenSSL's operands into 0..p−1, the range to_int() returns, so both sides can be
        // compared limb by limb.
        BN_nnmod(ba.get(), ba.get(), p.get(), ctx.get());
        BN_nnmod(bb.get(), bb.get(), p.get(), ctx.get());
        // Fatal, since the comparisons below mean little if the conversion into the field is
        // wrong. It leaves only this helper, so the caller still goes on to its next field.
        ASSERT_EQ(x.to_int(), from_bn(ba.get()));

        BN_mod_mul(r.get(), ba.get(), bb.get(), p.get(), ctx.get());
        EXPECT_EQ((x * y).to_int(), from_bn(r.get()));
        BN_mod_add(r.get(), ba.get(), bb.get(), p.get(), ctx.get());
        EXPECT_EQ((x + y).to_int(), from_bn(r.get()));
        // The result is never negative, even when a < b: modulo 7, 2 − 5 gives 4.
        BN_mod_sub(r.get(), ba.get(), bb.get(), p.get(), ctx.get());
        EXPECT_EQ((x - y).to_int(), from_bn(r.get()));
        // Zero has no inverse and BN_mod_inverse would fail on it; what inv() returns for zero is
        // checked in BytesAndEdges.
        if (!x.is_zero()) {
            BN_mod_inverse(r.get(), ba.get(), p.get(), ctx.get());
            EXPECT_EQ(x.inv().to_int(), from_bn(r.get()));
        }
    }
}

TEST(Sm9Field, ArithmeticMatchesOpenSsl) {
    kxt::Rng rng;
    check_field_against_openssl<Fq>(rng);
    check_field_against_openssl<Fn>(rng);
}

TEST(Sm9Field, MultiplicationPathsAgree) {
    // The instruction sequence chosen at run time against the portable one.
    kxt::Rng rng;
    for (int i = 0; i < 1000; ++i) {
        // a is left unreduced on purpose while b is below q. Then a·b < 2^256·q, the Montgomery
        // quotient stays below 2q, and one conditional subtraction is enough to reduce it.
        Limbs256 a = random_limbs(rng), b = Fq::from_int(random_limbs(rng)).mont();
        // The second modulus needs its own operand: N is smaller than q, so b could lie outside
        // the range allowed for N.
        Limbs256 bn = Fn::from_int(random_limbs(rng)).mont();
        if (i == 0) a = {~0ULL, ~0ULL, ~0ULL, ~0ULL};  // the largest inputs
        // Sets b to q − 1, the largest reduced value, to go with the random a of this round.
        if (i == 1) fp256::sub(b, Fq::P, {1, 0, 0, 0});
        Limbs256 generic = fp256::mont_mul_generic(a, b, Fq::P, Fq::N0);
        // lt_mask gives all ones for "less than", so this requires a fully reduced result and not
        // just a congruent one.
        EXPECT_EQ(fp256::lt_mask(generic, Fq::P), ~0ULL);
#if defined(__x86_64__)
        // The build can contain the ADX code on a CPU that lacks the instructions, so it may run
        // only after this check.
        if (fp256::has_adx()) {
            ASSERT_EQ(fp256::mont_mul_adx(a, b, Fq::P, Fq::N0), generic) << i;
            ASSERT_EQ(fp256::mont_mul_adx(a, bn, Fn::P, Fn::N0),
                      fp256::mont_mul_generic(a, bn, Fn::P, Fn::N0))
                << i;
        }
#endif
    }
}

TEST(Sm9Field, BytesAndEdges) {
    uint8_t b[32];
    fp256::store_be(b, Fq::P);
    Fq x;
    EXPECT_FALSE(Fq::from_bytes(b, x));            // q itself is not a field element
    EXPECT_TRUE(Fq::from_bytes_mod(b).is_zero());  // but reduces to zero
    // q is odd, so its last byte is not zero and the decrement needs no borrow. The buffer now
    // holds q − 1, the largest encoding accepted, which is also −1 in the field.
    b[31] -= 1;
    ASSERT_TRUE(Fq::from_bytes(b, x));
    EXPECT_EQ(x, -Fq::one());
    uint8_t back[32];
    x.to_bytes(back);
    EXPECT_EQ(kxt::hex(back, 32), kxt::hex(b, 32));
    // Inverting zero is defined to yield zero and does not fail.
    EXPECT_TRUE(Fq::zero().inv().is_zero());
    EXPECT_EQ(Fq::one() + (-Fq::one()), Fq::zero());
    // The selector is a full-width mask: all ones picks the first value, zero the second.
    EXPECT_EQ(Fq::select(~0ULL, Fq::one(), Fq::zero()), Fq::one());
    EXPECT_EQ(Fq::select(0, Fq::one(), Fq::zero()), Fq::zero());
}

// ------------------------------------------------------------------ tower

TEST(Sm9Tower, FieldLaws) {
    kxt::Rng rng;
    for (int i = 0; i < 20; ++i) {
        Fq2 a = random_fq2(rng), b = random_fq2(rng);
        EXPECT_EQ(a.sqr(), a * a);
        EXPECT_EQ(a * a.inv(), Fq2::one());
        // The generator u itself: constant part zero, coefficient of u one. v and w below are
        // built the same way in their own layers.
        Fq2 u{Fq::zero(), Fq::one()};
        EXPECT_EQ(u.sqr(), -Fq2::one().dbl());  // u² = −2
        EXPECT_EQ(a.mul_u(), a * u);
        EXPECT_EQ((a + b) * a, a.sqr() + b * a);

        Fq4 c = random_fq4(rng), d = random_fq4(rng);
        Fq4 v{Fq2::zero(), Fq2::one()};
        Fq4 cd = c * d, cv = c * v;
        // Equality is tested through the difference: zero_mask() is nonzero exactly when all of it
        // is zero, which reads as true here.
        EXPECT_TRUE((cd - d * c).zero_mask());
        EXPECT_TRUE((c.sqr() - c * c).zero_mask());
        EXPECT_TRUE((c * c.inv() - Fq4::one()).zero_mask());
        EXPECT_TRUE((c.mul_v() - cv).zero_mask());
        EXPECT_TRUE((v.sqr() - Fq4{Fq2{Fq::zero(), Fq::one()}, Fq2::zero()}).zero_mask());  // v² = u

        Fq12 x = random_fq12(rng), y = random_fq12(rng), z = random_fq12(rng);
        EXPECT_EQ(x.sqr(), x * x);
        EXPECT_EQ(x * x.inv(), Fq12::one());
        EXPECT_EQ(x * (y * z), (x * y) * z);
        Fq12 w{Fq4::zero(), Fq4::one(), Fq4::zero()};
        // The same v lifted into the top field as its constant coefficient, so that it can be
        // compared with w³.
        Fq12 v12{v, Fq4::zero(), Fq4::zero()};
        EXPECT_EQ(w * w * w, v12);  // w³ = v

        Line l{random_fq2(rng), random_fq2(rng), random_fq2(rng)};
        // Writes the sparse line out in full: a0 and a1 form the constant coefficient, c sits in
        // the w² coefficient, and the rest is zero. mul_by_line must agree with the general
        // product for this layout.
        Fq12 dense{{l.a0, l.a1}, Fq4::zero(), {l.c, Fq2::zero()}};
        EXPECT_EQ(mul_by_line(x, l), x * dense);
    }
}

TEST(Sm9Tower, FrobeniusIsPowerOfQ) {
    kxt::Rng rng;
    Fq12 x = random_fq12(rng);
    // Computes x^q by plain exponentiation, so the reference uses none of the Frobenius constants.
    Fq12 xq = naive_pow(x, Fq::P);
    EXPECT_EQ(x.frobenius(1), xq);
    EXPECT_EQ(x.frobenius(2), naive_pow(xq, Fq::P));
    EXPECT_EQ(x.frobenius(3), x.frobenius(2).frobenius(1));
    // Two cubes of the map make q^3·q^3 = q^6, which conj must match; random_cyclotomic relies on
    // this.
    EXPECT_EQ(x.frobenius(3).frobenius(3), x.conj());  // x^(q^6)
    // γ = w^(q−1) = u^((q−1)/6) has γ^6 = u^(q−1) = −1
    EXPECT_EQ(kGamma.sqr().sqr() * kGamma.sqr(), -Fq::one());
    Fq12 w{Fq4::zero(), Fq4::one(), Fq4::zero()};
    Fq12 gamma{{Fq2{kGamma, Fq::zero()}, Fq2::zero()}, Fq4::zero(), Fq4::zero()};
    // w^q = w·w^(q−1) = w·γ, which ties the constant to the map that uses it.
    EXPECT_EQ(w.frobenius(1), w * gamma);
}

TEST(Sm9Tower, CyclotomicSquaringAndPower) {
    kxt::Rng rng;
    // The shortcuts below hold only in the cyclotomic subgroup; a plain random element would not
    // satisfy them.
    Fq12 m = random_cyclotomic(rng);
    EXPECT_EQ(m.conj() * m, Fq12::one());  // norm one: conj is the inverse
    EXPECT_EQ(m.cyclotomic_sqr(), m.sqr());
    // The exponent is any 256-bit value, so cyclotomic_pow may not assume it is below N.
    Limbs256 e = random_limbs(rng);
    EXPECT_EQ(m.cyclotomic_pow(e), naive_pow(m, e));
    // Exponents with no set bit or only the lowest one exercise the handling of leading zeros.
    EXPECT_EQ(m.cyclotomic_pow({0, 0, 0, 0}), Fq12::one());
    EXPECT_EQ(m.cyclotomic_pow({1, 0, 0, 0}), m);
}

TEST(Sm9Tower, GtBytes) {
    kxt::Rng rng;
    Fq12 x = random_fq12(rng), y;
    uint8_t b[Fq12::kBytes];
    x.to_bytes(b);
    ASSERT_TRUE(Fq12::from_bytes(b, y));
    EXPECT_EQ(x, y);
    // The last 32 bytes are the constant coefficient.
    Fq12 one = Fq12::one();
    one.to_bytes(b);
    // Of the 384 bytes only b[383] may be 1.
    for (size_t i = 0; i < Fq12::kBytes; ++i) EXPECT_EQ(b[i], i == Fq12::kBytes - 1 ? 1 : 0);
    // Offset 64 is the third coefficient, so this shows that the range check reaches beyond the
    // first one and that a single bad coefficient refuses the whole value.
    fp256::store_be(b + 64, Fq::P);  // a coefficient equal to q
    EXPECT_FALSE(Fq12::from_bytes(b, y));
}

// ------------------------------------------------------------------ curves

TEST(Sm9Curve, G1MatchesOpenSsl) {
    ossl::BnCtx ctx = ossl::new_bn_ctx();
    ossl::Bn q = to_bn(Fq::P), a = ossl::new_bn(), b = ossl::new_bn(), n = to_bn(Fn::P);
    // a keeps the zero of a new BIGNUM, which makes the curve y² = x³ + 5.
    BN_set_word(b.get(), 5);
    ossl::EcGroup group(EC_GROUP_new_curve_GFp(q.get(), a.get(), b.get(), ctx.get()));
    ASSERT_TRUE(group);
    ossl::EcPoint g(EC_POINT_new(group.get()));
    ossl::Bn gx = to_bn(kP1.x.to_int()), gy = to_bn(kP1.y.to_int());
    // OpenSSL refuses coordinates off the curve, so this also checks kP1 against the equation.
    ASSERT_TRUE(EC_POINT_set_affine_coordinates(group.get(), g.get(), gx.get(), gy.get(), ctx.get()));
    ASSERT_TRUE(EC_GROUP_set_generator(group.get(), g.get(), n.get(), BN_value_one()));

    kxt::Rng rng;
    for (int i = 0; i < 20; ++i) {
        Limbs256 k = random_limbs(rng);
        if (i == 0) k = Fn::P;                           // N·P1 = O
        if (i == 1) fp256::sub(k, Fn::P, {1, 0, 0, 0});  // (N − 1)·P1 = −P1
        if (i == 2) k = {0, 0, 0, 0};
        if (i == 3) k = {~0ULL, ~0ULL, ~0ULL, ~0ULL};
        G1Affine ours = mul(kP1, k);
        ossl::Bn bk = to_bn(k);
        ossl::EcPoint r(EC_POINT_new(group.get()));
        // The scalar goes in the generator's place, with no second point, so r = k·P1.
        ASSERT_TRUE(EC_POINT_mul(group.get(), r.get(), bk.get(), nullptr, nullptr, ctx.get()));
        // Infinity has no affine coordinates to read. Of the fixed scalars, N and 0 end here.
        if (EC_POINT_is_at_infinity(group.get(), r.get())) {
            EXPECT_TRUE(ours.inf) << i;
            continue;
        }
        ossl::Bn x = ossl::new_bn(), y = ossl::new_bn();
        EC_POINT_get_affine_coordinates(group.get(), r.get(), x.get(), y.get(), ctx.get());
        ASSERT_FALSE(ours.inf);
        EXPECT_EQ(ours.x.to_int(), from_bn(x.get())) << i;
        EXPECT_EQ(ours.y.to_int(), from_bn(y.get())) << i;
        EXPECT_TRUE(on_curve(ours));
    }
}

template <class C>
void check_group_law(const Affine<C>& base, kxt::Rng& rng) {
    using P = Proj<C>;
    // The points are multiples of base, so all the sums below stay in the group it generates.
    Affine<C> p = mul(base, random_limbs(rng)), q = mul(base, random_limbs(rng));
    P pp = P::from(p), pq = P::from(q), o = P::infinity();
    // Projective coordinates of one point are not unique, so points are compared in affine form.
    // Two infinities are equal whatever their coordinates hold.
    auto same = [](const P& a, const P& b) {
        Affine<C> x = a.to_affine(), y = b.to_affine();
        return x.inf == y.inf && (x.inf || (x.x == y.x && x.y == y.y));
    };
    EXPECT_TRUE(same(add(pp, pp), dbl(pp)));  // the addition law also doubles
    EXPECT_TRUE(same(add(pp, o), pp));
    EXPECT_TRUE(same(add(o, pp), pp));
    EXPECT_TRUE(add(pp, pp.neg()).to_affine().inf);
    EXPECT_TRUE(dbl(o).to_affine().inf);
    EXPECT_TRUE(same(add(pp, pq), add(pq, pp)));
    EXPECT_TRUE(on_curve(add(pp, pq).to_affine()));
    // (a + b)·B = a·B + b·B with a + b reduced modulo N
    Fn a = Fn::from_int(random_limbs(rng)), b = Fn::from_int(random_limbs(rng));
    P lhs = mul(P::from(base), (a + b).to_int());
    P rhs = add(mul(P::from(base), a.to_int()), mul(P::from(base), b.to_int()));
    EXPECT_TRUE(same(lhs, rhs));
    // Multiplying by N must give infinity; this is also what permits reducing a + b modulo N
    // above.
    EXPECT_TRUE(mul(P::from(base), Fn::P).to_affine().inf);
}

TEST(Sm9Curve, GroupLaws) {
    kxt::Rng rng;
    EXPECT_TRUE(on_curve(kP1));
    EXPECT_TRUE(on_curve(kP2));
    check_group_law(kP1, rng);
    check_group_law(kP2, rng);
}

TEST(Sm9Curve, G2FrobeniusIsMultiplicationByQ) {
    // On G2, π acts as multiplication by q mod N.
    Limbs256 qn{};
    // q exceeds N by less than N, so one subtraction gives q mod N.
    fp256::sub(qn, Fq::P, Fn::P);
    G2Affine a = frobenius(kP2), b = mul(kP2, qn);
    EXPECT_EQ(hex_of(a), hex_of(b));
}

TEST(Sm9Curve, PointBytes) {
    uint8_t b[kG1Bytes];
    to_bytes(kP1, b);
    G1Affine p;
    ASSERT_TRUE(from_bytes_checked(b, p));
    EXPECT_EQ(hex_of(p), hex_of(kP1));
    // For a given x only y and q − y lie on the curve; flipping the lowest bit of y gives y ± 1
    // instead.
    b[63] ^= 1;  // off the curve
    EXPECT_FALSE(from_bytes_checked(b, p));
    uint8_t zero[kG1Bytes] = {};
    EXPECT_FALSE(from_bytes_checked(zero, p));  // (0, 0) is not on E
    // x + q decodes to the same point when reduced, but is refused when checked
    to_bytes(kP1, b);
    Limbs256 x = fp256::load_be(b), xq{};
    // add returns the carry. The case can be built only if x + q still fits in 32 bytes.
    if (fp256::add(xq, x, Fq::P) == 0) {
        fp256::store_be(b, xq);
        EXPECT_FALSE(from_bytes_checked(b, p));
        EXPECT_EQ(hex_of(g1_from_bytes(b)), hex_of(kP1));
    }
    G2Affine inf{};
    // The flag marks infinity, and the encoding is then all zeros.
    inf.inf = true;
    EXPECT_EQ(hex_of(inf), std::string(2 * kG2Bytes, '0'));
}

// ------------------------------------------------------------------ pairing

TEST(Sm9Pairing, PublishedValues) {
    kxt::VectorFile file("asym/sm9/vectors/pairing.txt");
    for (const auto& r : file) {
        SCOPED_TRACE(r.where());
        Bytes p = r.bytes("p"), q = r.bytes("q");
        Fq12 e;
        ASSERT_EQ(pairing(g1_from_bytes(p.data()), g2_from_bytes(q.data()), e), 0u);
        // e and r are optional in a record; without them only the pairing's success is checked.
        if (r.has("e")) {
            EXPECT_EQ(hex_of(e), kxt::hex(r.bytes("e")));
        }
        if (r.has("r")) {
            // cyclotomic_pow is valid here because a pairing value lies in the cyclotomic
            // subgroup.
            EXPECT_EQ(hex_of(e.cyclotomic_pow(limbs_of_hex(r.text("r")))), kxt::hex(r.bytes("e_r")));
        }
    }
}

TEST(Sm9Pairing, Bilinear) {
    kxt::Rng rng;
    Fq12 e;
    ASSERT_EQ(pairing(kP1, kP2, e), 0u);
    // A pairing that always returned one would pass every bilinearity check, so that case is
    // excluded first.
    EXPECT_FALSE(e.is_one());
    EXPECT_TRUE(e.cyclotomic_pow(Fn::P).is_one());  // order N
    EXPECT_TRUE(in_gt(e));
    Fn a = Fn::from_int(random_limbs(rng)), b = Fn::from_int(random_limbs(rng));
    Fq12 eab;
    ASSERT_EQ(pairing(mul(kP1, a.to_int()), mul(kP2, b.to_int()), eab), 0u);
    // a·b may be reduced modulo N because e has order N.
    EXPECT_EQ(eab, e.cyclotomic_pow((a * b).to_int()));
    // e(P1, −Q) = e(P1, Q)^−1
    G2Affine neg = kP2;
    neg.y = -neg.y;
    Fq12 en;
    ASSERT_EQ(pairing(kP1, neg, en), 0u);
    EXPECT_EQ(en, e.conj());
    // a product in one Miller loop equals the product of the pairings
    G1Affine p = mul(kP1, a.to_int());
    G2Affine q = mul(kP2, b.to_int());
    // With e = e(P1, P2) the exponents are a, b and −a, so the product is e^b, the second pairing
    // alone.
    const PairingArgs pairs[3] = {{p, kP2}, {kP1, q}, {p, neg}};
    Fq12 prod, e1, e2;
    ASSERT_EQ(pairing(pairs, prod), 0u);
    ASSERT_EQ(pairing(p, kP2, e1), 0u);
    ASSERT_EQ(pairing(kP1, q, e2), 0u);
    EXPECT_EQ(prod, e2);  // e(aP1, P2)·e(aP1, −P2) = 1
    // e1·e2 is e^(a+b), so equality would mean that the third pair had been ignored.
    EXPECT_NE(prod, e1 * e2);
    const PairingArgs two[2] = {{p, kP2}, {kP1, q}};
    ASSERT_EQ(pairing(two, prod), 0u);
    EXPECT_EQ(prod, e1 * e2);
}

TEST(Sm9Pairing, Failures) {
    kxt::Rng rng;
    // A random element has order dividing N only with negligible probability.
    EXPECT_FALSE(in_gt(random_fq12(rng)));
    G1Affine inf1{};
    inf1.inf = true;
    G2Affine inf2{};
    inf2.inf = true;
    Fq12 e;
    // Infinity on either side is reported as error 5 and not as the value one.
    EXPECT_EQ(pairing(inf1, kP2, e), 5u);
    EXPECT_EQ(pairing(kP1, inf2, e), 5u);
    // A twist "point" with y = 0 doubles into zero lines: the Miller value is zero.
    EXPECT_EQ(pairing(kP1, G2Affine{{Fq::zero(), Fq::one()}, {Fq::zero(), Fq::zero()}, false}, e), 5u);
}

}  // namespace
}  // namespace kx::sm9
