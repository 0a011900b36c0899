// SM2 building blocks: Z values, the KDF and x̄.
#include <cstring>

#include "asym/sm2/sm2.h"
#include "internal/verdict.h"

namespace kx::sm2 {

namespace {

// The standard's default user identity.
constexpr char kDefaultId[] = "1234567812345678";

}  // namespace

// A null or empty id falls back to the default identity. Both failure returns come before the
// hash, so z is written only on success.
uint32_t z_value(const char* id, const uint8_t* x, const uint8_t* y, uint8_t z[kLen]) {
    if (id == nullptr || id[0] == 0) id = kDefaultId;
    // Reading one byte past the limit is enough to detect an overlong id without scanning to its
    // terminator.
    const size_t idLen = strnlen(id, kMaxIdLen + 1);
    if (idLen > kMaxIdLen) return KX_ERR_INVALID_PARAMETER;
    uint8_t xy[kPoint];
    std::memcpy(xy, x, kLen);
    std::memcpy(xy + kLen, y, kLen);
    if (!public_point(xy)) return KX_ERR_INVALID_DATA;
    // The identity's length in bits, big-endian: 16 bytes give 128, stored as 00 80.
    uint8_t entl[2] = {static_cast<uint8_t>(idLen >> 5), static_cast<uint8_t>(idLen << 3)};
    uint8_t curve[4 * kLen];
    ecc::sm2curve::parameters(curve);
    Sm3()
        .update(entl, sizeof entl)
        .update(reinterpret_cast<const uint8_t*>(id), idLen)
        .update(curve, sizeof curve)
        .update(xy, sizeof xy)
        .final(z);
    return KX_OK;
}

uint32_t digest_with_z(const uint8_t* x, const uint8_t* y, const uint8_t* data, size_t len, uint8_t e[kLen]) {
    uint8_t z[kLen];
    const uint32_t rc = z_value(nullptr, x, y, z);
    if (rc != KX_OK) return rc;
    Sm3().update(z, sizeof z).update(data, len).final(e);
    return KX_OK;
}

// True means every byte of t is zero. An empty stream also returns true, so encrypt_stream tests
// len > 0 as well.
bool kdf(const uint8_t z[kPoint], uint32_t ct0, uint8_t* t, size_t len) {
    hash::sm3_kdf({hash::ByteView(z, kPoint)}, std::span<uint8_t>(t, len), ct0);
    uint8_t acc = 0;
    // No early exit, so timing does not show where the first nonzero byte lies.
    for (size_t i = 0; i < len; ++i) acc |= t[i];
    return !declassify(acc);
}

void x_bar(const uint8_t x[kLen], uint8_t out[kLen]) {
    std::memset(out, 0, kLen / 2);
    std::memcpy(out + kLen / 2, x + kLen / 2, kLen / 2);
    // Forces bit 127, so the result lies in [2^127, 2^128) whatever x holds.
    out[kLen / 2] |= 0x80;
}

}  // namespace kx::sm2
