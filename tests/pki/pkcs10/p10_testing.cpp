/*
 * Generates key pairs on first use and keeps them in a static map under a lock; map nodes do not
 * move, so returned references stay valid while other keys are added.
 */
#include "p10_testing.h"

#include <map>
#include <mutex>
#include <utility>

namespace kxt::p10 {

const KX_ASYM_KEY& key_pair(uint32_t type, uint32_t keyLen) {
    static std::mutex lock;
    static std::map<std::pair<uint32_t, uint32_t>, KX_ASYM_KEY> made;
    const std::lock_guard<std::mutex> hold(lock);
    auto [it, fresh] = made.try_emplace({type, keyLen});
    if (fresh) {
        KX_ASYM_KEY& k = it->second;
        std::memset(&k, 0, sizeof k);
        k.type = type;
        // The length is part of the map key, so callers should leave it 0 except for RSA.
        k.keyLen = type == KX_ASYM_RSA ? keyLen : type == KX_ASYM_SM2 ? 32 : 0;
        EXPECT_EQ(KX_OK, KxAsymGenKeyPair(&k)) << "key type " << type;
    }
    return it->second;
}

}  // namespace kxt::p10
