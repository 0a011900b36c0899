// Signatures on an elliptic-curve context: ECDSA, and the SM2 signature
// equations on the SM2 curve (KxEccSign, KxEccSignMsg, KxEccVerify,
// KxEccVerifySignatureMsg).
//
// The SM2 equations run on sm2_curve.h. ECDSA takes k·G from OpenSSL's
// constant-time generator multiplication and does every step on the
// scalars in fixed width (asym/field/order.h): the range checks of d and
// k, r = x1 mod n, the inverse of k by division steps and
// s = k^-1 (e + r d) are masks and Montgomery products, and the decisions
// that follow from them (a key refused, a nonce drawn again) are published
// through kx::declassify.
#include <kxcommon/hash.h>

#include <array>
#include <cstring>
#include <vector>

#include "asym/digest.h"
#include "asym/ecc/context.h"
#include "asym/ecc/sm2_curve.h"
#include "internal/verdict.h"

namespace kx::ecc {
namespace {

using asym::need;

// The affine x of k·G (k secret, below n), modLen bytes.
void nonce_x(Ctx& c, const OrderLimbs& k, uint8_t* x) {
    const size_t len = (c.order.bits() + 7) / 8;
    Wiped<std::array<uint8_t, 8 * kMaxInverseLimbs>> bytes;
    c.order.store(k, bytes->data(), len);
    ossl::Bn scalar = asym::number(bytes->data(), len, true);
    ossl::EcPoint kg = new_point(c);
    need(EC_POINT_mul(c.group.get(), kg.get(), scalar.get(), nullptr, nullptr, c.bn.get()));
    ossl::BnFrame f(c.bn.get());
    BIGNUM* bx = f.get();
    need(EC_POINT_get_affine_coordinates(c.group.get(), kg.get(), bx, nullptr, c.bn.get()));
    asym::store(bx, x, c.modLen);
}

// ECDSA: r = x1 mod n, s = k^-1 (e + r d) mod n.
uint32_t sign_ecdsa(Ctx& c, const uint8_t* d, const uint8_t* e, size_t len, uint8_t* sig,
                    const uint8_t* nonce) {
    const OrderField& f = c.order;
    Wiped<OrderLimbs> dm, km, rm, inv, t, s;
    // d in [1, n - 1].
    const uint64_t dOk = f.load(d, c.modLen, *dm) & ~f.is_zero(*dm) & f.below_n(*dm);
    if (declassify(~dOk)) return KX_ERR_INVALID_DATA;
    f.to_mont(*dm, *dm);
    OrderLimbs em;
    f.reduce(e, len, em);
    std::vector<uint8_t> x1(c.modLen);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (nonce != nullptr) {
            if (attempt > 0) return KX_ERR_INVALID_DATA;
            const uint64_t kOk = f.load(nonce, c.modLen, *km) & ~f.is_zero(*km) & f.below_n(*km);
            if (declassify(~kOk)) return KX_ERR_INVALID_DATA;
        } else {
            random_scalar(c, *km, 0);  // k in [1, n - 1]
        }
        nonce_x(c, *km, x1.data());
        f.reduce(x1.data(), x1.size(), *rm);
        if (declassify(f.is_zero(*rm))) continue;
        f.to_mont(*km, *km);
        // An order that is not prime shows itself here, and is reported
        // instead of signing with a wrong inverse.
        if (declassify(~f.inverse(*inv, *km))) return KX_ERR_INVALID_DATA;
        f.mul(*t, *rm, *dm);
        f.add(*t, *t, em);
        f.mul(*s, *t, *inv);
        f.from_mont(*s, *s);
        // s = 0, or wider than the field (an order may have one bit more):
        // try again.
        if (declassify(f.is_zero(*s) | f.has_bits_from(*s, c.bitLen))) continue;
        f.from_mont(*rm, *rm);
        f.store(*rm, sig, c.modLen);
        f.store(*s, sig + c.modLen, c.modLen);
        return KX_OK;
    }
    return KX_ERR_OPERATION_FAILED;
}

// w = s^-1, u1 = e w, u2 = r w (mod n); P = u1 G + u2 Q; R = x_P mod n.
uint32_t verify_ecdsa(Ctx& c, const uint8_t* point, const uint8_t* e, size_t len, const uint8_t* sig) {
    ossl::EcPoint q = new_point(c);
    if (!decode_point(c, point, q.get())) return KX_ERR_INVALID_PARAMETER;
    const OrderField& f = c.order;
    OrderLimbs r, s, w, u1, u2, x;
    const uint64_t inRange = f.load(sig, c.modLen, r) & f.load(sig + c.modLen, c.modLen, s) & ~f.is_zero(r) &
                             ~f.is_zero(s) & f.below_n(r) & f.below_n(s);
    if (inRange == 0) return KX_ERR_VERIFY_FAILED;
    f.to_mont(s, s);
    if (f.inverse(w, s) == 0) return KX_ERR_VERIFY_FAILED;  // not invertible modulo a composite order
    f.reduce(e, len, u1);
    f.mul(u1, u1, w);
    f.from_mont(u1, u1);
    f.to_mont(u2, r);
    f.mul(u2, u2, w);
    f.from_mont(u2, u2);
    const size_t nLen = (f.bits() + 7) / 8;
    std::vector<uint8_t> bytes(nLen);
    f.store(u1, bytes.data(), nLen);
    ossl::Bn b1 = asym::number(bytes.data(), nLen);
    f.store(u2, bytes.data(), nLen);
    ossl::Bn b2 = asym::number(bytes.data(), nLen);
    ossl::EcPoint pt = new_point(c);
    need(EC_POINT_mul(c.group.get(), pt.get(), b1.get(), q.get(), b2.get(), c.bn.get()));
    if (EC_POINT_is_at_infinity(c.group.get(), pt.get())) return KX_ERR_VERIFY_FAILED;
    ossl::BnFrame frame(c.bn.get());
    BIGNUM* bx = frame.get();
    need(EC_POINT_get_affine_coordinates(c.group.get(), pt.get(), bx, nullptr, c.bn.get()));
    std::vector<uint8_t> xBytes(c.modLen);
    asym::store(bx, xBytes.data(), c.modLen);
    f.reduce(xBytes.data(), xBytes.size(), x);
    f.from_mont(x, x);
    uint64_t diff = 0;
    for (size_t i = 0; i < f.limbs(); ++i) diff |= x[i] ^ r[i];
    return diff == 0 ? KX_OK : KX_ERR_VERIFY_FAILED;
}

// A value on curve 2 as the 32 bytes the SM2 equations take: the values
// here have at most 32 significant bytes (prepared values have modLen
// bytes, digests are cut to the order).
void sm2_value(const uint8_t* e, size_t len, uint8_t out[sm2curve::kLen]) {
    while (len > sm2curve::kLen && *e == 0) ++e, --len;
    if (len > sm2curve::kLen) fail(KX_ERR_INVALID_PARAMETER);
    std::memset(out, 0, sm2curve::kLen - len);
    std::memcpy(out + sm2curve::kLen - len, e, len);
}

// e := the digest of msg by hashId, cut to the leftmost bits of the order,
// as big-endian bytes.
uint32_t message_value(Ctx& c, uint32_t hashId, const uint8_t* msg, uint32_t msgLen,
                       std::vector<uint8_t>& e) {
    const hash::Info* info = asym::digest_engine(hashId);
    if (msg == nullptr || msgLen == 0 || info == nullptr || !info->sizeQuery) return KX_ERR_INVALID_PARAMETER;
    uint8_t digest[KX_HASH_MAX_DIGEST];
    const size_t len = hash::digest_once(*info, msg, msgLen, digest);
    ossl::Bn v = asym::number(digest, len);
    const int excess = static_cast<int>(8 * len) - static_cast<int>(c.order.bits());
    if (excess > 0) need(BN_rshift(v.get(), v.get(), excess));
    // Below 2^bits(n) either way: the width of the order holds it.
    e.assign((c.order.bits() + 7) / 8, 0);
    asym::store(v.get(), e.data(), e.size());
    return KX_OK;
}

}  // namespace

