// Message digests for the public-key code, on the hash area's registry and
// engines (hash/engine.h) rather than through the exported KxHash functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hash/engine.h"

namespace kx::asym {

// The registry entry of an identifier that has a digest engine, or null.
inline const hash::Info* digest_engine(uint32_t hashId) noexcept {
    const hash::Info* info = hash::find_info(hashId);
    return info != nullptr && hash::has_engine(*info) ? info : nullptr;
}

// The digest of msg by hashId into out: its length, or 0 when the
// identifier has no engine or the message is empty.
inline size_t digest(uint32_t hashId, const uint8_t* msg, size_t len, uint8_t* out) noexcept {
    const hash::Info* info = digest_engine(hashId);
    if (info == nullptr || msg == nullptr || len == 0) return 0;
    return hash::digest_once(*info, msg, len, out);
}

}  // namespace kx::asym
