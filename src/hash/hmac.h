// HMAC (RFC 2104) on the digest engines, for the library's own use (PBKDF2,
// the PKCS#12 MAC): the keyed pair of hash states behind the KxHmac*
// functions, without their argument checks and length query.
#pragma once

#include <cstdint>

#include "hash/engine.h"

namespace kx::hash {

// The keyed inner and outer hashes of one MAC. Holds key material: keep it
// in a kx::Wiped.
struct HmacPair {
    State inner;
    State outer;
};

// Starts both hashes (from the chaining value `initial`, State bytes, when
// given) and lets them absorb the padded key blocks; a key longer than the
// block is hashed first. info must have an engine (has_engine). Every copy
// of the key is wiped before returning.
void hmac_start(const Info& info, HmacPair& pair, const uint8_t* initial, const uint8_t* key,
                uint32_t keyLen) noexcept;

// Finishes the inner hash, feeds its digest to the outer one and writes the
// info.digest bytes of the MAC.
void hmac_finish(const Info& info, HmacPair& pair, uint8_t* mac) noexcept;

}  // namespace kx::hash
