// Points and keys on an elliptic-curve context: decoding and checks, scalar
// multiplication, addition, key derivation and generation (KxEccPointCheck,
// KxEccPointMul, KxEccPointAdd, KxEccGetPubKey, KxEccGenKey). Curve 2 runs
// on sm2_curve.h, the others on OpenSSL's groups.
#include <array>

#include "asym/ecc/context.h"
#include "asym/ecc/sm2_curve.h"
#include "internal/random.h"
#include "internal/verdict.h"

namespace kx::ecc {

using asym::need;

namespace {

// A scalar argument that is zero (a secret: the decision is published).
bool zero_scalar(const uint8_t* k, size_t len) {
    uint8_t acc = 0;
    for (size_t i = 0; i < len; ++i) acc |= k[i];
    return !declassify(acc);
}

// d·G on curve 2 into out, written only when d is not 0 modulo n.
uint32_t sm2_public_key(const uint8_t* d, uint8_t* out) {
    uint8_t point[sm2curve::kPoint];
    if (!sm2curve::mul_base(d, point)) return KX_ERR_INVALID_DATA;
    std::memcpy(out, point, sizeof point);
    return KX_OK;
}

}  // namespace

ossl::EcPoint new_point(const Ctx& c) {
    ossl::EcPoint pt(EC_POINT_new(c.group.get()));
    if (!pt) throw std::bad_alloc();
    return pt;
}

bool decode_point(Ctx& c, const uint8_t* in, EC_POINT* pt) {
    ossl::BnFrame f(c.bn.get());
    BIGNUM* x = f.get();
    BIGNUM* y = f.get();
    asym::load(x, in, c.modLen);
    asym::load(y, in + c.modLen, c.modLen);
    if (BN_cmp(x, c.p.get()) >= 0 || BN_cmp(y, c.p.get()) >= 0 || !satisfies_curve(c, x, y)) return false;
    // On the curve: OpenSSL can now only fail for lack of memory.
    need(EC_POINT_set_affine_coordinates(c.group.get(), pt, x, y, c.bn.get()));
    return true;
}

void encode_point(Ctx& c, const EC_POINT* pt, uint8_t* out) {
    if (EC_POINT_is_at_infinity(c.group.get(), pt)) {
        std::memset(out, 0, 2 * size_t{c.modLen});
        return;
    }
    ossl::BnFrame f(c.bn.get());
    BIGNUM* x = f.get();
    BIGNUM* y = f.get();
    need(EC_POINT_get_affine_coordinates(c.group.get(), pt, x, y, c.bn.get()));
    asym::store(x, out, c.modLen);
    asym::store(y, out + c.modLen, c.modLen);
}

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

void random_scalar(const Ctx& c, OrderLimbs& k, unsigned excluded) {
    const OrderField& f = c.order;
    // Draws x below n - 1 - excluded (n is odd and above 1, so for the
    // draws of a key, excluded = 1, n - 2 is at least 1), then adds 1.
    OrderLimbs upper{};
    uint64_t borrow = 0;
    for (size_t i = 0; i < f.limbs(); ++i)
        upper[i] = fp256::subb(f.n()[i], i == 0 ? 1 + excluded : 0, borrow);
    const size_t bytes = (f.bits() + 7) / 8;
    const uint8_t top = f.bits() % 8 == 0 ? 0xFF : static_cast<uint8_t>((1u << (f.bits() % 8)) - 1);
    Wiped<std::array<uint8_t, 8 * kMaxInverseLimbs>> buf;
    for (;;) {
        if (system_random(buf->data(), bytes) != 0) fail(KX_ERR_OPERATION_FAILED);
        (*buf)[0] &= top;
        f.load(buf->data(), bytes, k);
        // Whether a draw is kept says nothing about the one that is.
        if (declassify(f.less(k, upper))) break;
    }
    uint64_t carry = 1;
    for (size_t i = 0; i < f.limbs(); ++i) k[i] = fp256::addc(k[i], 0, carry);
}

uint32_t public_key(Ctx& c, const uint8_t* d, uint8_t* pointOut) {
    if (is_sm2(c)) return sm2_public_key(d, pointOut);
    ossl::Bn scalar = asym::number(d, c.modLen, true);
    if (BN_is_zero(scalar.get())) return KX_ERR_INVALID_DATA;
    ossl::EcPoint q = new_point(c);
    need(EC_POINT_mul(c.group.get(), q.get(), scalar.get(), nullptr, nullptr, c.bn.get()));
    if (!valid_public(c, q.get())) return KX_ERR_INVALID_DATA;
    encode_point(c, q.get(), pointOut);
    return KX_OK;
}

uint32_t generate(Ctx& c, uint8_t* dOut, uint8_t* pointOut) {
    if (is_sm2(c)) {
        sm2curve::generate(dOut, pointOut);
        return KX_OK;
    }
    // d in [1, n - 2], with no more bits than the field (an order may
    // have one bit more).
    Wiped<OrderLimbs> d;
    for (int draw = 0;; ++draw) {
        if (draw == kMaxAttempts) return KX_ERR_OPERATION_FAILED;
        random_scalar(c, *d, 1);
        if (!declassify(c.order.has_bits_from(*d, c.bitLen))) break;
    }
    c.order.store(*d, dOut, c.modLen);
    ossl::Bn scalar = asym::number(dOut, c.modLen, true);
    ossl::EcPoint q = new_point(c);
    need(EC_POINT_mul(c.group.get(), q.get(), scalar.get(), nullptr, nullptr, c.bn.get()));
    encode_point(c, q.get(), pointOut);
    return KX_OK;
}

}  // namespace kx::ecc

