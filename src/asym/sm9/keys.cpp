// SM9 system parameters, master keys and user keys.
#include <kxcommon/sm9.h>

#include "asym/sm9/scheme.h"

using namespace kx::sm9;

KX_API uint32_t KxSm9Init(void) {
    // The parameters are constants of the library; this checks them.
    return kx::guarded<Failures>([] {
        if (!on_curve(kP1)) return KX_SM9_ERR_P1;
        if (!on_curve(kP2)) return KX_SM9_ERR_P2;
        return KX_SM9_OK;
    });
}

namespace {

// Ppub = k·base for the master key in its in/out buffer.
template <class C>
uint32_t master_key(uint8_t k[32], const Affine<C>& base, uint8_t* pub) {
    if (k == nullptr || pub == nullptr) return KX_SM9_ERR_ARGUMENT;
    kx::Wiped<Fn> key;
    if (!take_scalar(k, *key)) return KX_SM9_ERR_ARGUMENT;
    to_bytes(mul_secret(base, *key), pub);
    return KX_SM9_OK;
}

// The user key (k / (H1(ID ‖ hid) + k))·base.
template <class C>
uint32_t user_key(uint32_t hid, const uint8_t k[32], const char* id, const Affine<C>& base, uint8_t* out) {
    std::string_view who;
    if (k == nullptr || out == nullptr || !identity(id, who)) return KX_SM9_ERR_ARGUMENT;
    kx::Wiped<Fn> key, t2;
    if (!read_scalar(k, *key)) return KX_SM9_ERR_ARGUMENT;
    if (!user_key_scalar(who, hid, *key, *t2)) return KX_SM9_ERR_USER_KEY;
    to_bytes(mul_secret(base, *t2), out);
    return KX_SM9_OK;
}

}  // namespace

KX_API uint32_t KxSM9GenMasterSignKey(uint8_t ks[32], uint8_t ppubS[128]) {
    return guarded_secret([&] { return master_key(ks, kP2, ppubS); });
}

KX_API uint32_t KxSM9GenMasterEncKey(uint8_t ke[32], uint8_t ppubE[64]) {
    return guarded_secret([&] { return master_key(ke, kP1, ppubE); });
}

KX_API uint32_t KxSM9GenUserSignKey(uint32_t hid, const uint8_t ks[32], const char* id, uint8_t ds[64]) {
    return guarded_secret([&] { return user_key(hid, ks, id, kP1, ds); });
}

KX_API uint32_t KxSM9GenUserEncKey(uint32_t hid, const uint8_t ke[32], const char* id, uint8_t de[128]) {
    return guarded_secret([&] { return user_key(hid, ke, id, kP2, de); });
}
