// Inversion by division steps at the width of the modulus: equal to
// BN_mod_inverse on edge and random values for the order of every table
// curve, the SM2 prime and odd moduli of many widths, and the fixed-width
// order arithmetic built on it refusing what has no inverse.
#include <kxcommon.h>

#include <vector>

#include "../asym_peer.h"
#include "asym/ecc/curves.h"
#include "asym/field/ord_inv.h"
#include "asym/field/order.h"

namespace {

using kxt::Bytes;
namespace peer = kxt::peer;

// n as limbs, little-endian.
std::vector<uint64_t> limbs_of(const BIGNUM* v, size_t count) {
    Bytes b = peer::bn_bytes(v, 8 * count);
    std::vector<uint64_t> out(count);
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < 8; ++j) out[i] |= uint64_t{b[b.size() - 1 - (8 * i + j)]} << (8 * j);
    return out;
}

// safegcd_inverse against BN_mod_inverse for a modulus: the values 1, 2,
// 3, n - 1, n - 2, (n + 1) / 2 and words, and random ones with runs of zero
// and one bits.
void check_modulus(const BIGNUM* n, kxt::Rng& rng, int randomValues) {
    kx::ossl::BnCtx bn(BN_CTX_new());
    const unsigned bits = static_cast<unsigned>(BN_num_bits(n));
    const size_t count = (bits + 63) / 64;
    const std::vector<uint64_t> nl = limbs_of(n, count);
    std::vector<kx::ossl::Bn> values;
    for (uint64_t w : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{0xFFFF}, ~uint64_t{0}}) {
        values.emplace_back(BN_new());
        BN_set_word(values.back().get(), w);
    }
    for (uint64_t below : {1, 2}) {
        values.emplace_back(BN_dup(n));
        BN_sub_word(values.back().get(), below);
    }
    values.emplace_back(BN_dup(n));  // (n + 1) / 2, the inverse of 2
    BN_rshift1(values.back().get(), values.back().get());
    BN_add_word(values.back().get(), 1);
    for (int i = 0; i < randomValues; ++i) {
        Bytes b = rng.bytes(8 * count);
        if (i % 8 == 1)
            std::fill(b.begin() + rng.below(static_cast<uint32_t>(b.size() / 2)), b.end() - 1, 0x00);
        if (i % 8 == 2)
            std::fill(b.begin() + rng.below(static_cast<uint32_t>(b.size() / 2)), b.end() - 1, 0xFF);
        values.push_back(peer::bn(b));
        BN_nnmod(values.back().get(), values.back().get(), n, bn.get());
    }
    for (const kx::ossl::Bn& a : values) {
        kx::ossl::Bn want(BN_mod_inverse(nullptr, a.get(), n, bn.get()));
        if (!want) continue;  // no inverse (a random value sharing a factor)
        const std::vector<uint64_t> al = limbs_of(a.get(), count);
        std::vector<uint64_t> got(count);
        kx::ecc::safegcd_inverse(al.data(), nl.data(), count, bits, got.data());
        ASSERT_EQ(limbs_of(want.get(), count), got) << "a = " << kxt::hex(peer::bn_bytes(a.get(), 8 * count));
    }
}

kx::ossl::Bn hex_bn(const char* text) {
    BIGNUM* v = nullptr;
    EXPECT_GT(BN_hex2bn(&v, text), 0);
    return kx::ossl::Bn(v);
}

TEST(OrderInverse, TableOrdersAndFieldPrimes) {
    kxt::Rng rng;
    for (const kx::ecc::Curve& curve : kx::ecc::curves()) {
        SCOPED_TRACE(curve.description);
        check_modulus(hex_bn(curve.n).get(), rng, 200);
        check_modulus(hex_bn(curve.p).get(), rng, 20);
    }
}

// Odd moduli of the widths every instantiation of the steps serves, up to
// the widest order explicit parameters may give (2052 bits), composite ones
// included.
TEST(OrderInverse, OddModuliOfEveryWidth) {
    kxt::Rng rng;
    for (unsigned bits : {3u,   45u,  46u,  63u,  64u,  65u,  127u, 186u, 187u,  247u, 248u,
                          249u, 310u, 311u, 400u, 496u, 497u, 558u, 559u, 1024u, 2052u}) {
        SCOPED_TRACE(bits);
        Bytes b = rng.bytes((bits + 7) / 8);
        kx::ossl::Bn n = peer::bn(b);
        BN_mask_bits(n.get(), static_cast<int>(bits));
        BN_set_bit(n.get(), static_cast<int>(bits) - 1);
        BN_set_bit(n.get(), 0);
        check_modulus(n.get(), rng, bits > 1000 ? 10 : 40);
    }
}

// The order arithmetic: its inverse is checked, so zero and a value sharing
// a factor with a composite order are refused.
TEST(OrderInverse, OrderFieldRefusesNonInvertible) {
    const Bytes n = {0x00, 0x01, 0x2D};  // 301 = 7 * 43
    const kx::ecc::OrderField f(n.data(), n.size());
    EXPECT_EQ(9u, f.bits());
    for (uint8_t v : {0, 7, 43, 86}) {
        kx::ecc::OrderLimbs a{}, r{};
        const uint8_t byte[1] = {v};
        f.reduce(byte, 1, a);
        EXPECT_EQ(0u, f.inverse(r, a)) << int{v};
    }
    kx::ecc::OrderLimbs a{}, r{}, one{};
    const uint8_t two[1] = {2};
    f.reduce(two, 1, a);
    ASSERT_EQ(~uint64_t{0}, f.inverse(r, a));
    f.mul(one, a, r);
    f.from_mont(one, one);
    EXPECT_EQ(1u, one[0]);
}

}  // namespace
