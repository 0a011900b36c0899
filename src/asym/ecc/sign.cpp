// Signatures on an elliptic-curve context: ECDSA, and the SM2 signature
// equations on the SM2 curve (KxEccSign, KxEccSignMsg, KxEccVerify,
// KxEccVerifySignatureMsg).
//
// Signing handles secrets only through constant-time paths: the nonce and
// the private scalar are flagged BN_FLG_CONSTTIME, k * G is OpenSSL's
// constant-time generator multiplication, inverses modulo n are the
// constant-time division steps of ord_inv.h where the order fits 256 bits
// and Fermat exponentiations by the constant-time ladder otherwise, products
// modulo n are Montgomery multiplications and sums modulo n use the masked
// addition.
#include <kxcommon/hash.h>

#include "asym/ecc/context.h"
#include "asym/field/ord_inv.h"

namespace kx::ecc {
namespace {

using asym::need;

// r = a^-1 mod n for 0 < a < n (n prime): by ord_inv.h for the table curves
// it serves, else as a^(n-2). Either way the result is checked, so an order
// that is not prime shows itself here, and is reported instead of signing
// with a wrong inverse.
void inverse_mod_n(Ctx& c, BIGNUM* r, const BIGNUM* a) {
    if (order_inverse(c.id, r, a)) return;
    need(BN_mod_exp_mont_consttime(r, a, c.nMinus2.get(), c.n.get(), c.bn.get(), c.nMont.get()));
    asym::SecretFrame f(c.bn.get());
    BIGNUM* check = f.get();
    mul_mod_n(c, check, a, r);
    if (!BN_is_one(check)) asym::fail(KX_ERR_INVALID_DATA);
}

// The affine x coordinate of a point that is not at infinity.
void affine_x(Ctx& c, const EC_POINT* pt, BIGNUM* x) {
    asym::check(EC_POINT_get_affine_coordinates(c.group.get(), pt, x, nullptr, c.bn.get()),
                KX_ERR_OPERATION_FAILED);
}

}  // namespace

void mul_mod_n(Ctx& c, BIGNUM* r, const BIGNUM* a, const BIGNUM* b) {
    asym::SecretFrame f(c.bn.get());
    BIGNUM* am = f.get();
    need(BN_to_montgomery(am, a, c.nMont.get(), c.bn.get()));
    need(BN_mod_mul_montgomery(r, am, b, c.nMont.get(), c.bn.get()));
}

uint32_t message_value(Ctx& c, uint32_t hashId, const uint8_t* msg, uint32_t msgLen, ossl::Bn& e) {
    uint32_t len = 0;
    const uint32_t rc = KxHashGetParam(hashId, nullptr, nullptr, &len);
    if (rc != KX_OK) return rc;
    uint8_t digest[KX_HASH_MAX_DIGEST];
    if (len == 0 || len > sizeof digest || KxHashData(hashId, msg, msgLen, digest) != len)
        return KX_ERR_INVALID_PARAMETER;
    e = asym::number(digest, len);
    // The leftmost bits of the digest, as many as the order has.
    const int excess = static_cast<int>(8 * len) - BN_num_bits(c.n.get());
    if (excess > 0) need(BN_rshift(e.get(), e.get(), excess));
    return KX_OK;
}

uint32_t sign(Ctx& c, const BIGNUM* d, const BIGNUM* e, uint8_t* sig, const BIGNUM* nonce) {
    const BIGNUM* n = c.n.get();
    if (BN_is_zero(d) || BN_cmp(d, n) >= 0) return KX_ERR_INVALID_DATA;
    const bool sm2 = uses_sm2_equations(c);
    ossl::BnFrame pub(c.bn.get());
    BIGNUM* eN = pub.get();
    BIGNUM* nMinus1 = pub.get();
    BIGNUM* x1 = pub.get();
    BIGNUM* r = pub.get();
    BIGNUM* sum = pub.get();
    asym::SecretFrame sec(c.bn.get());
    BIGNUM* k = sec.get();
    BIGNUM* rd = sec.get();
    BIGNUM* t = sec.get();
    BIGNUM* s = sec.get();
    BIGNUM* inv = sec.get();
    need(BN_nnmod(eN, e, n, c.bn.get()));
    need(BN_sub(nMinus1, n, BN_value_one()));
    if (sm2) {
        // (1 + d)^-1 is the same for every attempt.
        BIGNUM* d1 = sec.get();
        need(BN_add(d1, d, BN_value_one()));
        if (BN_cmp(d1, n) == 0) return KX_ERR_INVALID_DATA;
        inverse_mod_n(c, inv, d1);
    }
    ossl::EcPoint kg = new_point(c);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (nonce == nullptr) {
            random_scalar(c, k, nMinus1);  // k in [1, n - 1]
        } else {
            // A given nonce has one attempt; an unusable one cannot be replaced.
            if (attempt > 0 || BN_is_zero(nonce) || BN_cmp(nonce, n) >= 0) return KX_ERR_INVALID_DATA;
            need(BN_copy(k, nonce) != nullptr);
        }
        mul_generator(c, kg.get(), k);
        affine_x(c, kg.get(), x1);
        if (sm2) {
            // r = (e + x1) mod n; start again when r = 0 or r + k = n.
            need(BN_mod_add(r, eN, x1, n, c.bn.get()));
            need(BN_add(sum, r, k));
            if (BN_is_zero(r) || BN_cmp(sum, n) == 0) continue;
        } else {
            need(BN_nnmod(r, x1, n, c.bn.get()));
            if (BN_is_zero(r)) continue;
        }
        mul_mod_n(c, rd, r, d);
        if (sm2) {
            // s = (1 + d)^-1 (k - r d) mod n, with k - r d as k + (n - r d).
            need(BN_sub(t, n, rd));
            need(BN_mod_add_quick(t, k, t, n));
        } else {
            // s = k^-1 (e + r d) mod n.
            inverse_mod_n(c, inv, k);
            need(BN_mod_add_quick(t, eN, rd, n));
        }
        mul_mod_n(c, s, t, inv);
        if (BN_is_zero(s) || BN_num_bits(s) > c.bitLen) continue;
        asym::store(r, sig, c.modLen);
        asym::store(s, sig + c.modLen, c.modLen);
        return KX_OK;
    }
    return KX_ERR_OPERATION_FAILED;
}

