// SM2 key agreement on untrusted peer inputs: the responder with a forged
// sponsor key and ephemeral point, the sponsor with a forged responder key,
// ephemeral point and context bytes. No crash; failures leave the key
// output untouched; only valid points agree.
#include <string>
#include <vector>

#include "sm2_fixture.h"

namespace {

KX_ASYM_KEY public_record(const uint8_t* xy) {
    KX_ASYM_KEY k;
    std::memset(&k, 0, sizeof k);
    k.type = KX_ASYM_SM2;
    k.keyLen = 32;
    std::memcpy(k.sm2.x, xy, 32);
    std::memcpy(k.sm2.y, xy + 32, 32);
    return k;
}

}  // namespace

// Input: flags (bit 0: overwrite the context's first 4 bytes, its tag, with
// the last 4), the length of an identity (0 = default), a static point PA'
// (64), an ephemeral point RA' (64), then the identity text; missing bytes
// are zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const KX_ASYM_KEY self = sm2fuzz::annex_key();
    std::vector<uint8_t> in(128, 0);
    std::memcpy(in.data(), data + 2, std::min(size - 2, in.size()));
    const uint8_t* pa = in.data();
    const uint8_t* ra = pa + 64;
    const size_t rest = size > 130 ? size - 130 : 0;
    const std::string id(reinterpret_cast<const char*>(data) + (size - rest),
                         std::min<size_t>(rest, data[1]));
    const KX_ASYM_KEY peer = public_record(pa), peerEphemeral = public_record(ra);
    const bool valid = sm2fuzz::valid_point(pa) && sm2fuzz::valid_point(ra);

    // Our side as the responder to the forged sponsor.
    KX_ASYM_KEY rb;
    uint8_t key[32], untouched[32];
    std::memset(key, 0x5A, 32);
    std::memset(untouched, 0x5A, 32);
    uint32_t rc = KxSm2AgtResponderGenSKey(id.c_str(), &peer, &peerEphemeral, nullptr, &self, &rb, key);
    if (rc != KX_OK && std::memcmp(key, untouched, 32) != 0) std::abort();
    if (rc == KX_OK && !valid) std::abort();

    // Our side as the sponsor, answered by the forged responder.
    KX_SM2_AGT_CTX* ctx = nullptr;
    KX_ASYM_KEY ephemeral;
    sm2fuzz::must(KxSm2AgtSponsorInit(id.c_str(), &self, &ephemeral, &ctx));
    const bool tamper = (data[0] & 1) != 0 && size >= 8;
    uint8_t tag[4];
    std::memcpy(tag, ctx, 4);
    if (tamper) std::memcpy(reinterpret_cast<uint8_t*>(ctx), data + size - 4, 4);
    const bool intact = std::memcmp(tag, ctx, 4) == 0;
    std::memset(key, 0x5A, 32);
    rc = KxSm2AgtSponsorGenSKey(ctx, nullptr, &peer, &peerEphemeral, key);
    if (rc != KX_OK && std::memcmp(key, untouched, 32) != 0) std::abort();
    if (rc == KX_OK && (!valid || !intact)) std::abort();
    // A context whose tag was overwritten is not released as one.
    if (!intact) {
        if (KxSm2AgtSponsorFinal(&ctx) != KX_ERR_INVALID_PARAMETER || ctx == nullptr) std::abort();
        std::memcpy(reinterpret_cast<uint8_t*>(ctx), tag, 4);
    }
    if (KxSm2AgtSponsorFinal(&ctx) != KX_OK || ctx != nullptr) std::abort();
    return 0;
}
