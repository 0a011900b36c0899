// Inversion modulo the group order by division steps: equal to
// BN_mod_inverse on edge and random values for every curve it serves,
// refused without an inverse, and declined for the other curves.
#include <kxcommon.h>

#include <vector>

#include "asym/ecc/curves.h"
#include "asym/field/bn.h"
#include "asym/field/ord_inv.h"
#include "asym_peer.h"

namespace {

using kxt::Bytes;
namespace peer = kxt::peer;

// The order of a table curve, from the table's text.
kx::ossl::Bn order(uint32_t id) {
    // BN_hex2bn allocates the number when given a null pointer, and the returned Bn takes
    // ownership of it. The lookup result is used unchecked, so id must be a curve of the table.
    BIGNUM* n = nullptr;
    EXPECT_GT(BN_hex2bn(&n, kx::ecc::find_curve(id)->n), 0);
    return kx::ossl::Bn(n);
}

// order_inverse under the barrier of an exported body: its code, and r.
uint32_t invert(uint32_t id, BIGNUM* r, const BIGNUM* a, bool* served = nullptr) {
    // The lambda itself returns only KX_OK; a refusal leaves order_inverse as an exception, which
    // guarded turns into the code. In that case served keeps the value the caller gave it.
    return kx::guarded<kx::ossl::Engine>([&] {
        const bool s = kx::ecc::order_inverse(id, r, a);
        if (served) *served = s;
        return KX_OK;
    });
}

// The expected set is written out apart from order_inverse, so a curve it stops serving fails the
// test instead of being skipped.
bool serves(uint32_t id) {
    switch (id) {
        case KX_ECC_CURVE_SM2:
        case KX_ECC_CURVE_P224:
        case KX_ECC_CURVE_P256:
        case KX_ECC_CURVE_SECP224K1:
        case KX_ECC_CURVE_SECP256K1:
            return true;
        default:
            return false;  // orders below 2^192 or above 2^256
    }
}

TEST(OrderInverse, EqualsBnModInverse) {
    kxt::Rng rng;
    kx::ossl::BnCtx bn(BN_CTX_new());
    for (const kx::ecc::Curve& curve : kx::ecc::curves()) {
        if (!serves(curve.id)) continue;
        SCOPED_TRACE(curve.description);
        const kx::ossl::Bn nOwned = order(curve.id);
        const BIGNUM* n = nOwned.get();
        std::vector<kx::ossl::Bn> values;
        // Stores a copy, so the helpers below may free their own number on return.
        auto add = [&](const BIGNUM* v) { values.emplace_back(BN_dup(v)); };
        auto add_word = [&](uint64_t w) {
            kx::ossl::Bn v = kx::ossl::new_bn();
            BN_set_word(v.get(), w);
            add(v.get());
        };
        auto add_from_n = [&](uint64_t below) {
            kx::ossl::Bn v(BN_dup(n));
            BN_sub_word(v.get(), below);
            add(v.get());
        };
        for (uint64_t w : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{5}, uint64_t{0xFFFF},
                           uint64_t{0xFFFFFFFF}, ~uint64_t{0}})
            add_word(w);
        // n - 1 is its own inverse, since (-1) * (-1) = 1.
        for (uint64_t below : {1, 2, 3}) add_from_n(below);
        // n is odd, so the shift gives (n - 1) / 2 and adding 1 gives (n + 1) / 2. For n = 7 that
        // is 3, then 4, and 2 * 4 = 8 = 1 mod 7.
        kx::ossl::Bn half(BN_dup(n));  // (n + 1) / 2, the inverse of 2
        BN_rshift1(half.get(), half.get());
        BN_add_word(half.get(), 1);
        add(half.get());
        for (int i = 0; i < 200; ++i) {
            // Uniform below n, with runs of zero and one bits from time to time.
            Bytes b = rng.bytes(32);
            // The run starts in the first 16 bytes and ends in the last 16, so the range is never
            // reversed, and the final byte stays random.
            if (i % 8 == 1) std::fill(b.begin() + rng.below(16), b.begin() + 16 + rng.below(16), 0x00);
            if (i % 8 == 2) std::fill(b.begin() + rng.below(16), b.begin() + 16 + rng.below(16), 0xFF);
            kx::ossl::Bn v = peer::bn(b);
            BN_nnmod(v.get(), v.get(), n, bn.get());
            // Zero has no inverse, so BN_mod_inverse would return null and leave nothing to
            // compare with.
            if (!BN_is_zero(v.get())) add(v.get());
        }
        for (const kx::ossl::Bn& a : values) {
            SCOPED_TRACE(kxt::hex(peer::bn_bytes(a.get(), 32)));
            kx::ossl::Bn want(BN_mod_inverse(nullptr, a.get(), n, bn.get()));
            kx::ossl::Bn got = kx::ossl::new_secret_bn();
            bool served = false;
            ASSERT_EQ(KX_OK, invert(curve.id, got.get(), a.get(), &served));
            ASSERT_TRUE(served);
            ASSERT_EQ(0, BN_cmp(want.get(), got.get()));
        }
    }
}

TEST(OrderInverse, NoInverseIsRefused) {
    for (uint32_t id : {KX_ECC_CURVE_P256, KX_ECC_CURVE_P224, KX_ECC_CURVE_SECP224K1}) {
        SCOPED_TRACE(id);
        // Three values to refuse: zero, n itself, which is zero modulo n, and 2^256 + 1, which
        // does not fit in 256 bits.
        kx::ossl::Bn zero = kx::ossl::new_bn(), n = order(id), wide = kx::ossl::new_bn();
        BN_set_bit(wide.get(), 256);  // wider than the field
        BN_add_word(wide.get(), 1);
        for (const BIGNUM* a : {zero.get(), n.get(), wide.get()}) {
            kx::ossl::Bn r = kx::ossl::new_bn();
            // The 7 marks the result, so that a write before the refusal shows.
            BN_set_word(r.get(), 7);
            EXPECT_EQ(KX_ERR_INVALID_DATA, invert(id, r.get(), a));
            EXPECT_TRUE(BN_is_word(r.get(), 7)) << "result written on refusal";
        }
    }
}

TEST(OrderInverse, OtherCurvesAreDeclined) {
    for (uint32_t id : {KX_ECC_CURVE_P192, KX_ECC_CURVE_SECP192K1, KX_ECC_CURVE_P384, KX_ECC_CURVE_P521,
                        KX_ECC_CUSTOM_CURVE}) {
        SCOPED_TRACE(id);
        kx::ossl::Bn a = kx::ossl::new_bn(), r = kx::ossl::new_bn();
        // 3 is an ordinary small value, so what is declined is the curve and not the operand.
        // Declining is no error: the code is KX_OK, served becomes false and r keeps its 7.
        BN_set_word(a.get(), 3);
        BN_set_word(r.get(), 7);
        // Starts as true, so the check below shows that order_inverse returned false.
        bool served = true;
        EXPECT_EQ(KX_OK, invert(id, r.get(), a.get(), &served));
        EXPECT_FALSE(served);
        EXPECT_TRUE(BN_is_word(r.get(), 7));
    }
}

}  // namespace
