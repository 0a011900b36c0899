// SM2 building blocks: public points and private scalars, Z values, the
// KDF and x̄.
#include <cstring>

#include "asym/sm2/sm2.h"

namespace kx::sm2 {

namespace {

// The standard's default user identity.
constexpr char kDefaultId[] = "1234567812345678";

}  // namespace

bool public_point(ecc::Ctx& c, const uint8_t* xy, EC_POINT* pt) {
    return ecc::decode_point(c, xy, pt) && ecc::valid_public(c, pt);
}

ossl::Bn private_scalar(ecc::Ctx& c, const uint8_t* d) {
    ossl::Bn r = asym::number(d, kLen, true);
    if (BN_is_zero(r.get()) || BN_cmp(r.get(), c.n.get()) >= 0) fail(KX_ERR_INVALID_DATA);
    return r;
}

uint32_t z_value(ecc::Ctx& c, const char* id, const uint8_t* x, const uint8_t* y, uint8_t z[kLen]) {
    if (id == nullptr || id[0] == 0) id = kDefaultId;
    const size_t idLen = strnlen(id, kMaxIdLen + 1);
    if (idLen > kMaxIdLen) return KX_ERR_INVALID_PARAMETER;
    uint8_t xy[kPoint];
    std::memcpy(xy, x, kLen);
    std::memcpy(xy + kLen, y, kLen);
    ossl::EcPoint pt = ecc::new_point(c);
    if (!public_point(c, xy, pt.get())) return KX_ERR_INVALID_DATA;
    uint8_t entl[2] = {static_cast<uint8_t>(idLen >> 5), static_cast<uint8_t>(idLen << 3)};
    uint8_t curve[4 * kLen];
    const BIGNUM* params[] = {c.a.get(), c.b.get(), c.gx.get(), c.gy.get()};
    for (size_t i = 0; i < 4; ++i) asym::store(params[i], curve + i * kLen, kLen);
    Sm3()
        .update(entl, sizeof entl)
        .update(reinterpret_cast<const uint8_t*>(id), idLen)
        .update(curve, sizeof curve)
        .update(xy, sizeof xy)
        .final(z);
    return KX_OK;
}

uint32_t digest_with_z(ecc::Ctx& c, const uint8_t* x, const uint8_t* y, const uint8_t* data, size_t len,
                       uint8_t e[kLen]) {
    uint8_t z[kLen];
    const uint32_t rc = z_value(c, nullptr, x, y, z);
    if (rc != KX_OK) return rc;
    Sm3().update(z, sizeof z).update(data, len).final(e);
    return KX_OK;
}

bool kdf(const uint8_t z[kPoint], uint32_t ct0, uint8_t* t, size_t len) {
    hash::sm3_kdf({hash::ByteView(z, kPoint)}, std::span<uint8_t>(t, len), ct0);
    uint8_t acc = 0;
    for (size_t i = 0; i < len; ++i) acc |= t[i];
    return acc == 0;
}

void x_bar(const uint8_t x[kLen], uint8_t out[kLen]) {
    std::memset(out, 0, kLen / 2);
    std::memcpy(out + kLen / 2, x + kLen / 2, kLen / 2);
    out[kLen / 2] |= 0x80;
}

}  // namespace kx::sm2
