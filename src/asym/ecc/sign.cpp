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

#include "asym/digest.h"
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
    if (!BN_is_one(check)) fail(KX_ERR_INVALID_DATA);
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

namespace {

// e := the digest of msg by hashId, cut to the leftmost bits of the order.
uint32_t message_value(Ctx& c, uint32_t hashId, const uint8_t* msg, uint32_t msgLen, ossl::Bn& e) {
    const hash::Info* info = asym::digest_engine(hashId);
    if (msg == nullptr || msgLen == 0 || info == nullptr || !info->sizeQuery) return KX_ERR_INVALID_PARAMETER;
    uint8_t digest[KX_HASH_MAX_DIGEST];
    const size_t len = hash::digest_once(*info, msg, msgLen, digest);
    e = asym::number(digest, len);
    const int excess = static_cast<int>(8 * len) - BN_num_bits(c.n.get());
    if (excess > 0) need(BN_rshift(e.get(), e.get(), excess));
    return KX_OK;
}

// The temporaries of one signature: public ones from the context's pool,
// secret ones cleared when it closes. A given nonce is used once.
struct Signing {
    Ctx& c;
    const BIGNUM* given;
    ossl::BnFrame pub;
    asym::SecretFrame sec;
    BIGNUM* nMinus1 = pub.get();
    BIGNUM* x1 = pub.get();
    BIGNUM* r = pub.get();
    BIGNUM* k = sec.get();
    BIGNUM* rd = sec.get();
    BIGNUM* t = sec.get();
    BIGNUM* s = sec.get();
    ossl::EcPoint kg = new_point(c);

    Signing(Ctx& ctx, const BIGNUM* nonce) : c(ctx), given(nonce), pub(ctx.bn.get()), sec(ctx.bn.get()) {
        need(BN_sub(nMinus1, c.n.get(), BN_value_one()));
    }

    // k for attempt number `attempt` and x1, the x of k G. False when the
    // given nonce is out of range or has had its attempt.
    bool next(int attempt) {
        if (given == nullptr) {
            random_scalar(c, k, nMinus1);  // k in [1, n - 1]
        } else {
            if (attempt > 0 || BN_is_zero(given) || BN_cmp(given, c.n.get()) >= 0) return false;
            need(BN_copy(k, given) != nullptr);
        }
        mul_generator(c, kg.get(), k);
        affine_x(c, kg.get(), x1);
        return true;
    }

    // Writes r || s unless s is 0 or wider than the field (then the caller
    // tries again).
    bool write(uint8_t* sig) const {
        if (BN_is_zero(s) || BN_num_bits(s) > c.bitLen) return false;
        asym::store(r, sig, c.modLen);
        asym::store(s, sig + c.modLen, c.modLen);
        return true;
    }
};

// ECDSA: r = x1 mod n, s = k^-1 (e + r d) mod n.
uint32_t sign_ecdsa(Ctx& c, const BIGNUM* d, const BIGNUM* e, uint8_t* sig, const BIGNUM* nonce) {
    const BIGNUM* n = c.n.get();
    Signing g(c, nonce);
    BIGNUM* inv = g.sec.get();
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (!g.next(attempt)) return KX_ERR_INVALID_DATA;
        need(BN_nnmod(g.r, g.x1, n, c.bn.get()));
        if (BN_is_zero(g.r)) continue;
        mul_mod_n(c, g.rd, g.r, d);
        inverse_mod_n(c, inv, g.k);
        need(BN_mod_add_quick(g.t, e, g.rd, n));
        mul_mod_n(c, g.s, g.t, inv);
        if (g.write(sig)) return KX_OK;
    }
    return KX_ERR_OPERATION_FAILED;
}

// SM2: r = (e + x1) mod n, s = (1 + d)^-1 (k - r d) mod n.
uint32_t sign_sm2(Ctx& c, const BIGNUM* d, const BIGNUM* e, uint8_t* sig, const BIGNUM* nonce) {
    const BIGNUM* n = c.n.get();
    Signing g(c, nonce);
    BIGNUM* inv = g.sec.get();
    BIGNUM* d1 = g.sec.get();
    BIGNUM* sum = g.pub.get();
    // (1 + d)^-1 is the same for every attempt.
    need(BN_add(d1, d, BN_value_one()));
    if (BN_cmp(d1, n) == 0) return KX_ERR_INVALID_DATA;
    inverse_mod_n(c, inv, d1);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (!g.next(attempt)) return KX_ERR_INVALID_DATA;
        // Start again when r = 0 or r + k = n.
        need(BN_mod_add(g.r, e, g.x1, n, c.bn.get()));
        need(BN_add(sum, g.r, g.k));
        if (BN_is_zero(g.r) || BN_cmp(sum, n) == 0) continue;
        mul_mod_n(c, g.rd, g.r, d);
        // k - r d as k + (n - r d).
        need(BN_sub(g.t, n, g.rd));
        need(BN_mod_add_quick(g.t, g.k, g.t, n));
        mul_mod_n(c, g.s, g.t, inv);
        if (g.write(sig)) return KX_OK;
    }
    return KX_ERR_OPERATION_FAILED;
}

}  // namespace

uint32_t sign(Ctx& c, const BIGNUM* d, const BIGNUM* e, uint8_t* sig, const BIGNUM* nonce) {
    if (BN_is_zero(d) || BN_cmp(d, c.n.get()) >= 0) return KX_ERR_INVALID_DATA;
    ossl::BnFrame f(c.bn.get());
    BIGNUM* eN = f.get();
    need(BN_nnmod(eN, e, c.n.get(), c.bn.get()));
    return uses_sm2_equations(c) ? sign_sm2(c, d, eN, sig, nonce) : sign_ecdsa(c, d, eN, sig, nonce);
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

uint32_t sign_value(Ctx& c, const uint8_t* d, const uint8_t* e, uint8_t* sig) {
    ossl::Bn key = asym::number(d, c.modLen, true);
    ossl::Bn value = asym::number(e, c.modLen);
    return sign(c, key.get(), value.get(), sig);
}

uint32_t verify_value(Ctx& c, const uint8_t* point, const uint8_t* e, const uint8_t* sig) {
    ossl::EcPoint q = new_point(c);
    if (!decode_point(c, point, q.get())) return KX_ERR_INVALID_PARAMETER;
    ossl::Bn value = asym::number(e, c.modLen);
    return verify(c, q.get(), value.get(), sig);
}

uint32_t sign_message(Ctx& c, const uint8_t* d, uint32_t hashId, const uint8_t* msg, uint32_t msgLen,
                      uint8_t* sig) {
    ossl::Bn value;
    const uint32_t rc = message_value(c, hashId, msg, msgLen, value);
    if (rc != KX_OK) return rc;
    ossl::Bn key = asym::number(d, c.modLen, true);
    return sign(c, key.get(), value.get(), sig);
}

uint32_t verify_message(Ctx& c, const uint8_t* point, uint32_t hashId, const uint8_t* msg, uint32_t msgLen,
                        const uint8_t* sig) {
    ossl::Bn value;
    const uint32_t rc = message_value(c, hashId, msg, msgLen, value);
    if (rc != KX_OK) return rc;
    ossl::EcPoint q = new_point(c);
    if (!decode_point(c, point, q.get())) return KX_ERR_INVALID_PARAMETER;
    return verify(c, q.get(), value.get(), sig);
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
