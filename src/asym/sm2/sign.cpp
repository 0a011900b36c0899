// SM2 signatures (KxSm2Sign, KxSm2SignMsg, KxSm2Verify): the SM2 equations
// of a curve-2 context, over a prepared e or over SM3(Z || message).
#include <cstring>

#include "asym/sm2/sm2.h"
#include "internal/output.h"

namespace kx::sm2 {

uint32_t sign(ecc::Ctx& c, const uint8_t* d, const uint8_t* e, const uint8_t* k, uint8_t sig[2 * kLen]) {
    ossl::Bn key = asym::number(d, kLen, true);
    ossl::Bn value = asym::number(e, kLen);
    ossl::Bn nonce;
    if (k != nullptr) nonce = asym::number(k, kLen, true);
    return ecc::sign(c, key.get(), value.get(), sig, nonce.get());
}

uint32_t verify(ecc::Ctx& c, const uint8_t* x, const uint8_t* y, const uint8_t* e, const uint8_t* sig) {
    uint8_t point[kPoint];
    std::memcpy(point, x, kLen);
    std::memcpy(point + kLen, y, kLen);
    return ecc::verify_value(c, point, e, sig);
}

}  // namespace kx::sm2

using namespace kx::sm2;
using kx::guarded;
using kx::ossl::Engine;

KX_API uint32_t KxSm2Sign(const uint8_t* d, const uint8_t* e, uint8_t* rOut, uint8_t* sOut) {
    if (d == nullptr || e == nullptr || rOut == nullptr || sOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] {
        kx::ecc::Owned c = curve();
        uint8_t sig[2 * kLen];
        const uint32_t rc = sign(*c, d, e, nullptr, sig);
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
    return guarded<Engine>([&] {
        kx::ecc::Owned c = curve();
        uint8_t point[kPoint], e[kLen];
        uint32_t rc = kx::ecc::public_key(*c, d, point);
        if (rc == KX_OK) rc = digest_with_z(*c, point, point + kLen, msg, msgLen, e);
        if (rc == KX_OK) rc = sign(*c, d, e, nullptr, sigOut);
        if (rc == KX_OK) kx::out::report(sigLenOut, 2 * kLen);
        return rc;
    });
}

KX_API uint32_t KxSm2Verify(const uint8_t* x, const uint8_t* y, const uint8_t* e, const uint8_t* r,
                            const uint8_t* s) {
    if (x == nullptr || y == nullptr || e == nullptr || r == nullptr || s == nullptr)
        return KX_ERR_INVALID_PARAMETER;
    return guarded<Engine>([&] {
        kx::ecc::Owned c = curve();
        uint8_t sig[2 * kLen];
        std::memcpy(sig, r, kLen);
        std::memcpy(sig + kLen, s, kLen);
        return verify(*c, x, y, e, sig);
    });
}
