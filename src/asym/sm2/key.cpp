// SM2 keys and identity digests (KxSm2GenKey, KxSm2ExportPubKey,
// KxSm2GetZa, KxSm3Hash).
#include <cstring>

#include "asym/sm2/sm2.h"

namespace kx::sm2 {
namespace {

// Splits a point x || y into two 32-byte buffers.
void split(const uint8_t* point, uint8_t* x, uint8_t* y) {
    std::memcpy(x, point, kLen);
    std::memcpy(y, point + kLen, kLen);
}

}  // namespace

uint32_t generate(uint8_t* dOut, uint8_t* xOut, uint8_t* yOut) {
    // The private scalar is drawn into a holder that wipes itself on return, so the copy in dOut
    // is the one that outlives the call.
    Wiped<uint8_t[kLen]> d;
    uint8_t point[kPoint];
    ecc::sm2curve::generate(*d, point);
    std::memcpy(dOut, *d, kLen);
    split(point, xOut, yOut);
    return KX_OK;
}

}  // namespace kx::sm2

using namespace kx::sm2;
using kx::guarded;

KX_API uint32_t KxSm2GenKey(uint8_t* dOut, uint8_t* xOut, uint8_t* yOut) {
    if (dOut == nullptr || xOut == nullptr || yOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded([&] { return generate(dOut, xOut, yOut); });
}

KX_API uint32_t KxSm2ExportPubKey(const uint8_t* d, uint8_t* xOut, uint8_t* yOut) {
    if (d == nullptr || xOut == nullptr || yOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    return guarded([&] {
        uint8_t point[kPoint];
        // When mul_base refuses d the call ends before split, so xOut and yOut keep their old
        // contents.
        if (!kx::ecc::sm2curve::mul_base(d, point)) return KX_ERR_INVALID_DATA;
        split(point, xOut, yOut);
        return KX_OK;
    });
}

KX_API uint32_t KxSm2GetZa(const char* id, const uint8_t* x, const uint8_t* y, uint8_t* zOut) {
    if (x == nullptr || y == nullptr || zOut == nullptr) return KX_ERR_INVALID_PARAMETER;
    return z_value(id, x, y, zOut);
}

KX_API uint8_t KxSm3Hash(uint32_t withZ, const KX_ASYM_KEY* key, const uint8_t* data, uint32_t len,
                         uint8_t* out) {
    // The return value is a digest length, not a status: 32 on success and 0 on failure. An empty
    // message counts as a failure.
    if (data == nullptr || len == 0 || out == nullptr) return 0;
    // Only the exact value 1 asks for Z. With 0 or 2, for instance, the data is hashed alone and
    // key is never read, so it may be null.
    if (withZ != 1) {
        Sm3().update(data, len).final(out);
        return static_cast<uint8_t>(kLen);
    }
    if (key == nullptr || !usable_record(*key)) return 0;
    // Any error code from the Z step collapses to 0 here.
    return digest_with_z(key->sm2.x, key->sm2.y, data, len, out) == KX_OK ? static_cast<uint8_t>(kLen) : 0;
}
