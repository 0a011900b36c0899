// Points, scalars and signatures from untrusted bytes on a table curve:
// decoding never reads beyond 2 * modLen bytes, and whatever passes the
// point check behaves as a group element.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "asym/ecc/curves.h"

// Input: curve selector, then a point (2w), a second point (2w), a scalar
// (w), a value e (w) and a signature (2w); missing bytes are zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t curve = kx::ecc::curves()[data[0] % kx::ecc::curves().size()].id;
    const size_t w = KxEccGetModLen(curve);
    std::vector<uint8_t> in(8 * w, 0);
    std::memcpy(in.data(), data + 1, std::min(size - 1, in.size()));
    const uint8_t* p1 = in.data();
    const uint8_t* p2 = p1 + 2 * w;
    const uint8_t* k = p2 + 2 * w;
    const uint8_t* e = k + w;
    const uint8_t* sig = e + w;
    KX_ECC_CTX* ctx = nullptr;
    if (KxEccInit(curve, &ctx) != KX_OK) std::abort();
    const uint32_t len = static_cast<uint32_t>(2 * w);
    std::vector<uint8_t> out(2 * w), again(2 * w);
    const bool valid = KxEccPointCheck(ctx, p1, len) == KX_OK;
    const uint32_t mul = KxEccPointMul(ctx, k, p1, out.data());
    if (valid && KxBnIsZero(k, static_cast<uint32_t>(w)) == 0 && mul != KX_OK) std::abort();
    if (valid) {
        // P + P equals 2 P.
        uint8_t two[66] = {};
        two[w - 1] = 2;
        if (KxEccPointAdd(ctx, p1, p1, out.data()) != KX_OK ||
            KxEccPointMul(ctx, two, p1, again.data()) != KX_OK || out != again)
            std::abort();
    }
    KxEccPointAdd(ctx, p1, p2, out.data());
    const uint32_t v = KxEccVerify(ctx, p1, e, sig);
    if (v == KX_OK && !valid) std::abort();  // only a valid key can verify
    KxEccGetPubKey(ctx, k, out.data());
    KxEccRelease(&ctx);
    return 0;
}