uint32_t verify(Ctx& c, const EC_POINT* q, const BIGNUM* e, const uint8_t* sig) {
    const BIGNUM* n = c.n.get();
    ossl::BnFrame f(c.bn.get());
    BIGNUM* r = f.get();
    BIGNUM* s = f.get();
    BIGNUM* eN = f.get();
    BIGNUM* u1 = f.get();
    BIGNUM* u2 = f.get();
    asym::load(r, sig, c.modLen);
    asym::load(s, sig + c.modLen, c.modLen);
    if (BN_is_zero(r) || BN_is_zero(s) || BN_cmp(r, n) >= 0 || BN_cmp(s, n) >= 0) return KX_ERR_VERIFY_FAILED;
    need(BN_nnmod(eN, e, n, c.bn.get()));
    if (uses_sm2_equations(c)) {
        // P = s G + t Q with t = (r + s) mod n; R = (e + x_P) mod n.
        need(BN_copy(u1, s) != nullptr);
        need(BN_mod_add(u2, r, s, n, c.bn.get()));
        if (BN_is_zero(u2)) return KX_ERR_VERIFY_FAILED;
    } else {
        // w = s^-1, u1 = e w, u2 = r w (mod n); P = u1 G + u2 Q; R = x_P mod n.
        BIGNUM* w = f.get();
        if (BN_mod_inverse(w, s, n, c.bn.get()) == nullptr) return KX_ERR_VERIFY_FAILED;
        need(BN_mod_mul(u1, eN, w, n, c.bn.get()));
        need(BN_mod_mul(u2, r, w, n, c.bn.get()));
    }
    ossl::EcPoint pt = new_point(c);
    need(EC_POINT_mul(c.group.get(), pt.get(), u1, q, u2, c.bn.get()));
    if (EC_POINT_is_at_infinity(c.group.get(), pt.get())) return KX_ERR_VERIFY_FAILED;
    BIGNUM* x = f.get();
    affine_x(c, pt.get(), x);
    if (uses_sm2_equations(c))
        need(BN_mod_add(x, eN, x, n, c.bn.get()));
    else
        need(BN_nnmod(x, x, n, c.bn.get()));
    return BN_cmp(x, r) == 0 ? KX_OK : KX_ERR_VERIFY_FAILED;
}

}  // namespace kx::ecc

KX_API uint32_t KxEccSign(KX_ECC_CTX* ctx, const uint8_t* d, const uint8_t* e, uint8_t* sig) {
    if (ctx == nullptr || d == nullptr || e == nullptr || sig == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::asym::run([&] {
        kx::ossl::Bn key = kx::asym::number(d, ctx->modLen, true);
        kx::ossl::Bn value = kx::asym::number(e, ctx->modLen);
        return kx::ecc::sign(*ctx, key.get(), value.get(), sig);
    });
}

KX_API uint32_t KxEccVerify(KX_ECC_CTX* ctx, const uint8_t* point, const uint8_t* e, const uint8_t* sig) {
    if (ctx == nullptr || point == nullptr || e == nullptr || sig == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::asym::run([&] {
        kx::ossl::EcPoint q = kx::ecc::new_point(*ctx);
        if (!kx::ecc::decode_point(*ctx, point, q.get())) return KX_ERR_INVALID_PARAMETER;
        kx::ossl::Bn value = kx::asym::number(e, ctx->modLen);
        return kx::ecc::verify(*ctx, q.get(), value.get(), sig);
    });
}

KX_API uint32_t KxEccSignMsg(KX_ECC_CTX* ctx, const uint8_t* d, uint32_t hashId, const uint8_t* msg,
                             uint32_t msgLen, uint8_t* sig) {
    if (ctx == nullptr || d == nullptr || msg == nullptr || msgLen == 0 || sig == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::asym::run([&] {
        kx::ossl::Bn value;
        const uint32_t rc = kx::ecc::message_value(*ctx, hashId, msg, msgLen, value);
        if (rc != KX_OK) return rc;
        kx::ossl::Bn key = kx::asym::number(d, ctx->modLen, true);
        return kx::ecc::sign(*ctx, key.get(), value.get(), sig);
    });
}

KX_API uint32_t KxEccVerifySignatureMsg(KX_ECC_CTX* ctx, const uint8_t* point, uint32_t hashId,
                                        const uint8_t* msg, uint32_t msgLen, const uint8_t* sig) {
    if (ctx == nullptr || point == nullptr || msg == nullptr || msgLen == 0 || sig == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return kx::asym::run([&] {
        kx::ossl::Bn value;
        const uint32_t rc = kx::ecc::message_value(*ctx, hashId, msg, msgLen, value);
        if (rc != KX_OK) return rc;
        kx::ossl::EcPoint q = kx::ecc::new_point(*ctx);
        if (!kx::ecc::decode_point(*ctx, point, q.get())) return KX_ERR_INVALID_PARAMETER;
        return kx::ecc::verify(*ctx, q.get(), value.get(), sig);
    });
}
