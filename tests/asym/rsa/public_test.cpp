// The Montgomery exponentiation of the public RSA operations: the rows
// against each other, the power against BN_mod_exp on random and edge
// moduli, exponents and inputs, the moduli it declines, and the exported
// functions on a modulus shorter than its length (the BN_mod_exp path).
#include <kxcommon.h>
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

#include "../asym_peer.h"
#include "asym/rsa/public.h"

namespace {

using kxt::Bytes;
namespace peer = kxt::peer;

// A row function with the name the failure trace prints. The power test passes fn to public_power
// explicitly, so each arithmetic is exercised whatever the default would pick.
struct Row {
    const char* name;
    kx::rsa::RowFn fn;
};

// The portable row is present on any machine. The ADX one joins it only after the run-time check,
// because running its instructions on a processor without them would end the test program.
std::vector<Row> rows() {
    std::vector<Row> r = {{"portable", kx::rsa::addmul_row}};
#if defined(__x86_64__)
    if (kx::fp256::has_adx()) r.push_back({"adx", kx::rsa::addmul_row_adx});
#endif
    return r;
}

// With allOnes each limb is 2^64 - 1 and the generator is not advanced. n = 0 gives an empty
// vector, which the row test uses as its shortest row.
std::vector<uint64_t> limbs(kxt::Rng& rng, size_t n, bool allOnes) {
    std::vector<uint64_t> v(n);
    for (uint64_t& x : v) x = allOnes ? ~uint64_t{0} : rng.next();
    return v;
}

// Both rows start from equal copies of r and must agree in the returned word as well as in the
// limbs updated in place. Comparing r alone would miss a carry lost at the end of the row.
TEST(RsaPublicRow, FastRowEqualsPortable) {
#if defined(__x86_64__)
    if (!kx::fp256::has_adx()) GTEST_SKIP() << "no BMI2/ADX";
    kxt::Rng rng;
    // Every split into the portable head, a block of four and blocks of eight.
    for (size_t n = 0; n <= 70; ++n) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(testing::Message() << "n " << n << " kind " << kind);
            // With all ones, one step reaches (2^64 - 1)^2 + 2(2^64 - 1) = 2^128 - 1, counting the
            // old limb and the incoming carry. That is the most two words hold, so a dropped carry
            // shows here.
            const bool ones = kind == 1;  // the largest carries
            const std::vector<uint64_t> a = limbs(rng, n, ones);
            std::vector<uint64_t> r1 = limbs(rng, n, ones), r2 = r1;
            const uint64_t v = kind == 2 ? rng.below(2) : ones ? ~uint64_t{0} : rng.next();
            const uint64_t c1 = kx::rsa::addmul_row(r1.data(), a.data(), n, v);
            const uint64_t c2 = kx::rsa::addmul_row_adx(r2.data(), a.data(), n, v);
            EXPECT_EQ(c1, c2);
            EXPECT_EQ(r1, r2);
        }
    }
#else
    GTEST_SKIP() << "no fast row on this architecture";
#endif
}

kx::ossl::Bn bn_word(BN_ULONG w) {
    kx::ossl::Bn v = kx::ossl::new_bn();
    BN_set_word(v.get(), w);
    return v;
}

// in^e mod n by OpenSSL at len bytes.
Bytes reference(const Bytes& n, const Bytes& in, uint32_t e, BN_CTX* ctx) {
    kx::ossl::Bn r = kx::ossl::new_bn(), x = bn_word(e);
    EXPECT_EQ(1, BN_mod_exp(r.get(), peer::bn(in).get(), x.get(), peer::bn(n).get(), ctx));
    return peer::bn_bytes(r.get(), n.size());
}

