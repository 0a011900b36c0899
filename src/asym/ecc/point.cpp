// Points and keys on an elliptic-curve context: decoding and checks, scalar
// multiplication, addition, key derivation and generation (KxEccPointCheck,
// KxEccPointMul, KxEccPointAdd, KxEccGetPubKey, KxEccGenKey).
#include "asym/ecc/context.h"

namespace kx::ecc {

using asym::need;

// Callers can use the result without a null check, because a failed allocation leaves as
// std::bad_alloc.
ossl::EcPoint new_point(const Ctx& c) {
    ossl::EcPoint pt(EC_POINT_new(c.group.get()));
    if (!pt) throw std::bad_alloc();
    return pt;
}

// Reads x then y, modLen bytes each, and returns false for input that is not a point, so callers
// choose the error code. The all-zero form that encode_point writes for infinity does not decode
// on a curve with b != 0, since (0, 0) does not satisfy its equation.
bool decode_point(Ctx& c, const uint8_t* in, EC_POINT* pt) {
    ossl::BnFrame f(c.bn.get());
    BIGNUM* x = f.get();
    BIGNUM* y = f.get();
    asym::load(x, in, c.modLen);
    asym::load(y, in + c.modLen, c.modLen);
    // OpenSSL reduces coordinates mod p when it sets them, so without this test a point would have
    // several encodings: with p = 23, x = 25 would pass as x = 2.
    if (BN_cmp(x, c.p.get()) >= 0 || BN_cmp(y, c.p.get()) >= 0) return false;
    // Fails for a point that is not on the curve.
    return EC_POINT_set_affine_coordinates(c.group.get(), pt, x, y, c.bn.get()) == 1;
}

void encode_point(Ctx& c, const EC_POINT* pt, uint8_t* out) {
    // Infinity has no affine coordinates and the call below would fail on it, so it gets 2 *
    // modLen zero bytes.
    if (EC_POINT_is_at_infinity(c.group.get(), pt)) {
        std::memset(out, 0, 2 * size_t{c.modLen});
        return;
    }
    ossl::BnFrame f(c.bn.get());
    BIGNUM* x = f.get();
    BIGNUM* y = f.get();
    asym::check(EC_POINT_get_affine_coordinates(c.group.get(), pt, x, y, c.bn.get()),
                KX_ERR_OPERATION_FAILED);
    asym::store(x, out, c.modLen);
    asym::store(y, out + c.modLen, c.modLen);
}

// Tests that n P is infinity, which also holds for P = infinity; valid_public excludes that case.
// With primeOrder set nothing is computed, so the point must already be known to lie on the curve.
bool has_order_n(Ctx& c, const EC_POINT* pt) {
    if (c.primeOrder) return true;
    // 0 G + n P takes OpenSSL's general multi-scalar path, which does not
    // rely on the group's cardinality (the ladder pads scalars with multiples
    // of n times the cofactor, which explicit parameters may misstate).
    ossl::EcPoint t = new_point(c);
    ossl::BnFrame f(c.bn.get());
    BIGNUM* zero = f.get();
    BN_zero(zero);
    need(EC_POINT_mul(c.group.get(), t.get(), zero, pt, c.n.get(), c.bn.get()));
    return EC_POINT_is_at_infinity(c.group.get(), t.get()) == 1;
}

bool valid_public(Ctx& c, const EC_POINT* pt) {
    return !EC_POINT_is_at_infinity(c.group.get(), pt) && has_order_n(c, pt);
}

// Draws from [0, upper) and adds one, so k lies in [1, upper]: for n = 11 and upper = n - 2 = 9,
// draws 0 to 8 become 1 to 9.
void random_scalar(Ctx& c, BIGNUM* k, const BIGNUM* upper) {
    BN_set_flags(k, BN_FLG_CONSTTIME);
    need(BN_priv_rand_range_ex(k, upper, 0, c.bn.get()));
    need(BN_add_word(k, 1));
}

void mul_generator(Ctx& c, EC_POINT* r, const BIGNUM* k) {
    need(EC_POINT_mul(c.group.get(), r, k, nullptr, nullptr, c.bn.get()));
}

uint32_t public_key(Ctx& c, const uint8_t* d, uint8_t* pointOut) {
    ossl::Bn scalar = asym::number(d, c.modLen, true);
    if (BN_is_zero(scalar.get())) return KX_ERR_INVALID_DATA;
    ossl::EcPoint q = new_point(c);
    mul_generator(c, q.get(), scalar.get());
    // A non-zero d that is a multiple of the order of G gives infinity and is refused here.
    if (!valid_public(c, q.get())) return KX_ERR_INVALID_DATA;
    encode_point(c, q.get(), pointOut);
    return KX_OK;
}

uint32_t generate(Ctx& c, uint8_t* dOut, uint8_t* pointOut) {
    const BIGNUM* upper = c.nMinus2.get();  // d in [1, n - 2]
    // An order of 2 or less leaves no d to draw; n = 3 still allows d = 1.
    if (BN_is_zero(upper) || BN_is_negative(upper)) return KX_ERR_INVALID_DATA;
    ossl::Bn d = ossl::new_secret_bn();
    for (int draw = 0;; ++draw) {
        if (draw == kMaxAttempts) return KX_ERR_OPERATION_FAILED;
        random_scalar(c, d.get(), upper);
        // n can be one bit longer than the field, and such a d might not fit the modLen bytes of
        // dOut: with a 256-bit field and a 257-bit n, a 257-bit d is drawn again.
        if (BN_num_bits(d.get()) <= c.bitLen) break;
    }
    ossl::EcPoint q = new_point(c);
    mul_generator(c, q.get(), d.get());
    encode_point(c, q.get(), pointOut);
    asym::store(d.get(), dOut, c.modLen);
    return KX_OK;
}

}  // namespace kx::ecc

