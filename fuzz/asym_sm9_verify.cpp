// Fuzz target: SM9 signature verification of untrusted h ‖ S ‖ message
// against the standard example's signer. Only the documented result codes
// may come back, and a signature that verifies must verify again.
#include <kxcommon/sm9.h>

#include <cstdint>
#include <cstdlib>

#include "sm9_fixture.h"

namespace {

struct Keys {
    uint8_t ppubS[128], p[128];
    Keys() {
        std::vector<uint8_t> ks = sm9fuzz::unhex(sm9fuzz::kSignKey);
        sm9fuzz::must(KxSM9GenMasterSignKey(ks.data(), ppubS));
        sm9fuzz::must(KxSM9VerifyPre(1, ppubS, "Alice", p));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Keys keys;
    if (size < 96 || size > 4096) return 0;
    const uint8_t* h = data;
    const uint8_t* s = data + 32;
    const uint8_t* msg = data + 96;
    const auto len = static_cast<int32_t>(size - 96);
    uint32_t rc = KxSM9Verify2(keys.ppubS, keys.p, msg, len, h, s);
    switch (rc) {
        case KX_SM9_OK:
            if (KxSM9Verify(1, keys.ppubS, "Alice", msg, len, h, s) != KX_SM9_OK) std::abort();
            break;
        case KX_SM9_ERR_H_RANGE:
        case KX_SM9_ERR_VERIFY:
        case KX_SM9_ERR_S_POINT:
            break;
        default:
            std::abort();
    }
    return 0;
}
