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

namespace curve = ecc::sm2curve;

// Wipes a region when the scope ends, however it ends.
struct WipeOnExit {
    void* p;
    size_t n;
    ~WipeOnExit() { wipe(p, n); }
};

// A peer's public or ephemeral point x || y, checked.
void peer_point(const KX_SM2_KEY_FIELDS& k, uint8_t xy[kPoint]) {
    std::memcpy(xy, k.x, kLen);
    std::memcpy(xy + kLen, k.y, kLen);
    if (!public_point(xy)) fail(KX_ERR_INVALID_DATA);
}

// A private scalar in [1, n - 1]; KX_ERR_INVALID_DATA (thrown) otherwise.
void private_scalar(const uint8_t* d) {
    if (!curve::valid_scalar(d)) fail(KX_ERR_INVALID_DATA);
}

// An ephemeral key pair into the SM2 view of rec (type 2, keyLen 32): r
// given (in [1, n - 1]), or drawn.
void ephemeral_pair(const uint8_t* r, KX_ASYM_KEY& rec) {
    rec.type = KX_ASYM_SM2;
    rec.keyLen = kLen;
    uint8_t point[kPoint];
    if (r != nullptr) {
        private_scalar(r);
        std::memcpy(rec.sm2.d, r, kLen);
        curve::mul_base(r, point);
    } else {
        curve::generate(rec.sm2.d, point);
    }
    std::memcpy(rec.sm2.x, point, kLen);
    std::memcpy(rec.sm2.y, point + kLen, kLen);
}

// t = (d + x̄ r) mod n, x̄ taken from the ephemeral point's x; d and r below n.
void t_value(const uint8_t d[kLen], const uint8_t rx[kLen], const uint8_t r[kLen], uint8_t t[kLen]) {
    using curve::Scalar;
    uint8_t xb[kLen];
    x_bar(rx, xb);
    Wiped<Scalar> ds, rs, ts;
    *ds = Scalar::from_int(fp256::load_be(d));
    *rs = Scalar::from_int(fp256::load_be(r));
    *ts = *ds + Scalar::from_int(fp256::load_be(xb)) * *rs;
    ts->to_bytes(t);
}

// K = SM3(x || y || za || zb || 00 00 00 01) with (x, y) = t (P + x̄ R), P
// and R the peer's checked public and ephemeral points.
uint32_t shared_key(const uint8_t t[kLen], const uint8_t p[kPoint], const uint8_t r[kPoint],
                    const uint8_t za[kLen], const uint8_t zb[kLen], uint8_t key[kLen]) {
    uint8_t xb[kLen];
    x_bar(r, xb);
    Wiped<uint8_t[kPoint]> xy;
    if (!curve::agreement_point(t, p, r, xb, *xy)) return KX_ERR_INVALID_DATA;
    const uint8_t ct[4] = {0, 0, 0, 1};
    Sm3().update(*xy, kPoint).update(za, kLen).update(zb, kLen).update(ct, sizeof ct).final(key);
    return KX_OK;
}

}  // namespace

uint32_t sponsor_init(const char* idA, const KX_ASYM_KEY& keyA, const uint8_t* rA, KX_ASYM_KEY& tmpOut,
                      KX_SM2_AGT_CTX** ctxOut) {
    auto ctx = std::make_unique<KX_SM2_AGT_CTX>();
    // The inputs are copied before the output record is cleared: they may share it.
    Wiped<KX_SM2_KEY_FIELDS> a;
    *a = keyA.sm2;
    std::memset(&tmpOut, 0, sizeof tmpOut);
    WipeOnExit forget{tmpOut.sm2.d, kLen};
    uint32_t rc = z_value(idA, a->x, a->y, ctx->za);
    if (rc != KX_OK) return rc;
    private_scalar(a->d);
    ephemeral_pair(rA, tmpOut);
    t_value(a->d, tmpOut.sm2.x, tmpOut.sm2.d, ctx->ta);
    *ctxOut = ctx.release();
    return KX_OK;
}

