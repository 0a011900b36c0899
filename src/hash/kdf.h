// Key derivation functions over the library's digests, for the other areas
// of the library (internal: no exported function derives keys this way).
#pragma once

#include <cstdint>
#include <span>

#include "hash/sm3.h"

namespace kx::hash {

// The SM3 key derivation function of SM2 and SM9: SM3(Z ‖ ct) for ct = ct0,
// ct0 + 1, … (32-bit big-endian, wrapping), concatenated and cut to
// out.size() bytes. `z` has absorbed Z and is left as it is, so Z is
// compressed once whatever the output length.
void sm3_kdf(const Sm3Hasher& z, std::span<uint8_t> out, uint32_t ct0 = 1) noexcept;
inline void sm3_kdf(Pieces z, std::span<uint8_t> out, uint32_t ct0 = 1) noexcept {
    Sm3Hasher h;
    h.update(z);
    sm3_kdf(h, out, ct0);
}

}  // namespace kx::hash