uint32_t sign(Ctx& c, const uint8_t* d, const uint8_t* e, size_t len, uint8_t* sig, const uint8_t* nonce) {
    if (!is_sm2(c)) return sign_ecdsa(c, d, e, len, sig, nonce);
    uint8_t value[sm2curve::kLen];
    sm2_value(e, len, value);
    return sm2curve::sign(d, value, nonce, sig);
}

uint32_t verify(Ctx& c, const uint8_t* point, const uint8_t* e, size_t len, const uint8_t* sig) {
    if (!is_sm2(c)) return verify_ecdsa(c, point, e, len, sig);
    if (!sm2curve::on_curve(point)) return KX_ERR_INVALID_PARAMETER;
    uint8_t value[sm2curve::kLen];
    sm2_value(e, len, value);
    return sm2curve::verify(point, value, sig);
}

uint32_t sign_value(Ctx& c, const uint8_t* d, const uint8_t* e, uint8_t* sig) {
    return sign(c, d, e, c.modLen, sig);
}

uint32_t verify_value(Ctx& c, const uint8_t* point, const uint8_t* e, const uint8_t* sig) {
    return verify(c, point, e, c.modLen, sig);
}

uint32_t sign_message(Ctx& c, const uint8_t* d, uint32_t hashId, const uint8_t* msg, uint32_t msgLen,
                      uint8_t* sig) {
    std::vector<uint8_t> e;
    const uint32_t rc = message_value(c, hashId, msg, msgLen, e);
    return rc != KX_OK ? rc : sign(c, d, e.data(), e.size(), sig);
}

