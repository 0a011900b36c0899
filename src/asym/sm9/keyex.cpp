// The SM9 three-pass key exchange: initiator A (A1, A2) and responder B
// (B1, B2).
#include <kxcommon/sm9.h>

#include "asym/sm9/scheme.h"
#include "internal/verdict.h"

using namespace kx::sm9;

namespace {

constexpr uint8_t kTagB = 0x82;  // SB and S1
constexpr uint8_t kTagA = 0x83;  // SA and S2

// The exchange transcript: identities, the two points, g1, g2 and g3.
struct Transcript {
    std::string_view idA, idB;
    const uint8_t* ra;
    const uint8_t* rb;
    Bytes g1, g2, g3;

    // SM3(tag ‖ g1 ‖ SM3(g2 ‖ g3 ‖ IDA ‖ IDB ‖ RA ‖ RB))
    void confirmation(uint8_t tag, uint8_t out[kDigest]) const {
        kx::Wiped<uint8_t[kDigest]> inner;
        kx::hash::sm3_digest({g2, g3, as_bytes(idA), as_bytes(idB), Bytes(ra, kG1Bytes), Bytes(rb, kG1Bytes)},
                             *inner);
        kx::hash::sm3_digest({Bytes(&tag, 1), g1, Bytes(*inner, kDigest)}, out);
    }
    // KDF(IDA ‖ IDB ‖ RA ‖ RB ‖ g1 ‖ g2 ‖ g3, out.size())
    void session_key(std::span<uint8_t> out) const {
        kx::hash::sm3_kdf(
            {as_bytes(idA), as_bytes(idB), Bytes(ra, kG1Bytes), Bytes(rb, kG1Bytes), g1, g2, g3}, out);
    }
};

}  // namespace

KX_API uint32_t KxSM9KeyExA1(uint32_t hid, const uint8_t ppubE[64], const char* idB, uint8_t rA[32],
                             uint8_t RA[64]) {
    std::string_view b;
    if (ppubE == nullptr || rA == nullptr || RA == nullptr || !identity(idB, b)) return KX_SM9_ERR_ARGUMENT;
    return guarded_secret([&] {
        kx::Wiped<Fn> r;
        if (!take_scalar(rA, *r)) return KX_SM9_ERR_ARGUMENT;
        masked_point(g1_from_bytes(ppubE), b, hid, *r, RA);
        return KX_SM9_OK;
    });
}

KX_API uint32_t KxSM9KeyExB1(uint32_t hid, const uint8_t ppubE[64], const char* idA, const uint8_t RA[64],
                             const char* idB, const uint8_t deB[128], int32_t kLen, uint8_t rB[32],
                             uint8_t RB[64], uint8_t SB[32], uint8_t g1[384], uint8_t g2[384],
                             uint8_t g3[384], uint8_t* SKB) {
    std::string_view a, b;
    if (ppubE == nullptr || RA == nullptr || deB == nullptr || kLen <= 0 || rB == nullptr || RB == nullptr ||
        SB == nullptr || g1 == nullptr || g2 == nullptr || g3 == nullptr || SKB == nullptr ||
        !identity(idA, a) || !identity(idB, b))
        return KX_SM9_ERR_ARGUMENT;
    return guarded_secret([&] {
        G1Affine ra;
        if (!from_bytes_checked(RA, ra)) return KX_SM9_ERR_PEER_POINT;
        kx::Wiped<Fn> r;
        if (!take_scalar(rB, *r)) return KX_SM9_ERR_ARGUMENT;
        masked_point(g1_from_bytes(ppubE), a, hid, *r, RB);
        kx::Wiped<Fq12> e1, e2;
        if (uint32_t rc = pairing(ra, g2_from_bytes(deB), *e1)) return rc;
        if (uint32_t rc = masked_pairing(g1_from_bytes(ppubE), *r, *e2)) return rc;
        e1->to_bytes(g1);
        e2->to_bytes(g2);
        pow_secret(*e1, *r).to_bytes(g3);
        Transcript t{a, b, RA, RB, Bytes(g1, 384), Bytes(g2, 384), Bytes(g3, 384)};
        t.confirmation(kTagB, SB);
        t.session_key(std::span<uint8_t>(SKB, static_cast<size_t>(kLen)));
        return KX_SM9_OK;
    });
}

KX_API uint32_t KxSM9KeyExA2(const uint8_t ppubE[64], const char* idA, const uint8_t deA[128],
                             const uint8_t rA[32], const uint8_t RA[64], const char* idB,
                             const uint8_t RB[64], const uint8_t SB[32], int32_t kLen, uint8_t* SKA,
                             uint8_t SA[32]) {
    std::string_view a, b;
    if (ppubE == nullptr || deA == nullptr || rA == nullptr || RA == nullptr || RB == nullptr ||
        SB == nullptr || kLen <= 0 || SKA == nullptr || SA == nullptr || !identity(idA, a) ||
        !identity(idB, b))
        return KX_SM9_ERR_ARGUMENT;
    return guarded_secret([&] {
        kx::Wiped<Fn> r;
        if (!read_scalar(rA, *r)) return KX_SM9_ERR_ARGUMENT;
        G1Affine rb;
        if (!from_bytes_checked(RB, rb)) return KX_SM9_ERR_PEER_POINT;
        kx::Wiped<Fq12> e1, e2;
        if (uint32_t rc = masked_pairing(g1_from_bytes(ppubE), *r, *e1)) return rc;
        if (uint32_t rc = pairing(rb, g2_from_bytes(deA), *e2)) return rc;
        GtBytes b1(*e1), b2(*e2), b3(pow_secret(*e2, *r));
        Transcript t{a, b, RA, RB, b1.bytes(), b2.bytes(), b3.bytes()};
        uint8_t s1[kDigest];
        t.confirmation(kTagB, s1);
        if (!kx::declassify(kx::ct_equal(s1, SB, kDigest))) return KX_SM9_ERR_SB;
        t.session_key(std::span<uint8_t>(SKA, static_cast<size_t>(kLen)));
        t.confirmation(kTagA, SA);
        return KX_SM9_OK;
    });
}

KX_API uint32_t KxSM9KeyExB2(const char* idA, const char* idB, const uint8_t g1[384], const uint8_t g2[384],
                             const uint8_t g3[384], const uint8_t RA[64], const uint8_t RB[64],
                             const uint8_t SA[32]) {
    std::string_view a, b;
    if (g1 == nullptr || g2 == nullptr || g3 == nullptr || RA == nullptr || RB == nullptr || SA == nullptr ||
        !identity(idA, a) || !identity(idB, b))
        return KX_SM9_ERR_ARGUMENT;
    return guarded_secret([&] {
        Transcript t{a, b, RA, RB, Bytes(g1, 384), Bytes(g2, 384), Bytes(g3, 384)};
        uint8_t s2[kDigest];
        t.confirmation(kTagA, s2);
        return kx::declassify(kx::ct_equal(s2, SA, kDigest)) ? KX_SM9_OK : KX_SM9_ERR_SA;
    });
}