using kx::guarded;
using kx::ossl::Engine;

KX_API uint32_t KxEccPointCheck(KX_ECC_CTX* ctx, const uint8_t* point, uint32_t len) {
    // The length is tested after live, so modLen is read only from a context that live has
    // accepted.
    if (!kx::live(ctx) || point == nullptr || len != 2u * ctx->modLen) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] {
        kx::ossl::EcPoint pt = kx::ecc::new_point(*ctx);
        if (!kx::ecc::decode_point(*ctx, point, pt.get()) || !kx::ecc::valid_public(*ctx, pt.get()))
            return KX_ERR_INVALID_DATA;
        return KX_OK;
    });
}

// A k that is a multiple of the point's order is no error: the result is infinity, returned as
// zeros with KX_OK.
KX_API uint32_t KxEccPointMul(KX_ECC_CTX* ctx, const uint8_t* k, const uint8_t* point, uint8_t* out) {
    if (!kx::live(ctx) || k == nullptr || point == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] {
        kx::ossl::EcPoint pt = kx::ecc::new_point(*ctx);
        // On explicit parameters a point outside the group of order n would
        // meet the ladder's padding by a cardinality that need not hold.
        if (!kx::ecc::decode_point(*ctx, point, pt.get()) || !kx::ecc::has_order_n(*ctx, pt.get()))
            return KX_ERR_INVALID_DATA;
        kx::ossl::Bn scalar = kx::asym::number(k, ctx->modLen, true);
        if (BN_is_zero(scalar.get())) return KX_ERR_INVALID_DATA;
        kx::ossl::EcPoint r = kx::ecc::new_point(*ctx);
        kx::asym::need(
            EC_POINT_mul(ctx->group.get(), r.get(), nullptr, pt.get(), scalar.get(), ctx->bn.get()));
        kx::ecc::encode_point(*ctx, r.get(), out);
        return KX_OK;
    });
}

// The inputs only have to be on the curve, as addition uses no scalar and so does not depend on n.
// Adding P and -P succeeds and writes zeros.
KX_API uint32_t KxEccPointAdd(KX_ECC_CTX* ctx, const uint8_t* point1, const uint8_t* point2, uint8_t* out) {
    if (!kx::live(ctx) || point1 == nullptr || point2 == nullptr || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] {
        kx::ossl::EcPoint p1 = kx::ecc::new_point(*ctx), p2 = kx::ecc::new_point(*ctx);
        if (!kx::ecc::decode_point(*ctx, point1, p1.get()) || !kx::ecc::decode_point(*ctx, point2, p2.get()))
            return KX_ERR_INVALID_DATA;
        // The sum replaces p1, which OpenSSL allows; equal points are doubled by the same call.
        kx::asym::need(EC_POINT_add(ctx->group.get(), p1.get(), p1.get(), p2.get(), ctx->bn.get()));
        kx::ecc::encode_point(*ctx, p1.get(), out);
        return KX_OK;
    });
}

KX_API uint32_t KxEccGetPubKey(KX_ECC_CTX* ctx, const uint8_t* d, uint8_t* out) {
    if (!kx::live(ctx) || d == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return kx::ecc::public_key(*ctx, d, out); });
}

// No lengths are passed: dOut must hold modLen bytes and pointOut twice that.
KX_API uint32_t KxEccGenKey(KX_ECC_CTX* ctx, uint8_t* dOut, uint8_t* pointOut) {
    if (!kx::live(ctx) || dOut == nullptr || pointOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return kx::ecc::generate(*ctx, dOut, pointOut); });
}