uint32_t verify_message(Ctx& c, const uint8_t* point, uint32_t hashId, const uint8_t* msg, uint32_t msgLen,
                        const uint8_t* sig) {
    std::vector<uint8_t> e;
    const uint32_t rc = message_value(c, hashId, msg, msgLen, e);
    return rc != KX_OK ? rc : verify(c, point, e.data(), e.size(), sig);
}

}  // namespace kx::ecc

using kx::guarded;
using kx::ossl::Engine;

KX_API uint32_t KxEccSign(KX_ECC_CTX* ctx, const uint8_t* d, const uint8_t* e, uint8_t* sig) {
    if (!kx::live(ctx) || d == nullptr || e == nullptr || sig == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return kx::ecc::sign_value(*ctx, d, e, sig); });
}

KX_API uint32_t KxEccVerify(KX_ECC_CTX* ctx, const uint8_t* point, const uint8_t* e, const uint8_t* sig) {
    if (!kx::live(ctx) || point == nullptr || e == nullptr || sig == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return kx::ecc::verify_value(*ctx, point, e, sig); });
}

KX_API uint32_t KxEccSignMsg(KX_ECC_CTX* ctx, const uint8_t* d, uint32_t hashId, const uint8_t* msg,
                             uint32_t msgLen, uint8_t* sig) {
    if (!kx::live(ctx) || d == nullptr || msg == nullptr || msgLen == 0 || sig == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return kx::ecc::sign_message(*ctx, d, hashId, msg, msgLen, sig); });
}

KX_API uint32_t KxEccVerifySignatureMsg(KX_ECC_CTX* ctx, const uint8_t* point, uint32_t hashId,
                                        const uint8_t* msg, uint32_t msgLen, const uint8_t* sig) {
    if (!kx::live(ctx) || point == nullptr || msg == nullptr || msgLen == 0 || sig == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] { return kx::ecc::verify_message(*ctx, point, hashId, msg, msgLen, sig); });
}
