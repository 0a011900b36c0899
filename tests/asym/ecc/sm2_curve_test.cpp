// The SM2 curve on the library's own arithmetic, against OpenSSL's
// EC_POINT on NID_sm2, on every field implementation the machine has: the
// special-form field, the three multiplications at edge scalars (0, 1,
// n - 1, n, 2^256 - 1, window boundaries, the scalars near n whose last
// window meets the exceptional cases of the Jacobian formulas), the
// complete addition at doublings and opposites, and the signature
// equations across implementations.
#include <kxcommon.h>
#include <openssl/obj_mac.h>

#include <random>
#include <vector>

#include "../sm2/sm2_test.h"
#include "asym/ecc/sm2_curve.h"
#include "asym/field/sm2p.h"

namespace {

using kx::Limbs256;
using kxt::Bytes;
namespace curve = kx::ecc::sm2curve;
namespace peer = kxt::peer;

// OpenSSL's view of the curve.
struct Peer {
    kx::ossl::EcGroup group{EC_GROUP_new_by_curve_name(NID_sm2)};
    kx::ossl::BnCtx bn{BN_CTX_new()};

    kx::ossl::EcPoint point(const Bytes& xy) const {
        kx::ossl::EcPoint pt(EC_POINT_new(group.get()));
        auto x = peer::bn(Bytes(xy.begin(), xy.begin() + 32)), y = peer::bn(Bytes(xy.begin() + 32, xy.end()));
        EXPECT_EQ(1, EC_POINT_set_affine_coordinates(group.get(), pt.get(), x.get(), y.get(), bn.get()));
        return pt;
    }
    // x || y, zeros at infinity.
    Bytes bytes(const EC_POINT* pt) const {
        if (EC_POINT_is_at_infinity(group.get(), pt)) return Bytes(64);
        kx::ossl::Bn x = kx::ossl::new_bn(), y = kx::ossl::new_bn();
        EXPECT_EQ(1, EC_POINT_get_affine_coordinates(group.get(), pt, x.get(), y.get(), bn.get()));
        return peer::cat({peer::bn_bytes(x.get(), 32), peer::bn_bytes(y.get(), 32)});
    }
    // k·G + m·P (either may be null).
    Bytes mul(const Bytes* k, const Bytes* p, const Bytes* m) const {
        kx::ossl::EcPoint r(EC_POINT_new(group.get()));
        kx::ossl::Bn kb = k ? peer::bn(*k) : nullptr, mb = m ? peer::bn(*m) : nullptr;
        kx::ossl::EcPoint pt = p ? point(*p) : nullptr;
        EXPECT_EQ(1, EC_POINT_mul(group.get(), r.get(), kb.get(), pt.get(), mb.get(), bn.get()));
        return bytes(r.get());
    }
};

Bytes be(const Limbs256& v) {
    Bytes b(32);
    kx::fp256::store_be(b.data(), v);
    return b;
}

const Limbs256 kN = curve::Order::p;

Limbs256 n_minus(uint64_t v) {
    Limbs256 r{};
    kx::fp256::sub(r, kN, {v, 0, 0, 0});
    return r;
}

Limbs256 pow2(int bit) {
    Limbs256 r{};
    r[bit / 64] = uint64_t{1} << (bit % 64);
    return r;
}

// The scalars that reach the corners of the multiplications: the trivial
// ones, the order and its neighbours, powers of two at the windows of the
// table (6 bits) and of the variable-base multiplication (5 bits), the top
// window of the table with small and large digits, and n - 2m, for which
// the last addition of the windowed multiplication is a doubling.
std::vector<Bytes> edge_scalars() {
    std::vector<Bytes> out;
    for (uint64_t v : {0, 1, 2, 3, 15, 16, 17, 31, 32, 33}) out.push_back(be({v, 0, 0, 0}));
    for (uint64_t v : {0, 1, 2, 3}) out.push_back(be(n_minus(v)));
    Limbs256 nPlus1{};
    kx::fp256::add(nPlus1, kN, {1, 0, 0, 0});
    out.push_back(be(nPlus1));
    out.push_back(be({~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}}));
    for (int bit : {5, 6, 30, 36, 126, 246, 250, 251, 252, 254, 255}) out.push_back(be(pow2(bit)));
    for (uint64_t m = 1; m <= 16; ++m) out.push_back(be(n_minus(2 * m)));
    for (uint64_t top : {1, 15, 16}) {  // top window digit of the table
        Limbs256 v{};
        v[3] = top << 60;
        out.push_back(be(v));
        kx::fp256::sub(v, kN, v);  // n - top·2^252
        out.push_back(be(v));
    }
    Limbs256 alternating = {0xAAAAAAAAAAAAAAAA, 0x5555555555555555, 0xAAAAAAAAAAAAAAAA, 0x5555555555555555};
    out.push_back(be(alternating));
    return out;
}

