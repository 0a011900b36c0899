// Explicit curve parameters: a table curve's record with fuzzed bytes laid
// over it. Whatever the record holds, opening it either fails cleanly or
// gives a context that reports its parameters and signs and verifies.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "asym/ecc/curves.h"

// Input: curve selector (1 byte), offset into the record (2 bytes), then the
// bytes to write there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    KX_ECC_CTX* ctx = nullptr;
    if (KxEccInit(kx::ecc::curves()[data[0] % kx::ecc::curves().size()].id, &ctx) != KX_OK) std::abort();
    KX_ECC_CURVE_PARAM prm;
    if (KxEccGetCurveParam(ctx, nullptr, &prm) != KX_OK) std::abort();
    KxEccRelease(&ctx);
    const size_t offset = (data[1] << 8 | data[2]) % sizeof prm;
    const size_t n = std::min(size - 3, sizeof prm - offset);
    std::memcpy(reinterpret_cast<uint8_t*>(&prm) + offset, data + 3, n);

    if (KxEccInitWithCurve(&prm, &ctx) != KX_OK) {
        if (ctx != nullptr) std::abort();  // no handle on failure
        return 0;
    }
    uint32_t id = 0;
    KX_ECC_CURVE_PARAM back;
    if (KxEccGetCurveParam(ctx, &id, &back) != KX_OK || back.modLen != prm.modLen) std::abort();
    const size_t w = back.modLen;
    std::vector<uint8_t> d(w), q(2 * w), e(w, 0x5A), sig(2 * w);
    if (KxEccGenKey(ctx, d.data(), q.data()) == KX_OK &&
        KxEccSign(ctx, d.data(), e.data(), sig.data()) == KX_OK) {
        // A signature made on the context verifies on it.
        if (KxEccVerify(ctx, q.data(), e.data(), sig.data()) != KX_OK) std::abort();
    }
    KxEccRelease(&ctx);
    return 0;
}
