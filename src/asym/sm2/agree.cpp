// SM2 key agreement without the optional confirmation hashes; the shared
// key is always 32 bytes (KxSm2AgtSponsorInit, KxSm2AgtResponderGenSKey,
// KxSm2AgtSponsorGenSKey, KxSm2AgtSponsorFinal).
//
//   sponsor A: ZA, (rA, RA), tA = (dA + x̄(RA) rA) mod n        -> RA
//   responder B: ZA, ZB, (rB, RB), tB = (dB + x̄(RB) rB) mod n,
//                V = tB (PA + x̄(RA) RA), K = KDF(xV || yV || ZA || ZB)  -> RB
//   sponsor A: U = tA (PB + x̄(RB) RB), K = KDF(xU || yU || ZA || ZB)
//
// The ephemeral private scalars never stay in the records handed back:
// those are sent to the peer.
#include <cstring>
#include <memory>

#include "asym/sm2/sm2.h"
#include "internal/handle.h"

// The sponsor's context between its two steps, 72 bytes: "XTGA" (the
// handle's tag, the word 0x41475458 in little-endian order), ZA, tA, "AGTT".
// Both magics are checked on use; release wipes them with the secrets.
struct KX_SM2_AGT_CTX : kx::Tagged<0x41475458u> {
    uint8_t za[32] = {};  // the sponsor's Z
    uint8_t ta[32] = {};  // tA
    uint8_t magic2[4] = {'A', 'G', 'T', 'T'};

    KX_SM2_AGT_CTX() = default;
    KX_SM2_AGT_CTX(const KX_SM2_AGT_CTX&) = delete;
    KX_SM2_AGT_CTX& operator=(const KX_SM2_AGT_CTX&) = delete;
    ~KX_SM2_AGT_CTX() {
        kx::wipe(za, sizeof za);
        kx::wipe(ta, sizeof ta);
        kx::wipe(magic2, sizeof magic2);
    }
    // A live context whose second magic is intact.
    bool intact() const { return kx::live(this) && std::memcmp(magic2, "AGTT", sizeof magic2) == 0; }
};
static_assert(sizeof(KX_SM2_AGT_CTX) == 72);