TEST(Sm2Field, MatchesTheGenericMontgomeryRows) {
    namespace sp = kx::fp256::sm2p;
    std::mt19937_64 gen(kxt::Rng().next());
    Limbs256 pm1{};
    kx::fp256::sub(pm1, sp::kP, {1, 0, 0, 0});
    const Limbs256 edges[] = {
        {0, 0, 0, 0}, {1, 0, 0, 0}, pm1, {~uint64_t{0}, 0, 0, 0}, {0, 0, 0, ~uint64_t{0} >> 1}};
    const uint64_t n0 = kx::fp256::neg_inv64(sp::kP[0]);
    for (int i = 0; i < 20000; ++i) {
        Limbs256 a, b;
        for (uint64_t& x : a) x = gen();
        for (uint64_t& x : b) x = gen();
        if (i < 25) a = edges[i % 5], b = edges[i / 5];
        if (!kx::fp256::lt_mask(a, sp::kP)) kx::fp256::sub(a, a, sp::kP);
        if (!kx::fp256::lt_mask(b, sp::kP)) kx::fp256::sub(b, b, sp::kP);
        const Limbs256 prod = kx::fp256::mont_mul_generic(a, b, sp::kP, n0);
        const Limbs256 square = kx::fp256::mont_mul_generic(a, a, sp::kP, n0);
        ASSERT_EQ(prod, sp::mul_portable(a, b)) << i;
        ASSERT_EQ(square, sp::sqr_portable(a)) << i;
        if (kx::fp256::has_adx()) {
            ASSERT_EQ(prod, sp::mul_adx(a, b)) << i;
            ASSERT_EQ(square, sp::sqr_adx(a)) << i;
        }
    }
}

TEST(Sm2Curve, ProductsEqualOpenSsl) {
    const Peer ossl;
    kxt::Rng rng;
    const Bytes q = sm2t::generate().point();
    std::vector<Bytes> scalars = edge_scalars();
    for (int i = 0; i < 24; ++i) scalars.push_back(rng.bytes(32));
    for (curve::Impl impl : sm2t::impls()) {
        SCOPED_TRACE(static_cast<int>(impl));
        for (const Bytes& k : scalars) {
            SCOPED_TRACE(kxt::hex(k));
            const Bytes kg = ossl.mul(&k, nullptr, nullptr), kq = ossl.mul(nullptr, &q, &k);
            Bytes out(64, 0xEE);
            EXPECT_EQ(kg != Bytes(64), curve::mul_base(k.data(), out.data(), impl));
            EXPECT_EQ(kg, out) << "k G";
            std::fill(out.begin(), out.end(), 0xEE);
            EXPECT_EQ(kq != Bytes(64), curve::mul(k.data(), q.data(), out.data(), impl));
            EXPECT_EQ(kq, out) << "k Q";
            // The encryption's pair, for the scalars it takes.
            const Limbs256 kl = kx::fp256::load_be(k.data());
            if (!kx::fp256::is_zero(kl) && kx::fp256::lt_mask(kl, kN)) {
                Bytes c1(64), z(64);
                curve::mul_base_and(k.data(), q.data(), c1.data(), z.data(), impl);
                EXPECT_EQ(kg, c1);
                EXPECT_EQ(kq, z);
            }
        }
    }
}

// P + Q through the complete formula: distinct points, a doubling, and a
// point with its opposite (at infinity, written as zeros).
TEST(Sm2Curve, AdditionLaw) {
    const Peer ossl;
    const sm2t::Pair a = sm2t::generate(), b = sm2t::generate();
    const Bytes pa = a.point();
    Bytes neg = pa;
    {
        auto y = peer::bn(a.y), prime = peer::bn(be(kx::fp256::sm2p::kP));
        BN_sub(y.get(), prime.get(), y.get());
        const Bytes ny = peer::bn_bytes(y.get(), 32);
        std::copy(ny.begin(), ny.end(), neg.begin() + 32);
    }
    Bytes twoScalar(32);
    twoScalar[31] = 2;
    for (curve::Impl impl : sm2t::impls()) {
        SCOPED_TRACE(static_cast<int>(impl));
        Bytes out(64);
        EXPECT_TRUE(curve::add(a.point().data(), b.point().data(), out.data(), impl));
        kx::ossl::EcPoint sum(EC_POINT_new(ossl.group.get()));
        EC_POINT_add(ossl.group.get(), sum.get(), ossl.point(a.point()).get(), ossl.point(b.point()).get(),
                     nullptr);
        EXPECT_EQ(ossl.bytes(sum.get()), out);
        EXPECT_TRUE(curve::add(a.point().data(), a.point().data(), out.data(), impl));
        EXPECT_EQ(ossl.mul(nullptr, &pa, &twoScalar), out) << "P + P";
        std::fill(out.begin(), out.end(), 0xEE);
        EXPECT_FALSE(curve::add(a.point().data(), neg.data(), out.data(), impl));
        EXPECT_EQ(Bytes(64), out) << "P + (-P)";
    }
}

