// SM2 signatures (KxSm2Sign, KxSm2SignMsg, KxSm2Verify): the SM2 equations
// of the curve code, over a prepared e or over SM3(Z || message).
#include <cstring>

#include "asym/sm2/sm2.h"
#include "internal/output.h"

namespace kx::sm2 {

// A null k passes straight through and makes the curve code draw fresh nonces; a given k is used
// alone.
uint32_t sign(const uint8_t* d, const uint8_t* e, const uint8_t* k, uint8_t sig[2 * kLen]) {
    return ecc::sm2curve::sign(d, e, k, sig);
}

uint32_t verify(const uint8_t* x, const uint8_t* y, const uint8_t* e, const uint8_t* sig) {
    uint8_t point[kPoint];
    std::memcpy(point, x, kLen);
    std::memcpy(point + kLen, y, kLen);
    // The key is checked before the signature equations run, so a bad public key yields
    // KX_ERR_INVALID_PARAMETER whatever e and sig hold.
    if (!public_point(point)) return KX_ERR_INVALID_PARAMETER;
    return ecc::sm2curve::verify(point, e, sig);
}

}  // namespace kx::sm2

using namespace kx::sm2;
using kx::guarded;

KX_API uint32_t KxSm2Sign(const uint8_t* d, const uint8_t* e, uint8_t* rOut, uint8_t* sOut) {
    if (d == nullptr || e == nullptr || rOut == nullptr || sOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded([&] {
        // The signature is built locally and copied out after success, so a failure leaves both
        // rOut and sOut untouched.
        uint8_t sig[2 * kLen];
        const uint32_t rc = sign(d, e, nullptr, sig);
        if (rc != KX_OK) return rc;
        std::memcpy(rOut, sig, kLen);
        std::memcpy(sOut, sig + kLen, kLen);
        return KX_OK;
    });
}

KX_API uint32_t KxSm2SignMsg(const uint8_t* d, const uint8_t* msg, uint32_t msgLen, uint8_t* sigOut,
                             int32_t* sigLenOut) {
    if (d == nullptr || msg == nullptr || msgLen == 0 || sigOut == nullptr || sigLenOut == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return guarded([&] {
        // The public key for Z from the table of multiples of G.
        uint8_t point[kPoint], e[kLen];
        // The caller hands over only d, yet Z covers the public key, so x || y has to be
        // recomputed before the message can be hashed.
        if (!kx::ecc::sm2curve::mul_base(d, point)) return KX_ERR_INVALID_DATA;
        uint32_t rc = digest_with_z(point, point + kLen, msg, msgLen, e);
        // Signing writes directly into sigOut, which needs room for 64 bytes. The length is
        // reported only if both steps succeed, so *sigLenOut stays unchanged on an error.
        if (rc == KX_OK) rc = sign(d, e, nullptr, sigOut);
        if (rc == KX_OK) kx::out::report(sigLenOut, 2 * kLen);
        return rc;
    });
}

KX_API uint32_t KxSm2Verify(const uint8_t* x, const uint8_t* y, const uint8_t* e, const uint8_t* r,
                            const uint8_t* s) {
    if (x == nullptr || y == nullptr || e == nullptr || r == nullptr || s == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return guarded([&] {
        // The verifier takes r || s as one 64-byte block, so the separate halves are joined first.
        uint8_t sig[2 * kLen];
        std::memcpy(sig, r, kLen);
        std::memcpy(sig + kLen, s, kLen);
        return verify(x, y, e, sig);
    });
}