namespace kx::sm2 {
namespace {

using asym::need;

// Wipes a region when the scope ends, however it ends.
struct WipeOnExit {
    void* p;
    size_t n;
    ~WipeOnExit() { wipe(p, n); }
};

void point_of(const KX_SM2_KEY_FIELDS& k, uint8_t xy[kPoint]) {
    std::memcpy(xy, k.x, kLen);
    std::memcpy(xy + kLen, k.y, kLen);
}

// A peer's public or ephemeral point, checked.
ossl::EcPoint peer_point(ecc::Ctx& c, const KX_SM2_KEY_FIELDS& k) {
    uint8_t xy[kPoint];
    point_of(k, xy);
    ossl::EcPoint pt = ecc::new_point(c);
    if (!public_point(c, xy, pt.get())) fail(KX_ERR_INVALID_DATA);
    return pt;
}

// An ephemeral key pair into the SM2 view of rec (type 2, keyLen 32): r
// given, or drawn. Returns r as a secret number.
ossl::Bn ephemeral_pair(ecc::Ctx& c, const uint8_t* r, KX_ASYM_KEY& rec) {
    rec.type = KX_ASYM_SM2;
    rec.keyLen = kLen;
    uint8_t point[kPoint];
    uint32_t rc;
    if (r != nullptr) {
        std::memcpy(rec.sm2.d, r, kLen);
        rc = ecc::public_key(c, r, point);
    } else {
        rc = ecc::generate(c, rec.sm2.d, point);
    }
    if (rc != KX_OK) fail(rc);
    std::memcpy(rec.sm2.x, point, kLen);
    std::memcpy(rec.sm2.y, point + kLen, kLen);
    return private_scalar(c, rec.sm2.d);
}

// t = (d + x̄ r) mod n, x̄ taken from the ephemeral point's x.
void t_value(ecc::Ctx& c, const BIGNUM* d, const uint8_t rx[kLen], const BIGNUM* r, BIGNUM* t) {
    uint8_t xb[kLen];
    x_bar(rx, xb);
    asym::SecretFrame f(c.bn.get());
    BIGNUM* xbn = f.get();
    BIGNUM* prod = f.get();
    asym::load(xbn, xb, kLen);
    ecc::mul_mod_n(c, prod, xbn, r);
    need(BN_mod_add_quick(t, d, prod, c.n.get()));
}

// K = SM3(x || y || za || zb || 00 00 00 01) with (x, y) = t (P + x̄ R), P
// and R the peer's checked public and ephemeral points, rx R's x.
uint32_t shared_key(ecc::Ctx& c, const BIGNUM* t, const EC_POINT* p, const EC_POINT* r,
                    const uint8_t rx[kLen], const uint8_t za[kLen], const uint8_t zb[kLen],
                    uint8_t key[kLen]) {
    uint8_t xb[kLen];
    x_bar(rx, xb);
    ossl::Bn xbn = asym::number(xb, kLen);
    ossl::EcPoint q = ecc::new_point(c), u = ecc::new_point(c);
    need(EC_POINT_mul(c.group.get(), q.get(), nullptr, r, xbn.get(), c.bn.get()));
    need(EC_POINT_add(c.group.get(), q.get(), q.get(), p, c.bn.get()));
    need(EC_POINT_mul(c.group.get(), u.get(), nullptr, q.get(), t, c.bn.get()));
    if (EC_POINT_is_at_infinity(c.group.get(), u.get())) return KX_ERR_INVALID_DATA;
    Wiped<uint8_t[kPoint]> xy;
    ecc::encode_point(c, u.get(), *xy);
    const uint8_t ct[4] = {0, 0, 0, 1};
    Sm3().update(*xy, kPoint).update(za, kLen).update(zb, kLen).update(ct, sizeof ct).final(key);
    return KX_OK;
}

}  // namespace

uint32_t sponsor_init(const char* idA, const KX_ASYM_KEY& keyA, const uint8_t* rA, KX_ASYM_KEY& tmpOut,
                      KX_SM2_AGT_CTX** ctxOut) {
    ecc::Owned c = curve();
    auto ctx = std::make_unique<KX_SM2_AGT_CTX>();
    // The inputs are copied before the output record is cleared: they may share it.
    Wiped<KX_SM2_KEY_FIELDS> a;
    *a = keyA.sm2;
    std::memset(&tmpOut, 0, sizeof tmpOut);
    WipeOnExit forget{tmpOut.sm2.d, kLen};
    uint32_t rc = z_value(*c, idA, a->x, a->y, ctx->za);
    if (rc != KX_OK) return rc;
    ossl::Bn d = private_scalar(*c, a->d);
    ossl::Bn r = ephemeral_pair(*c, rA, tmpOut);
    ossl::Bn t = ossl::new_secret_bn();
    t_value(*c, d.get(), tmpOut.sm2.x, r.get(), t.get());
    asym::store(t.get(), ctx->ta, kLen);
    *ctxOut = ctx.release();
    return KX_OK;
}

uint32_t responder(const char* idA, const KX_ASYM_KEY& pubA, const KX_ASYM_KEY& tmpA, const char* idB,
                   const KX_ASYM_KEY& keyB, const uint8_t* rB, KX_ASYM_KEY& tmpBOut, uint8_t key[kLen]) {
    ecc::Owned c = curve();
    Wiped<KX_SM2_KEY_FIELDS> a, ra, b;
    *a = pubA.sm2;
    *ra = tmpA.sm2;
    *b = keyB.sm2;
    std::memset(&tmpBOut, 0, sizeof tmpBOut);
    WipeOnExit forget{tmpBOut.sm2.d, kLen};
    uint8_t za[kLen], zb[kLen];
    uint32_t rc = z_value(*c, idA, a->x, a->y, za);
    if (rc == KX_OK) rc = z_value(*c, idB, b->x, b->y, zb);
    if (rc != KX_OK) return rc;
    ossl::EcPoint pa = peer_point(*c, *a), raPoint = peer_point(*c, *ra);
    ossl::Bn d = private_scalar(*c, b->d);
    ossl::Bn r = ephemeral_pair(*c, rB, tmpBOut);
    ossl::Bn t = ossl::new_secret_bn();
    t_value(*c, d.get(), tmpBOut.sm2.x, r.get(), t.get());
    rc = shared_key(*c, t.get(), pa.get(), raPoint.get(), ra->x, za, zb, key);
    if (rc != KX_OK) std::memset(&tmpBOut, 0, sizeof tmpBOut);
    return rc;
}

}  // namespace kx::sm2

