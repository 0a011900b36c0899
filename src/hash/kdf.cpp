// The key derivation functions of kdf.h.
#include "hash/kdf.h"

#include <cstring>

#include "internal/endian.h"

namespace kx::hash {

void sm3_kdf(const Sm3Hasher& z, std::span<uint8_t> out, uint32_t ct0) noexcept {
    Sm3Hasher h;
    Wiped<uint8_t[kSm3Digest]> last;
    uint32_t ct = ct0;
    for (size_t done = 0; done < out.size(); done += kSm3Digest, ++ct) {
        uint8_t counter[4];
        store_be32(counter, ct);
        h = z;
        h.update(counter, sizeof counter);
        const size_t n = out.size() - done;
        if (n >= kSm3Digest) {
            h.final(out.data() + done);
        } else {
            h.final(*last);
            std::memcpy(out.data() + done, *last, n);
        }
    }
}

}  // namespace kx::hash
