// Big-number operations: the published edge cases, the refusals, and a
// differential run against OpenSSL's BIGNUM on random operands of 1 to 512
// bytes (with leading zero bytes, carries and borrows).
#include <kxcommon.h>
#include <openssl/bn.h>

#include <algorithm>
#include <functional>

#include "internal/ossl.h"
#include "testutil.h"

namespace {

using kxt::Bytes;
using kxt::unhex;

// Reference values through OpenSSL.
struct Ref {
    // Scratch space for the BN calls that need temporaries, such as BN_mul and BN_div. One Ref is
    // made before the loop, so a single context serves the whole run.
    kx::ossl::BnCtx ctx = kx::ossl::new_bn_ctx();
    // Reads b as a big-endian number. A BIGNUM keeps no leading zero bytes, so the operand's width
    // is lost here and callers must remember b.size() for themselves.
    kx::ossl::Bn num(const Bytes& b) {
        kx::ossl::Bn r = kx::ossl::new_bn();
        BN_bin2bn(b.data(), static_cast<int>(b.size()), r.get());
        return r;
    }
    // The low `width` bytes of v, big-endian (v non-negative).
    static Bytes low(const BIGNUM* v, size_t width) {
        // BN_bn2binpad fails when the number does not fit, so the buffer is as long as the longer
        // of the number and the width. The tail is then cut off: 0x10000 at width 2 is written as
        // 01 00 00 and returned as 00 00, while 5 at width 2 becomes 00 05.
        Bytes full(std::max<size_t>(BN_num_bytes(v), width));
        BN_bn2binpad(v, full.data(), static_cast<int>(full.size()));
        return Bytes(full.end() - static_cast<long>(width), full.end());
    }
};

TEST(Bn, PublishedCases) {
    // The flag starts at 9, which is neither 0 nor 1, so the first check also shows that the call
    // wrote it.
    uint8_t out[8], flag = 9;
    // FFFF + 0001 is 10000 in hex: the low two bytes stay in the output and the seventeenth bit is
    // reported through the flag.
    EXPECT_EQ(KX_OK, KxBnAdd(unhex("FFFF").data(), 2, unhex("0001").data(), 2, &flag, out));
    EXPECT_EQ("0000", kxt::hex(out, 2));
    EXPECT_EQ(1, flag);

    // 1 - 2 wraps modulo 2^16 to FFFF, and the borrow is flagged.
    EXPECT_EQ(KX_OK, KxBnSub(unhex("0001").data(), 2, unhex("0002").data(), 2, &flag, out));
    EXPECT_EQ("FFFF", kxt::hex(out, 2));
    EXPECT_EQ(1, flag);
    // The result is as wide as the longer operand, even when that is the one subtracted: 02 - 0001
    // gives two bytes, 0001.
    EXPECT_EQ(KX_OK, KxBnSub(unhex("02").data(), 1, unhex("0001").data(), 2, &flag, out));
    EXPECT_EQ("0001", kxt::hex(out, 2));
    EXPECT_EQ(0, flag);

    const uint8_t three = 3, five = 5, seven = 7;
    // 3 - 5 is -2, which is brought into the range 0 to 6 by adding 7.
    EXPECT_EQ(KX_OK, KxBnSubMod(&three, 1, &five, 1, &seven, 1, out));
    EXPECT_EQ(5, out[0]);

    // Operands of unequal length are aligned at their last byte: FF meets 03 and gives FC, while
    // 01 and 02 pass through unchanged.
    EXPECT_EQ(KX_OK, KxBnXor(unhex("010203").data(), 3, unhex("FF").data(), 1, out));
    EXPECT_EQ("0102FC", kxt::hex(out, 3));

    // The number operand counts as four bytes wide, so the result has four bytes although 5 was
    // given in one.
    EXPECT_EQ(KX_OK, KxBnAddNum(&five, 1, 1, &flag, out));
    EXPECT_EQ("00000006", kxt::hex(out, 4));
    EXPECT_EQ(0, flag);

    const uint8_t two = 2, four = 4;
    // 2 and 4 share the factor 2, so there is no inverse. The fill pattern makes a write before
    // the refusal visible.
    std::fill(out, out + 8, 0xAA);
    EXPECT_EQ(KX_ERR_INVALID_DATA, KxBnInvMod(&two, 1, &four, 1, out));
    EXPECT_EQ(0xAA, out[0]) << "output written on failure";
}

TEST(Bn, Compare) {
    const Bytes zeros = unhex("0000"), one = unhex("01"), paddedOne = unhex("000001"), two = unhex("02");
    // A null pointer or a zero length makes an operand absent, whatever the other of the two says.
    // Two absent operands are equal. Present ones compare by value, so 01 equals 000001 in spite
    // of the leading zeros.
    struct Case {
        const uint8_t* a;
        uint32_t aLen;
        const uint8_t* b;
        uint32_t bLen;
        int32_t expect;
    } cases[] = {
        {nullptr, 0, nullptr, 0, 0},
        {one.data(), 0, zeros.data(), 2, -1},  // absent is below a present zero
        {zeros.data(), 2, nullptr, 5, 1},
        {one.data(), 1, paddedOne.data(), 3, 0},
        {paddedOne.data(), 3, two.data(), 1, -1},
        {two.data(), 1, paddedOne.data(), 3, 1},
        {zeros.data(), 2, zeros.data(), 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expect, KxBnCmp(c.a, c.aLen, c.b, c.bLen));

    // Absent operands count as zero here, although KxBnCmp ranks them below a present zero.
    EXPECT_EQ(1u, KxBnIsZero(nullptr, 4));
    EXPECT_EQ(1u, KxBnIsZero(one.data(), 0));
    EXPECT_EQ(1u, KxBnIsZero(zeros.data(), 2));
    EXPECT_EQ(0u, KxBnIsZero(paddedOne.data(), 3));
}

TEST(Bn, Refusals) {
    const Bytes x = unhex("1234"), zero = unhex("0000");
    // 513 bytes is one more than the 512 (4096 bits) that an operand may have. The output has room
    // for whatever these calls could produce, so a missing refusal shows up as a failed check and
    // not as an overrun.
    Bytes big(513, 0x01), out(2048);
    uint8_t flag = 0;
    const uint8_t* p = x.data();
    const uint32_t bad = KX_ERR_INVALID_PARAMETER;
    EXPECT_EQ(bad, KxBnAdd(nullptr, 2, p, 2, &flag, out.data()));
    EXPECT_EQ(bad, KxBnAdd(p, 0, p, 2, &flag, out.data()));
    EXPECT_EQ(bad, KxBnAdd(p, 2, p, 2, nullptr, out.data()));
    EXPECT_EQ(bad, KxBnSub(p, 2, p, 2, &flag, nullptr));
    EXPECT_EQ(bad, KxBnMul(p, 2, nullptr, 2, out.data()));
    EXPECT_EQ(bad, KxBnXor(p, 2, p, 0, out.data()));
    // The remainder goes 8 bytes behind the quotient, so the two outputs cannot overlap for a
    // two-byte operand.
    EXPECT_EQ(bad, KxBnDiv(p, 2, zero.data(), 2, out.data(), out.data() + 8));
    EXPECT_EQ(bad, KxBnDivNum(p, 2, 0, out.data(), out.data() + 8));
    EXPECT_EQ(bad, KxBnMod(p, 2, zero.data(), 2, out.data()));
    EXPECT_EQ(bad, KxBnAddMod(p, 2, p, 2, zero.data(), 1, out.data()));
    EXPECT_EQ(bad, KxBnSubMod(p, 2, p, 2, zero.data(), 1, out.data()));
    EXPECT_EQ(bad, KxBnMulMod(p, 2, p, 2, zero.data(), 1, out.data()));
    // A zero base is refused as a parameter, whatever the exponent. The differential run leaves
    // out a zero A for this reason.
    EXPECT_EQ(bad, KxBnExpMod(zero.data(), 2, p, 2, p, 2, out.data())) << "zero base";
    EXPECT_EQ(bad, KxBnExpMod(p, 2, p, 2, zero.data(), 2, out.data()));
    // Zero is a bad parameter, unlike a nonzero value that shares a factor with the modulus, which
    // gives KX_ERR_INVALID_DATA.
    EXPECT_EQ(bad, KxBnInvMod(zero.data(), 2, p, 2, out.data()));
    EXPECT_EQ(bad, KxBnInvMod(p, 2, zero.data(), 2, out.data()));
    // Operands beyond 4096 bits are refused, never cut short.
    EXPECT_EQ(bad, KxBnAdd(big.data(), 513, p, 2, &flag, out.data()));
    EXPECT_EQ(bad, KxBnMul(p, 2, big.data(), 513, out.data()));
    EXPECT_EQ(bad, KxBnMod(p, 2, big.data(), 513, out.data()));
    EXPECT_EQ(bad, KxBnExpMod(p, 2, big.data(), 513, p, 2, out.data()));
    EXPECT_EQ(bad, KxBnMulNum(big.data(), 513, 7, out.data()));
}

TEST(Bn, SmallModuli) {
    uint8_t out[2] = {9, 9};
    const uint8_t one = 1, zeroByte = 0, seven = 7;
    // x^0 is 1, and 1 mod 1 is 0, so a result of 1 returned without the final reduction would be
    // wrong. The 9 in the output shows that the zero was really written.
    EXPECT_EQ(KX_OK, KxBnExpMod(&seven, 1, &zeroByte, 1, &one, 1, out));
    EXPECT_EQ(0, out[0]) << "x^0 mod 1";
    // The modulus comes with a leading zero byte, and the result takes its width of two bytes:
    // 0001.
    const uint8_t six[] = {0, 6};
    EXPECT_EQ(KX_OK, KxBnExpMod(&seven, 1, &zeroByte, 1, six, 2, out));
    EXPECT_EQ("0001", kxt::hex(out, 2)) << "x^0 mod 6, even modulus";
    // Modulo 1 the inverse is accepted and is 0. The differential run skips this modulus, so the
    // case is covered here.
    EXPECT_EQ(KX_OK, KxBnInvMod(&seven, 1, &one, 1, out));
    EXPECT_EQ(0, out[0]);
}

// Random operands: lengths 1..512, with leading zero bytes now and then, and
// values near the width boundary so that carries and borrows occur.
Bytes random_operand(kxt::Rng& rng, uint32_t len) {
    Bytes b = rng.bytes(len);
    switch (rng.below(4)) {
        case 0:
            // The cleared prefix is shorter than the operand, so the last byte keeps its random
            // value. It may still be zero, and callers cannot count on a nonzero operand.
            std::fill(b.begin(), b.begin() + rng.below(len), 0);
            break;
        case 1:
            // With all bytes FF, adding any nonzero operand of the same or a smaller width carries
            // out of the top byte.
            std::fill(b.begin(), b.end(), 0xFF);
            break;
        default:
            break;
    }
    return b;
}

uint32_t random_length(kxt::Rng& rng) {
    // About a third of the draws come from this list, which holds the shortest and longest lengths
    // and neighbours such as 4 and 5 or 31, 32 and 33. An even draw from 1 to 512 would seldom hit
    // them.
    static const uint32_t edges[] = {1, 2, 4, 5, 31, 32, 33, 64, 256, 511, 512};
    return rng.below(3) == 0 ? edges[rng.below(std::size(edges))] : rng.range(1, 512);
}

TEST(Bn, DifferentialAgainstOpenSsl) {
    kxt::Rng rng;
    Ref ref;
    // The longest result is a product of 512 + 512 = 1024 bytes; out2 takes remainders of at most
    // 512.
    Bytes out(1100), out2(600);
    for (int iter = 0; iter < 300; ++iter) {
        const Bytes a = random_operand(rng, random_length(rng));
        const Bytes b = random_operand(rng, random_length(rng));
        Bytes m = random_operand(rng, random_length(rng));
        // A zero modulus would be refused, so it is turned into 1, which division and the modular
        // calls must accept.
        if (std::all_of(m.begin(), m.end(), [](uint8_t v) { return v == 0; })) m.back() = 1;
        const uint32_t aLen = static_cast<uint32_t>(a.size()), bLen = static_cast<uint32_t>(b.size()),
                       mLen = static_cast<uint32_t>(m.size());
        // Sum, difference and XOR all have the width of the longer operand.
        const size_t L = std::max(a.size(), b.size());
        auto A = ref.num(a), B = ref.num(b), M = ref.num(m);
        auto R = kx::ossl::new_bn(), Q = kx::ossl::new_bn();
        SCOPED_TRACE(testing::Message()
                     << "iteration " << iter << " aLen " << aLen << " bLen " << bLen << " mLen " << mLen);
        uint8_t flag = 7;

        ASSERT_EQ(KX_OK, KxBnAdd(a.data(), aLen, b.data(), bLen, &flag, out.data()));
        BN_add(R.get(), A.get(), B.get());
        EXPECT_EQ(Ref::low(R.get(), L), Bytes(out.begin(), out.begin() + L));
        // A carry is a sum that needs one byte more than L: FF + 01 is 0100, two bytes against L =
        // 1.
        EXPECT_EQ(static_cast<size_t>(BN_num_bytes(R.get())) > L ? 1 : 0, flag);

        ASSERT_EQ(KX_OK, KxBnSub(a.data(), aLen, b.data(), bLen, &flag, out.data()));
        const bool under = BN_cmp(A.get(), B.get()) < 0;
        BN_sub(R.get(), A.get(), B.get());
        if (under) {
            auto wrap = kx::ossl::new_bn();
            // BN_sub gives a negative number here, while Ref::low needs a non-negative one. Adding
            // 2^(8L) yields the wrapped value: for L = 2, -1 + 65536 is FFFF.
            BN_lshift(wrap.get(), BN_value_one(), static_cast<int>(8 * L));
            BN_add(R.get(), R.get(), wrap.get());
        }
        EXPECT_EQ(Ref::low(R.get(), L), Bytes(out.begin(), out.begin() + L));
        EXPECT_EQ(under ? 1 : 0, flag);

        ASSERT_EQ(KX_OK, KxBnMul(a.data(), aLen, b.data(), bLen, out.data()));
        BN_mul(R.get(), A.get(), B.get(), ref.ctx.get());
        EXPECT_EQ(Ref::low(R.get(), aLen + bLen), Bytes(out.begin(), out.begin() + aLen + bLen));

        ASSERT_EQ(KX_OK, KxBnXor(a.data(), aLen, b.data(), bLen, out.data()));
        // BIGNUM has no XOR, so the reference is built by hand. i counts bytes from the low end,
        // and the shorter operand reads as zero once it is used up.
        Bytes x(L, 0);
        for (size_t i = 0; i < L; ++i) {
            uint8_t va = i < a.size() ? a[a.size() - 1 - i] : 0, vb = i < b.size() ? b[b.size() - 1 - i] : 0;
            x[L - 1 - i] = static_cast<uint8_t>(va ^ vb);
        }
        EXPECT_EQ(x, Bytes(out.begin(), out.begin() + L));

        EXPECT_EQ(BN_cmp(A.get(), B.get()), KxBnCmp(a.data(), aLen, b.data(), bLen));

        // The quotient is padded to the width of the dividend and the remainder to that of the
        // divisor.
        ASSERT_EQ(KX_OK, KxBnDiv(a.data(), aLen, m.data(), mLen, out.data(), out2.data()));
        BN_div(Q.get(), R.get(), A.get(), M.get(), ref.ctx.get());
        EXPECT_EQ(Ref::low(Q.get(), aLen), Bytes(out.begin(), out.begin() + aLen));
        EXPECT_EQ(Ref::low(R.get(), mLen), Bytes(out2.begin(), out2.begin() + mLen));

        // The library call is an argument, so it has filled out before this body runs; compute
        // then puts the reference into R. The results are as wide as the modulus. A failed ASSERT
        // leaves only this lambda, and the iteration goes on.
        auto modular = [&](const char* name, uint32_t rc, const std::function<void()>& compute) {
            SCOPED_TRACE(name);
            ASSERT_EQ(KX_OK, rc);
            compute();
            EXPECT_EQ(Ref::low(R.get(), mLen), Bytes(out.begin(), out.begin() + mLen));
        };
        modular("mod", KxBnMod(a.data(), aLen, m.data(), mLen, out.data()),
                [&] { BN_nnmod(R.get(), A.get(), M.get(), ref.ctx.get()); });
        modular("addmod", KxBnAddMod(a.data(), aLen, b.data(), bLen, m.data(), mLen, out.data()),
                [&] { BN_mod_add(R.get(), A.get(), B.get(), M.get(), ref.ctx.get()); });
        modular("submod", KxBnSubMod(a.data(), aLen, b.data(), bLen, m.data(), mLen, out.data()),
                [&] { BN_mod_sub(R.get(), A.get(), B.get(), M.get(), ref.ctx.get()); });
        modular("mulmod", KxBnMulMod(a.data(), aLen, b.data(), bLen, m.data(), mLen, out.data()),
                [&] { BN_mod_mul(R.get(), A.get(), B.get(), M.get(), ref.ctx.get()); });
        if (iter % 10 == 0 && !BN_is_zero(A.get())) {  // exponentiation is the slow one
            modular("expmod", KxBnExpMod(a.data(), aLen, b.data(), bLen, m.data(), mLen, out.data()),
                    [&] { BN_mod_exp(R.get(), A.get(), B.get(), M.get(), ref.ctx.get()); });
        }
        if (!BN_is_zero(A.get())) {
            auto G = kx::ossl::new_bn();
            BN_gcd(G.get(), A.get(), M.get(), ref.ctx.get());
            // With a common factor the inverse must be refused, as for 6 modulo 9. A multiple of M
            // falls under this too, its gcd being M itself.
            if (BN_is_one(G.get()) && !BN_is_one(M.get())) {
                modular("invmod", KxBnInvMod(a.data(), aLen, m.data(), mLen, out.data()),
                        [&] { BN_mod_inverse(R.get(), A.get(), M.get(), ref.ctx.get()); });
            } else if (!BN_is_one(G.get())) {
                EXPECT_EQ(KX_ERR_INVALID_DATA, KxBnInvMod(a.data(), aLen, m.data(), mLen, out.data()));
            }
        }

        // The calls that take a number must agree with the general ones given the same value as
        // four big-endian bytes. Zero is left out because KxBnDivNum refuses it as a divisor.
        const uint32_t w = static_cast<uint32_t>(rng.next());
        if (w != 0) {
            const Bytes wb = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                              static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
            // The word counts as four bytes, so a shorter a still gives a four-byte difference.
            const size_t W = std::max<size_t>(aLen, 4);
            Bytes viaNum(W), viaBytes(W);
            uint8_t f1 = 0, f2 = 0;
            ASSERT_EQ(KX_OK, KxBnSubNum(a.data(), aLen, w, &f1, viaNum.data()));
            ASSERT_EQ(KX_OK, KxBnSub(a.data(), aLen, wb.data(), 4, &f2, viaBytes.data()));
            EXPECT_EQ(viaBytes, viaNum);
            EXPECT_EQ(f2, f1);
            Bytes q1(aLen), r1(4), q2(aLen), r2(4);
            ASSERT_EQ(KX_OK, KxBnDivNum(a.data(), aLen, w, q1.data(), r1.data()));
            ASSERT_EQ(KX_OK, KxBnDiv(a.data(), aLen, wb.data(), 4, q2.data(), r2.data()));
            EXPECT_EQ(q2, q1);
            EXPECT_EQ(r2, r1);
        }
    }
}

}  // namespace