using namespace kx::sm2;
using kx::guarded;
using kx::ossl::Engine;

namespace {

// A record whose length field is 0 carries no key (KX_ERR_KEY_EMPTY).
bool empty_record(const KX_ASYM_KEY& k) { return k.keyLen == 0; }

}  // namespace

KX_API uint32_t KxSm2AgtSponsorInit(const char* idA, const KX_ASYM_KEY* keyA, KX_ASYM_KEY* tmpKeyOut,
                                    KX_SM2_AGT_CTX** ctxOut) {
    if (keyA == nullptr || keyA->type != KX_ASYM_SM2 || tmpKeyOut == nullptr || ctxOut == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    if (empty_record(*keyA)) return KX_ERR_KEY_EMPTY;
    return guarded<Engine>([&] { return sponsor_init(idA, *keyA, nullptr, *tmpKeyOut, ctxOut); });
}

KX_API uint32_t KxSm2AgtResponderGenSKey(const char* idA, const KX_ASYM_KEY* pubKeyA,
                                         const KX_ASYM_KEY* tmpPubKeyA, const char* idB,
                                         const KX_ASYM_KEY* keyB, KX_ASYM_KEY* tmpKeyBOut, uint8_t* keyOut) {
    for (const KX_ASYM_KEY* k : {pubKeyA, tmpPubKeyA, keyB})
        if (k == nullptr || k->type != KX_ASYM_SM2) return KX_ERR_INVALID_PARAMETER;
    if (tmpKeyBOut == nullptr || keyOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    for (const KX_ASYM_KEY* k : {pubKeyA, tmpPubKeyA, keyB})
        if (empty_record(*k)) return KX_ERR_KEY_EMPTY;
    return guarded<Engine>([&] {
        kx::Wiped<uint8_t[kLen]> key;
        const uint32_t rc = responder(idA, *pubKeyA, *tmpPubKeyA, idB, *keyB, nullptr, *tmpKeyBOut, *key);
        if (rc == KX_OK) std::memcpy(keyOut, *key, kLen);
        return rc;
    });
}

KX_API uint32_t KxSm2AgtSponsorGenSKey(KX_SM2_AGT_CTX* ctx, const char* idB, const KX_ASYM_KEY* pubKeyB,
                                       const KX_ASYM_KEY* tmpPubKeyB, uint8_t* keyOut) {
    if (ctx == nullptr || !ctx->intact() || pubKeyB == nullptr || tmpPubKeyB == nullptr ||
        keyOut == nullptr || pubKeyB->type != KX_ASYM_SM2)
        return KX_ERR_INVALID_PARAMETER;
    if (empty_record(*pubKeyB) || empty_record(*tmpPubKeyB)) return KX_ERR_KEY_EMPTY;
    return guarded<Engine>([&] {
        kx::ecc::Owned c = curve();
        kx::Wiped<KX_SM2_KEY_FIELDS> b, rb;
        *b = pubKeyB->sm2;
        *rb = tmpPubKeyB->sm2;
        uint8_t zb[kLen];
        uint32_t rc = z_value(*c, idB, b->x, b->y, zb);
        if (rc != KX_OK) return rc;
        kx::ossl::EcPoint pb = peer_point(*c, *b), rbPoint = peer_point(*c, *rb);
        kx::ossl::Bn t = kx::asym::number(ctx->ta, kLen, true);
        kx::Wiped<uint8_t[kLen]> key;
        rc = shared_key(*c, t.get(), pb.get(), rbPoint.get(), rb->x, ctx->za, zb, *key);
        if (rc == KX_OK) std::memcpy(keyOut, *key, kLen);
        return rc;
    });
}

KX_API uint32_t KxSm2AgtSponsorFinal(KX_SM2_AGT_CTX** ctx) {
    if (ctx == nullptr || *ctx == nullptr) return KX_OK;
    if (!kx::live(*ctx)) return KX_ERR_INVALID_PARAMETER;  // released already, or not a context
    delete *ctx;
    *ctx = nullptr;
    return KX_OK;
}