// Walks lengths, moduli, exponents and inputs, and checks each available row against reference().
// The lengths are multiples of eight up to 512 bytes, since public_power declines others. 8 and 24
// bytes give rows of one and three limbs.
TEST(RsaPublicPower, EqualsBnModExp) {
    kxt::Rng rng;
    kx::ossl::BnCtx ctx(BN_CTX_new());
    for (size_t len : {8, 24, 128, 256, 512}) {
        // Odd moduli with the top bit set: random, the largest and the smallest.
        std::vector<Bytes> moduli;
        for (int i = 0; i < 3; ++i) {
            Bytes n = rng.bytes(len);
            // Both bits are preconditions of public_power: Montgomery reduction needs an odd
            // modulus, and one with its top bit clear is declined.
            n[0] |= 0x80;
            n[len - 1] |= 1;
            moduli.push_back(n);
        }
        moduli.push_back(Bytes(len, 0xFF));
        Bytes smallest(len, 0);
        // Together with the last byte this is 2^(8 len - 1) + 1, for 8 bytes 0x8000000000000001,
        // the least odd modulus that still has the top bit.
        smallest[0] = 0x80;
        smallest[len - 1] = 1;
        moduli.push_back(smallest);
        for (const Bytes& n : moduli) {
            kx::ossl::Bn N = peer::bn(n);
            // n + delta written at len bytes. The sum has to fit that width, so the caller checks
            // before asking for n + 1.
            auto near_n = [&](long delta) {
                kx::ossl::Bn v(BN_dup(N.get()));
                if (delta < 0)
                    BN_sub_word(v.get(), static_cast<BN_ULONG>(-delta));
                else
                    BN_add_word(v.get(), static_cast<BN_ULONG>(delta));
                return peer::bn_bytes(v.get(), len);
            };
            Bytes one(len, 0), two(len, 0);
            one[len - 1] = 1;
            two[len - 1] = 2;
            // Inputs: edges, n and above (reduced first), the largest of the length.
            std::vector<Bytes> inputs = {Bytes(len, 0), one, two, near_n(-1), near_n(0), Bytes(len, 0xFF)};
            // For the all-ones modulus n + 1 is 2^(8 len), which needs one byte more than the
            // length, so that input is left out.
            if (n != Bytes(len, 0xFF)) inputs.push_back(near_n(1));
            inputs.push_back(rng.bytes(len));
            inputs.push_back(rng.bytes(len));
            // Exponent 0 must give 1, and 1 must give the input reduced modulo n. 2, 4 and
            // 0x80000000 have a single bit set, 0xFFFFFFFF has all 32, so both extremes of the
            // multiply pattern are covered.
            for (uint32_t e : {0u, 1u, 2u, 3u, 4u, 17u, 65537u, 0x80000000u, 0xFFFFFFFFu,
                               static_cast<uint32_t>(rng.next())}) {
                // The long exponents on the widest moduli take long: once is enough.
                if (len == 512 && e >= 0x80000000u && &n != &moduli.front()) continue;
                for (const Bytes& in : inputs) {
                    const Bytes want = reference(n, in, e, ctx.get());
                    for (const Row& row : rows()) {
                        SCOPED_TRACE(testing::Message() << row.name << " len " << len << " e " << e << " n "
                                                        << kxt::hex(n) << " in " << kxt::hex(in));
                        Bytes out(len, 0xEE);
                        ASSERT_TRUE(kx::rsa::public_power(n.data(), in.data(), len, e, out.data(), row.fn));
                        ASSERT_EQ(want, out);
                    }
                }
            }
        }
    }
}

TEST(RsaPublicPower, InPlace) {
    kxt::Rng rng;
    kx::ossl::BnCtx ctx(BN_CTX_new());
    Bytes n = rng.bytes(256);
    n[0] |= 0x80;
    n[255] |= 1;
    Bytes x = rng.bytes(256);
    // Computed before the call, because x is both input and output and its old value is gone
    // afterwards.
    const Bytes want = reference(n, x, 65537, ctx.get());
    ASSERT_TRUE(kx::rsa::public_power(n.data(), x.data(), 256, 65537, x.data()));
    EXPECT_EQ(want, x);
}

