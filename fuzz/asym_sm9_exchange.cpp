// Fuzz target: SM9 functions that take a peer's point — key decapsulation
// and both steps of the key exchange that receive one — with the standard
// example's users. The first byte picks the function (0 decapsulation with
// the point as capsule, 1 the responder with it as RA, 2 the initiator with
// it as RB and the next 32 bytes as SB).
#include <kxcommon/sm9.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sm9_fixture.h"

namespace {

struct Keys {
    uint8_t ppubE[64], deA[128], deB[128], rA[32], RA[64];
    Keys() {
        std::vector<uint8_t> ke = sm9fuzz::unhex(sm9fuzz::kExchangeKey);
        sm9fuzz::must(KxSM9GenMasterEncKey(ke.data(), ppubE));
        sm9fuzz::must(KxSM9GenUserEncKey(2, ke.data(), "Alice", deA));
        sm9fuzz::must(KxSM9GenUserEncKey(2, ke.data(), "Bob", deB));
        std::vector<uint8_t> r =
            sm9fuzz::unhex("00005879DD1D51E175946F23B1B41E93BA31C584AE59A426EC1046A4D03B06C8");
        std::memcpy(rA, r.data(), 32);
        sm9fuzz::must(KxSM9KeyExA1(2, ppubE, "Bob", rA, RA));
    }
};

bool point_failure(uint32_t rc) { return rc == KX_SM9_ERR_PEER_POINT; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Keys keys;
    if (size < 65) return 0;
    std::vector<uint8_t> point(data + 1, data + 65);
    uint8_t k[16], rB[32] = {}, RB[64], SB[32], SA[32], g1[384], g2[384], g3[384];
    uint32_t rc = 0;
    switch (data[0] % 3) {
        case 0:
            rc = KxSM9KeyDecap("Bob", keys.deB, point.data(), sizeof k, k);
            if (rc != KX_SM9_OK && !point_failure(rc)) std::abort();
            break;
        case 1:
            rc = KxSM9KeyExB1(2, keys.ppubE, "Alice", point.data(), "Bob", keys.deB, sizeof k, rB, RB, SB, g1,
                              g2, g3, k);
            if (rc != KX_SM9_OK && !point_failure(rc)) std::abort();
            break;
        default:
            if (size < 97) return 0;
            std::vector<uint8_t> sb(data + 65, data + 97);
            uint8_t rA[32];
            std::memcpy(rA, keys.rA, 32);
            rc = KxSM9KeyExA2(keys.ppubE, "Alice", keys.deA, rA, keys.RA, "Bob", point.data(), sb.data(),
                              sizeof k, k, SA);
            if (rc != KX_SM9_OK && rc != KX_SM9_ERR_SB && !point_failure(rc)) std::abort();
            break;
    }
    return 0;
}