using kx::guarded;
using kx::ossl::Engine;
namespace sm2curve = kx::ecc::sm2curve;

KX_API uint32_t KxEccPointCheck(KX_ECC_CTX* ctx, const uint8_t* point, uint32_t len) {
    if (!kx::live(ctx) || point == nullptr || len != 2u * ctx->modLen) return KX_ERR_INVALID_PARAMETER;
    if (kx::ecc::is_sm2(*ctx)) return sm2curve::on_curve(point) ? KX_OK : KX_ERR_INVALID_DATA;
    return guarded<Engine>([&] {
        kx::ossl::EcPoint pt = kx::ecc::new_point(*ctx);
        if (!kx::ecc::decode_point(*ctx, point, pt.get()) || !kx::ecc::valid_public(*ctx, pt.get()))
            return KX_ERR_INVALID_DATA;
        return KX_OK;
    });
}

KX_API uint32_t KxEccPointMul(KX_ECC_CTX* ctx, const uint8_t* k, const uint8_t* point, uint8_t* out) {
    if (!kx::live(ctx) || k == nullptr || point == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] {
        if (kx::ecc::is_sm2(*ctx)) {
            if (!sm2curve::on_curve(point) || kx::ecc::zero_scalar(k, sm2curve::kLen))
                return KX_ERR_INVALID_DATA;
            sm2curve::mul(k, point, out);
            return KX_OK;
        }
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

KX_API uint32_t KxEccPointAdd(KX_ECC_CTX* ctx, const uint8_t* point1, const uint8_t* point2, uint8_t* out) {
    if (!kx::live(ctx) || point1 == nullptr || point2 == nullptr || out == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    if (kx::ecc::is_sm2(*ctx)) {
        if (!sm2curve::on_curve(point1) || !sm2curve::on_curve(point2)) return KX_ERR_INVALID_DATA;
        sm2curve::add(point1, point2, out);
        return KX_OK;
    }
    return guarded<Engine>([&] {
        kx::ossl::EcPoint p1 = kx::ecc::new_point(*ctx), p2 = kx::ecc::new_point(*ctx);
        if (!kx::ecc::decode_point(*ctx, point1, p1.get()) || !kx::ecc::decode_point(*ctx, point2, p2.get()))
            return KX_ERR_INVALID_DATA;
        kx::asym::need(EC_POINT_add(ctx->group.get(), p1.get(), p1.get(), p2.get(), ctx->bn.get()));
        kx::ecc::encode_point(*ctx, p1.get(), out);
        return KX_OK;
    });
}

KX_API uint32_t KxEccGetPubKey(KX_ECC_CTX* ctx, const uint8_t* d, uint8_t* out) {
    if (!kx::live(ctx) || d == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return kx::ecc::public_key(*ctx, d, out); });
}

KX_API uint32_t KxEccGenKey(KX_ECC_CTX* ctx, uint8_t* dOut, uint8_t* pointOut) {
    if (!kx::live(ctx) || dOut == nullptr || pointOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return kx::ecc::generate(*ctx, dOut, pointOut); });
}
