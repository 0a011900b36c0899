// Every implementation of the ciphers with CPU-specific code, on this
// machine: the published vectors, and OpenSSL on random keys and lengths
// that cross the vector group sizes, in place and at odd buffer offsets.
#include <cstring>

#include "internal/cpu.h"
#include "symm/sm4.h"
#include "symm_util.h"

namespace {

using kxt::Bytes;
namespace sm4 = kx::symm::sm4;

// Calls f(impl) for every SM4 implementation this machine runs.
template <class F>
void each_sm4(F f) {
    for (const auto& impl : sm4::impls()) {
        SCOPED_TRACE(impl.name);
        if (kx::cpu::usable(impl.needs)) f(impl.entry);
    }
}

TEST(Sm4Impl, ListEndsWithThePortableCode) {
    EXPECT_STREQ("portable", sm4::impls().back().name);
    EXPECT_EQ(0u, sm4::impls().back().needs);
}

// The S-box of each implementation against the table, every byte in every
// position of the word.
TEST(Sm4Impl, SboxMatchesTheTable) {
    const sm4::Tau table = sm4::impls().back().entry.tau;
    each_sm4([&](const sm4::Entry& e) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t x = b | (b ^ 0x5A) << 8 | (255 - b) << 16 | (b * 7 & 255) << 24;
            ASSERT_EQ(table(x), e.tau(x)) << std::hex << x;
        }
    });
}

Bytes crypt(const sm4::Entry& e, bool cbc, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
            size_t offset = 0) {
    Bytes buf(in.size() + offset);
    std::memcpy(buf.data() + offset, in.data(), in.size());
    sm4::crypt(e, key.data(), cbc, encrypt, iv.empty() ? nullptr : iv.data(), buf.data() + offset,
               buf.data() + offset, in.size());
    return Bytes(buf.begin() + static_cast<std::ptrdiff_t>(offset), buf.end());
}

// GB/T 32907 example 1 (round keys, one block) and example 2 (a million
// encryptions chained, run as CBC over zero blocks with the plaintext as IV).
TEST(Sm4Impl, StandardExamples) {
    kxt::VectorFile vf("symm/vectors/sm4.txt");
    const auto& r = vf.records().at(0);
    const Bytes key = r.bytes("key"), pt = r.bytes("plaintext"), ct = r.bytes("ciphertext");
    const Bytes roundKeys = r.bytes("round_keys"), million = r.bytes("ciphertext_1000000");
    each_sm4([&](const sm4::Entry& e) {
        uint32_t rk[32];
        sm4::round_keys(e, key.data(), rk);
        Bytes rkBytes;
        for (uint32_t w : rk)
            for (int s = 24; s >= 0; s -= 8) rkBytes.push_back(static_cast<uint8_t>(w >> s));
        EXPECT_EQ(kxt::hex(roundKeys), kxt::hex(rkBytes));
        EXPECT_EQ(kxt::hex(ct), kxt::hex(crypt(e, false, true, key, {}, pt)));
        EXPECT_EQ(kxt::hex(pt), kxt::hex(crypt(e, false, false, key, {}, ct)));
        Bytes iv = pt;
        const Bytes zeros(16 * 10000, 0);
        for (int i = 0; i < 100; ++i) {
            const Bytes c = crypt(e, true, true, key, iv, zeros);
            iv.assign(c.end() - 16, c.end());
        }
        EXPECT_EQ(kxt::hex(million), kxt::hex(iv));
    });
}

// Every block count up to three double groups of the widest implementation,
// and some longer random ones; both modes and directions against OpenSSL,
// in place at buffer offsets 0 to 3.
TEST(Sm4Impl, MatchesOpenSsl) {
    kxt::Rng rng;
    each_sm4([&](const sm4::Entry& e) {
        for (size_t blocks = 1; blocks <= 100; ++blocks) {
            const size_t n = blocks <= 97 ? blocks : rng.range(98, 700);
            const Bytes key = rng.bytes(16), iv = rng.bytes(16), pt = rng.bytes(16 * n);
            const size_t offset = blocks % 4;
            for (bool cbc : {false, true}) {
                SCOPED_TRACE(std::to_string(n) + (cbc ? " blocks CBC" : " blocks ECB"));
                const Bytes expect = symmt::ossl_crypt(KX_SYMM_SM4, cbc, true, key, cbc ? &iv : nullptr, pt);
                ASSERT_EQ(kxt::hex(expect),
                          kxt::hex(crypt(e, cbc, true, key, cbc ? iv : Bytes{}, pt, offset)));
                ASSERT_EQ(kxt::hex(pt),
                          kxt::hex(crypt(e, cbc, false, key, cbc ? iv : Bytes{}, expect, offset)));
            }
        }
    });
}

// The block function on its own, out of place, against the portable one:
// nothing beyond the n blocks is read into the result or written.
TEST(Sm4Impl, BlocksTouchOnlyTheirBytes) {
    kxt::Rng rng;
    const sm4::Entry& portable = sm4::impls().back().entry;
    each_sm4([&](const sm4::Entry& e) {
        uint32_t rk[32];
        const Bytes key = rng.bytes(16);
        sm4::round_keys(portable, key.data(), rk);
        for (size_t n : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 48, 63}) {
            const Bytes in = rng.bytes(16 * n);
            Bytes want(16 * n + 32, 0xA5), got(16 * n + 32, 0xA5);
            portable.blocks(rk, in.data(), want.data() + 16, n);
            e.blocks(rk, in.data(), got.data() + 16, n);
            ASSERT_EQ(kxt::hex(want), kxt::hex(got)) << n << " blocks";
        }
    });
}

}  // namespace
