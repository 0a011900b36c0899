// SM2 verification on untrusted points, values, signatures and messages,
// directly and through the dispatcher: no crash, and only a valid public
// key can verify anything.
#include <vector>

#include "sm2_fixture.h"

// Input: x || y (64), e (32), r || s (64), then the message; missing bytes
// are zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> in(160, 0);
    std::memcpy(in.data(), data, std::min(size, in.size()));
    const uint8_t* xy = in.data();
    const uint8_t* e = xy + 64;
    const uint8_t* sig = e + 32;
    const uint8_t* msg = size > 160 ? data + 160 : e;
    const auto msgLen = static_cast<uint32_t>(size > 160 ? size - 160 : 32);

    const bool valid = sm2fuzz::valid_point(xy);

    KX_ASYM_KEY key;
    std::memset(&key, 0, sizeof key);
    key.type = KX_ASYM_SM2;
    key.keyLen = 32;
    std::memcpy(key.sm2.x, xy, 32);
    std::memcpy(key.sm2.y, xy + 32, 32);
    const uint32_t v = KxSm2Verify(key.sm2.x, key.sm2.y, e, sig, sig + 32);
    if (v == KX_OK && !valid) std::abort();
    if (KxAsymVerifySignature(&key, KX_HASH_SM3, e, sig, 64) != v) std::abort();

    uint8_t z[32], digest[32];
    const uint32_t zrc = KxSm2GetZa(nullptr, key.sm2.x, key.sm2.y, z);
    if ((zrc == KX_OK) != valid) std::abort();
    const uint8_t hashed = KxSm3Hash(1, &key, msg, msgLen, digest);
    if ((hashed == 32) != valid) std::abort();
    const uint32_t withZ = KxAsymVerifySignatureMsg(&key, 1, KX_HASH_SM3, msg, msgLen, sig, 64);
    if (withZ == KX_OK && !valid) std::abort();
    if (valid && withZ != KxSm2Verify(key.sm2.x, key.sm2.y, digest, sig, sig + 32)) std::abort();
    KxAsymVerifySignatureMsg(&key, 0, KX_HASH_SHA256, msg, msgLen, sig, 64);
    return 0;
}