uint32_t responder(const char* idA, const KX_ASYM_KEY& pubA, const KX_ASYM_KEY& tmpA, const char* idB,
                   const KX_ASYM_KEY& keyB, const uint8_t* rB, KX_ASYM_KEY& tmpBOut, uint8_t key[kLen]) {
    Wiped<KX_SM2_KEY_FIELDS> a, ra, b;
    *a = pubA.sm2;
    *ra = tmpA.sm2;
    *b = keyB.sm2;
    std::memset(&tmpBOut, 0, sizeof tmpBOut);
    WipeOnExit forget{tmpBOut.sm2.d, kLen};
    uint8_t za[kLen], zb[kLen];
    uint32_t rc = z_value(idA, a->x, a->y, za);
    if (rc == KX_OK) rc = z_value(idB, b->x, b->y, zb);
    if (rc != KX_OK) return rc;
    uint8_t pa[kPoint], raPoint[kPoint];
    peer_point(*a, pa);
    peer_point(*ra, raPoint);
    private_scalar(b->d);
    ephemeral_pair(rB, tmpBOut);
    Wiped<uint8_t[kLen]> t;
    t_value(b->d, tmpBOut.sm2.x, tmpBOut.sm2.d, *t);
    rc = shared_key(*t, pa, raPoint, za, zb, key);
    if (rc != KX_OK) std::memset(&tmpBOut, 0, sizeof tmpBOut);
    return rc;
}

}  // namespace kx::sm2

using namespace kx::sm2;
using kx::guarded;

namespace {

// A record whose length field is 0 carries no key (KX_ERR_KEY_EMPTY).
bool empty_record(const KX_ASYM_KEY& k) { return k.keyLen == 0; }

}  // namespace

KX_API uint32_t KxSm2AgtSponsorInit(const char* idA, const KX_ASYM_KEY* keyA, KX_ASYM_KEY* tmpKeyOut,
                                    KX_SM2_AGT_CTX** ctxOut) {
    if (keyA == nullptr || keyA->type != KX_ASYM_SM2 || tmpKeyOut == nullptr || ctxOut == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    if (empty_record(*keyA)) return KX_ERR_KEY_EMPTY;
    return guarded([&] { return sponsor_init(idA, *keyA, nullptr, *tmpKeyOut, ctxOut); });
}

KX_API uint32_t KxSm2AgtResponderGenSKey(const char* idA, const KX_ASYM_KEY* pubKeyA,
                                         const KX_ASYM_KEY* tmpPubKeyA, const char* idB,
                                         const KX_ASYM_KEY* keyB, KX_ASYM_KEY* tmpKeyBOut, uint8_t* keyOut) {
    for (const KX_ASYM_KEY* k : {pubKeyA, tmpPubKeyA, keyB})
        if (k == nullptr || k->type != KX_ASYM_SM2) return KX_ERR_INVALID_PARAMETER;
    if (tmpKeyBOut == nullptr || keyOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    for (const KX_ASYM_KEY* k : {pubKeyA, tmpPubKeyA, keyB})
        if (empty_record(*k)) return KX_ERR_KEY_EMPTY;
    return guarded([&] {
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
    return guarded([&] {
        kx::Wiped<KX_SM2_KEY_FIELDS> b, rb;
        *b = pubKeyB->sm2;
        *rb = tmpPubKeyB->sm2;
        uint8_t zb[kLen];
        uint32_t rc = z_value(idB, b->x, b->y, zb);
        if (rc != KX_OK) return rc;
        uint8_t pb[kPoint], rbPoint[kPoint];
        peer_point(*b, pb);
        peer_point(*rb, rbPoint);
        kx::Wiped<uint8_t[kLen]> key;
        rc = shared_key(ctx->ta, pb, rbPoint, ctx->za, zb, *key);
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
