// The hash-to-scalar functions H1 and H2 of SM9, and the byte views the
// schemes pass to SM3 and its KDF (hash/sm3.h, hash/kdf.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "asym/sm9/tower.h"
#include "hash/kdf.h"

namespace kx::sm9 {

using Bytes = hash::ByteView;
using hash::Pieces;

inline Bytes as_bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

constexpr size_t kDigest = hash::kSm3Digest;

// H1 and H2: (KDF(prefix ‖ Z, 40) mod (N − 1)) + 1, a scalar in [1, N − 1],
// with the prefix byte 01 and 02.
Fn h1(Pieces z);
Fn h2(Pieces z);

// The integer (ha mod (N − 1)) + 1 for a 40-byte big-endian ha.
Limbs256 hash_to_range(const uint8_t ha[40]);

}  // namespace kx::sm9
