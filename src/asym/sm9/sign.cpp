// SM9 signatures: signing, verification, and verification split into the
// per-identity precomputation and the final step.
#include <kxcommon/sm9.h>

#include "asym/sm9/scheme.h"
#include "internal/verdict.h"

namespace kx::sm9 {

uint32_t sign_core(const uint8_t ppubS[128], const uint8_t ds[64], const uint8_t* msg, int32_t msgLen,
                   const uint8_t r[kScalarBytes], uint8_t h[32], uint8_t S[64]) {
    Bytes m;
    if (ppubS == nullptr || ds == nullptr || r == nullptr || h == nullptr || S == nullptr ||
        !message(msg, msgLen, m))
        return KX_SM9_ERR_ARGUMENT;
    Wiped<Fn> rr, l;
    if (!read_scalar(r, *rr)) return KX_SM9_ERR_ARGUMENT;
    // w = e(P1, Ppub-s)^r, computed as e(r·P1, Ppub-s)
    Wiped<Fq12> w;
    if (uint32_t rc = pairing(mul_secret(kP1, *rr), g2_from_bytes(ppubS), *w)) return rc;
    GtBytes wb(*w);
    Fn hv = h2({m, wb.bytes()});
    *l = *rr - hv;
    if (declassify(l->is_zero())) return KX_SM9_ERR_L_ZERO;
    to_bytes(mul_secret(g1_from_bytes(ds), *l), S);
    hv.to_bytes(h);
    return KX_SM9_OK;
}

}  // namespace kx::sm9

using namespace kx::sm9;

KX_API uint32_t KxSM9Sign(const uint8_t ppubS[128], const uint8_t ds[64], const uint8_t* msg, int32_t msgLen,
                          uint8_t h[32], uint8_t S[64]) {
    return guarded_secret([&] {
        kx::Wiped<uint8_t[kScalarBytes]> r;
        random_scalar(*r);
        return sign_core(ppubS, ds, msg, msgLen, *r, h, S);
    });
}

KX_API uint32_t KxSM9VerifyPre(uint32_t hid, const uint8_t ppubS[128], const char* id, uint8_t P[128]) {
    std::string_view who;
    if (ppubS == nullptr || P == nullptr || !identity(id, who)) return KX_SM9_ERR_ARGUMENT;
    return kx::guarded<Failures>([&] {
        G2Proj p =
            add(mul(G2Proj::from(kP2), h1_identity(who, hid).to_int()), G2Proj::from(g2_from_bytes(ppubS)));
        to_bytes(p.to_affine(), P);
        return KX_SM9_OK;
    });
}

KX_API uint32_t KxSM9Verify2(const uint8_t ppubS[128], const uint8_t P[128], const uint8_t* msg,
                             int32_t msgLen, const uint8_t h[32], const uint8_t S[64]) {
    Bytes m;
    if (ppubS == nullptr || P == nullptr || h == nullptr || S == nullptr || !message(msg, msgLen, m))
        return KX_SM9_ERR_ARGUMENT;
    return kx::guarded<Failures>([&] {
        kx::Limbs256 hv = kx::fp256::load_be(h);
        if (kx::fp256::is_zero(hv) || !kx::fp256::lt_mask(hv, Fn::P)) return KX_SM9_ERR_H_RANGE;
        G1Affine s;
        if (!from_bytes_checked(S, s)) return KX_SM9_ERR_S_POINT;
        // w' = e(S, P)·e(P1, Ppub-s)^h, computed as e(S, P)·e(h·P1, Ppub-s) in
        // one Miller loop and one final exponentiation
        const PairingArgs pairs[2] = {{s, g2_from_bytes(P)}, {mul(kP1, hv), g2_from_bytes(ppubS)}};
        Fq12 u;
        if (uint32_t rc = pairing(pairs, u)) return rc;
        GtBytes w(u);
        uint8_t check[32];
        h2({m, w.bytes()}).to_bytes(check);
        return kx::declassify(kx::ct_equal(check, h, 32)) ? KX_SM9_OK : KX_SM9_ERR_VERIFY;
    });
}

KX_API uint32_t KxSM9Verify(uint32_t hid, const uint8_t ppubS[128], const char* id, const uint8_t* msg,
                            int32_t msgLen, const uint8_t h[32], const uint8_t S[64]) {
    uint8_t p[128];
    if (uint32_t rc = KxSM9VerifyPre(hid, ppubS, id, p)) return rc;
    return KxSM9Verify2(ppubS, p, msg, msgLen, h, S);
}
