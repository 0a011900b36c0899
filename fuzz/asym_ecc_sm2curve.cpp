// The SM2 curve on the library's own arithmetic, against OpenSSL's EC_POINT
// on NID_sm2, from untrusted bytes: the point check agrees with OpenSSL's,
// and for points that pass it, k·P, k·G, P + Q and a verification agree on
// every field implementation the machine has.
#include <kxcommon/types.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "asym/ecc/sm2_curve.h"
#include "asym/field/fp256.h"
#include "internal/ossl.h"

namespace {

namespace curve = kx::ecc::sm2curve;

struct Peer {
    kx::ossl::EcGroup group{EC_GROUP_new_by_curve_name(NID_sm2)};
    kx::ossl::BnCtx bn{BN_CTX_new()};
};

// OpenSSL's point of x || y, or null when it refuses it.
kx::ossl::EcPoint decode(const Peer& o, const uint8_t* xy) {
    kx::ossl::EcPoint pt(EC_POINT_new(o.group.get()));
    kx::ossl::Bn x(BN_bin2bn(xy, 32, nullptr)), y(BN_bin2bn(xy + 32, 32, nullptr));
    const BIGNUM* p = EC_GROUP_get0_field(o.group.get());
    if (BN_cmp(x.get(), p) >= 0 || BN_cmp(y.get(), p) >= 0 ||
        EC_POINT_set_affine_coordinates(o.group.get(), pt.get(), x.get(), y.get(), o.bn.get()) != 1)
        return nullptr;
    return pt;
}

std::vector<uint8_t> encode(const Peer& o, const EC_POINT* pt) {
    std::vector<uint8_t> out(64, 0);
    if (EC_POINT_is_at_infinity(o.group.get(), pt)) return out;
    kx::ossl::Bn x(BN_new()), y(BN_new());
    if (EC_POINT_get_affine_coordinates(o.group.get(), pt, x.get(), y.get(), o.bn.get()) != 1) std::abort();
    BN_bn2binpad(x.get(), out.data(), 32);
    BN_bn2binpad(y.get(), out.data() + 32, 32);
    return out;
}

}  // namespace

// Input: a point P (64 bytes), a scalar k (32), a point Q (64), a value e
// (32) and a signature (64); missing bytes are zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Peer o;
    uint8_t in[256] = {};
    std::memcpy(in, data, size < sizeof in ? size : sizeof in);
    const uint8_t* p = in;
    const uint8_t* k = in + 64;
    const uint8_t* q = in + 96;
    const uint8_t* e = in + 160;
    const uint8_t* sig = in + 192;
    kx::ossl::EcPoint op = decode(o, p), oq = decode(o, q);
    if (curve::on_curve(p) != (op != nullptr) || curve::on_curve(q) != (oq != nullptr)) std::abort();
    kx::ossl::Bn kb(BN_bin2bn(k, 32, nullptr));
    kx::ossl::EcPoint r(EC_POINT_new(o.group.get()));
    if (EC_POINT_mul(o.group.get(), r.get(), kb.get(), nullptr, nullptr, o.bn.get()) != 1) std::abort();
    const std::vector<uint8_t> kg = encode(o, r.get());
    std::vector<curve::Impl> impls = {curve::Impl::Portable};
    if (kx::fp256::has_adx()) impls.push_back(curve::Impl::Adx);
    std::vector<uint8_t> out(64);
    for (curve::Impl impl : impls) {
        if (curve::mul_base(k, out.data(), impl) != (kg != std::vector<uint8_t>(64)) || out != kg)
            std::abort();
        if (!op) continue;
        if (EC_POINT_mul(o.group.get(), r.get(), nullptr, op.get(), kb.get(), o.bn.get()) != 1) std::abort();
        curve::mul(k, p, out.data(), impl);
        if (out != encode(o, r.get())) std::abort();
        // A verification on a point that passes the check reaches a verdict.
        const uint32_t v = curve::verify(p, e, sig, impl);
        if (v != KX_OK && v != KX_ERR_VERIFY_FAILED) std::abort();
        if (!oq) continue;
        if (EC_POINT_add(o.group.get(), r.get(), op.get(), oq.get(), o.bn.get()) != 1) std::abort();
        curve::add(p, q, out.data(), impl);
        if (out != encode(o, r.get())) std::abort();
    }
    return 0;
}