TEST(RsaPublicPower, DeclinesOtherModuliAndLengths) {
    // Odd and with the top bit set, so acceptable as it stands. The first three cases each change
    // one byte of it to break one condition.
    Bytes full(256, 0xA5);
    full[0] = 0xC1;
    const Bytes in(520, 0x11);
    struct Case {
        const char* name;
        Bytes n;
        size_t len;
    } cases[] = {
        {"even",
         [&] {
             Bytes n = full;
             n[255] = 0x10;
             return n;
         }(),
         256},
        {"top bit clear",
         [&] {
             Bytes n = full;
             n[0] = 0x7F;
             return n;
         }(),
         256},
        {"leading zero byte",
         [&] {
             Bytes n = full;
             n[0] = 0;
             return n;
         }(),
         256},
        {"length not a multiple of eight", Bytes(255, 0xFF), 255},
        {"no length", Bytes(8, 0xFF), 0},
        {"longer than 4096 bits", Bytes(520, 0xFF), 520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte longer than the length, so that a write past the end shows, and so that the
        // zero-length case still has a byte to check.
        Bytes out(c.len + 1, 0xEE);
        EXPECT_FALSE(kx::rsa::public_power(c.n.data(), in.data(), c.len, 65537, out.data()));
        EXPECT_EQ(Bytes(c.len + 1, 0xEE), out) << "written when declined";
    }
}

// A modulus below 2^(8 len - 1) takes BN_mod_exp: the raw operation and the
// verification still agree with OpenSSL there.
TEST(RsaPublicPower, ShortModulusThroughTheExportedFunctions) {
    kxt::Rng rng;
    kx::ossl::BnCtx ctx(BN_CTX_new());
    const Bytes e = {0x01, 0x00, 0x01};
    for (uint8_t top : {0x00, 0x01, 0x7F}) {
        SCOPED_TRACE(int{top});
        Bytes n = rng.bytes(128);
        // With n[1] at least 0x80 the three moduli have 1016, 1017 and 1023 bits: a whole byte
        // short, seven bits short and one bit short of the 1024 the length allows.
        n[0] = top;
        n[1] |= 0x80;
        n[127] |= 1;
        const Bytes in = rng.bytes(128);
        Bytes out(128);
        ASSERT_EQ(KX_OK, KxRsaEnc(128, n.data(), e.data(), 3, in.data(), out.data()));
        EXPECT_EQ(reference(n, in, 65537, ctx.get()), out);
    }

    kx::ossl::Pkey key(EVP_RSA_gen(1023));
    ASSERT_TRUE(key);
    const Bytes keyN = peer::key_param(key.get(), OSSL_PKEY_PARAM_RSA_N, 128);
    ASSERT_LT(keyN[0], 0x80);
    const Bytes msg = kxt::bytes_of("signed with a 1023-bit modulus");
    kx::ossl::MdCtx md(EVP_MD_CTX_new());
    ASSERT_EQ(1, EVP_DigestSignInit_ex(md.get(), nullptr, "SHA256", nullptr, nullptr, key.get(), nullptr));
    Bytes sig(128);
    size_t sigLen = sig.size();
    ASSERT_EQ(1, EVP_DigestSign(md.get(), sig.data(), &sigLen, msg.data(), msg.size()));
    ASSERT_EQ(128u, sigLen);
    const Bytes t =
        peer::cat({kxt::unhex("3031300D060960864801650304020105000420"), peer::digest("SHA256", msg)});
    const uint32_t tLen = static_cast<uint32_t>(t.size());
    EXPECT_EQ(KX_OK, KxRsaVerify(128, keyN.data(), e.data(), 3, t.data(), tLen, sig.data(), 128));
    sig[100] ^= 1;
    EXPECT_EQ(KX_ERR_VERIFY_FAILED,
              KxRsaVerify(128, keyN.data(), e.data(), 3, t.data(), tLen, sig.data(), 128));
}

}  // namespace