// The key agreement's point t (P + x̄ R) against OpenSSL, and P + x̄ R at
// infinity refused before any secret is used.
TEST(Sm2Curve, AgreementPoint) {
    const Peer ossl;
    kxt::Rng rng;
    const sm2t::Pair p = sm2t::generate(), r = sm2t::generate();
    Bytes xbar(32);
    kx::sm2::x_bar(r.x.data(), xbar.data());
    const Bytes t = rng.bytes(32);
    // (P + x̄ R) t = t P + (t x̄ mod n) R.
    kx::ossl::Bn tb = peer::bn(t), xb = peer::bn(xbar), n = peer::bn(be(kN)), txb = kx::ossl::new_bn();
    BN_mod_mul(txb.get(), tb.get(), xb.get(), n.get(), ossl.bn.get());
    const Bytes pp = p.point(), rp = r.point(), txbBytes = peer::bn_bytes(txb.get(), 32);
    const Bytes tp = ossl.mul(nullptr, &pp, &t), txr = ossl.mul(nullptr, &rp, &txbBytes);
    kx::ossl::EcPoint want(EC_POINT_new(ossl.group.get()));
    ASSERT_EQ(
        1, EC_POINT_add(ossl.group.get(), want.get(), ossl.point(tp).get(), ossl.point(txr).get(), nullptr));
    // x̄ R + (-(x̄ R)) is the point at infinity.
    const Bytes xr = ossl.mul(nullptr, &rp, &xbar);
    auto y = peer::bn(Bytes(xr.begin() + 32, xr.end())), prime = peer::bn(be(kx::fp256::sm2p::kP));
    BN_sub(y.get(), prime.get(), y.get());
    const Bytes opposite = peer::cat({Bytes(xr.begin(), xr.begin() + 32), peer::bn_bytes(y.get(), 32)});
    for (curve::Impl impl : sm2t::impls()) {
        Bytes out(64);
        EXPECT_TRUE(curve::agreement_point(t.data(), pp.data(), rp.data(), xbar.data(), out.data(), impl));
        EXPECT_EQ(ossl.bytes(want.get()), out);
        EXPECT_FALSE(
            curve::agreement_point(t.data(), opposite.data(), rp.data(), xbar.data(), out.data(), impl));
        EXPECT_EQ(Bytes(64), out);
    }
}

// Signatures of one implementation verify on the others and at OpenSSL;
// OpenSSL's verify here; the verification's refusals.
TEST(Sm2Curve, SignatureEquationsAcrossImplementations) {
    kxt::Rng rng;
    const sm2t::Pair key = sm2t::generate();
    const Bytes q = key.point();
    kx::ossl::Pkey theirs = key.openssl(true);
    const auto impls = sm2t::impls();
    for (int round = 0; round < 8; ++round) {
        const Bytes e = round == 0 ? be(n_minus(1)) : rng.bytes(32);  // e above n is taken modulo n
        for (curve::Impl signer : impls) {
            Bytes sig(64);
            ASSERT_EQ(KX_OK, curve::sign(key.d.data(), e.data(), nullptr, sig.data(), signer));
            EXPECT_TRUE(peer::openssl_verify(theirs.get(), e, sig));
            for (curve::Impl verifier : impls)
                EXPECT_EQ(KX_OK, curve::verify(q.data(), e.data(), sig.data(), verifier));
        }
        const Bytes sig = peer::openssl_sign(theirs.get(), e, 32);
        for (curve::Impl verifier : impls) {
            EXPECT_EQ(KX_OK, curve::verify(q.data(), e.data(), sig.data(), verifier));
            Bytes bad = sig;
            bad[rng.below(64)] ^= static_cast<uint8_t>(1 + rng.below(255));
            EXPECT_EQ(KX_ERR_VERIFY_FAILED, curve::verify(q.data(), e.data(), bad.data(), verifier));
        }
    }
    // r or s of 0 or n, and r + s = n.
    const Bytes e = rng.bytes(32), zero(32), n = be(kN), one = be({1, 0, 0, 0}), nm1 = be(n_minus(1));
    for (const Bytes& sig : {peer::cat({zero, one}), peer::cat({one, zero}), peer::cat({n, one}),
                             peer::cat({one, n}), peer::cat({one, nm1})})
        for (curve::Impl verifier : impls)
            EXPECT_EQ(KX_ERR_VERIFY_FAILED, curve::verify(q.data(), e.data(), sig.data(), verifier));
}

TEST(Sm2Curve, RandomScalarsStayInRange) {
    for (unsigned excluded : {0u, 1u}) {
        const Limbs256 top = n_minus(excluded);  // the draws lie in [1, n - 1 - excluded]
        for (int i = 0; i < 2000; ++i) {
            uint8_t k[32];
            curve::random_scalar(k, excluded);
            const Limbs256 v = kx::fp256::load_be(k);
            ASSERT_FALSE(kx::fp256::is_zero(v));
            ASSERT_TRUE(kx::fp256::lt_mask(v, top));
            ASSERT_TRUE(curve::valid_scalar(k));
        }
    }
    EXPECT_FALSE(curve::valid_scalar(Bytes(32).data()));
    EXPECT_FALSE(curve::valid_scalar(be(kN).data()));
    EXPECT_TRUE(curve::valid_scalar(be(n_minus(1)).data()));
}

}  // namespace
