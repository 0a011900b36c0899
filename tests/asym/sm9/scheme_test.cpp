// SM9 schemes through the public interface: the result codes of the edge
// cases, argument checks, and random round trips.
#include <gtest/gtest.h>
#include <kxcommon/sm9.h>

#include <functional>
#include <string>
#include <vector>

#include "asym/sm9/scheme.h"
#include "testutil.h"

namespace kx::sm9 {
namespace {

using kxt::Bytes;

int32_t len_of(const Bytes& b) { return static_cast<int32_t>(b.size()); }

// One system (random master keys) and the users Alice and Bob, made once.
class Sm9Scheme : public ::testing::Test {
protected:
    static constexpr uint32_t kHid = 0x01, kHidEnc = 0x03;
    static inline Bytes ks, ke, ppubS, ppubE, dsAlice, deAlice, deBob;

    static void SetUpTestSuite() {
        ks.assign(32, 0);
        ke.assign(32, 0);
        ppubS.assign(128, 0);
        ppubE.assign(64, 0);
        dsAlice.assign(64, 0);
        deAlice.assign(128, 0);
        deBob.assign(128, 0);
        ASSERT_EQ(KxSm9Init(), 0u);
        ASSERT_EQ(KxSM9GenMasterSignKey(ks.data(), ppubS.data()), 0u);
        ASSERT_EQ(KxSM9GenMasterEncKey(ke.data(), ppubE.data()), 0u);
        ASSERT_EQ(KxSM9GenUserSignKey(kHid, ks.data(), "Alice", dsAlice.data()), 0u);
        ASSERT_EQ(KxSM9GenUserEncKey(kHidEnc, ke.data(), "Alice", deAlice.data()), 0u);
        ASSERT_EQ(KxSM9GenUserEncKey(kHidEnc, ke.data(), "Bob", deBob.data()), 0u);
    }

    static uint32_t sign(const Bytes& msg, Bytes& h, Bytes& s) {
        h.assign(32, 0);
        s.assign(64, 0);
        return KxSM9Sign(ppubS.data(), dsAlice.data(), msg.data(), len_of(msg), h.data(), s.data());
    }
    static uint32_t verify(const char* id, const Bytes& msg, const Bytes& h, const Bytes& s,
                           uint32_t hid = kHid) {
        return KxSM9Verify(hid, ppubS.data(), id, msg.data(), len_of(msg), h.data(), s.data());
    }
    static uint32_t encrypt(const Bytes& msg, int32_t type, int32_t cbc, const uint8_t* iv, Bytes& c,
                            const char* id = "Bob") {
        c.assign(msg.size() + 96, 0);
        int32_t cLen = -1;
        uint32_t rc = KxSM9Enc(kHidEnc, ppubE.data(), id, msg.data(), len_of(msg), type, cbc, iv, 16, 32,
                               c.data(), &cLen);
        if (rc == 0) {
            EXPECT_EQ(cLen, len_of(c));
        }
        return rc;
    }
    static uint32_t decrypt(const Bytes& c, int32_t type, int32_t cbc, const uint8_t* iv, Bytes& m,
                            const Bytes& de = deBob, const char* id = "Bob") {
        int32_t mLen = -1;
        uint32_t rc = KxSM9Dec(de.data(), id, c.data(), len_of(c), type, cbc, iv, 16, 32, m.data(), &mLen);
        if (rc == 0) {
            EXPECT_EQ(mLen, len_of(c) - 96);
        }
        return rc;
    }
};

TEST_F(Sm9Scheme, MasterKeysAreDrawnIntoZeroBuffers) {
    EXPECT_FALSE(all_zero(ks.data(), 32));
    EXPECT_FALSE(all_zero(ke.data(), 32));
    // the filled key is the one the public key was made from
    Bytes again(128);
    ASSERT_EQ(KxSM9GenMasterSignKey(ks.data(), again.data()), 0u);
    EXPECT_EQ(again, ppubS);
    Bytes againE(64);
    ASSERT_EQ(KxSM9GenMasterEncKey(ke.data(), againE.data()), 0u);
    EXPECT_EQ(againE, ppubE);
    // a master key that is 0 mod N is refused
    Bytes n(32);
    fp256::store_be(n.data(), Fn::P);
    EXPECT_EQ(KxSM9GenMasterSignKey(n.data(), again.data()), KX_SM9_ERR_ARGUMENT);
    EXPECT_EQ(KxSM9GenUserEncKey(1, n.data(), "Bob", again.data()), KX_SM9_ERR_ARGUMENT);
}

TEST_F(Sm9Scheme, NoUserKeyWhenTheDenominatorVanishes) {
    // ks = N − H1(ID ‖ hid) makes H1 + ks ≡ 0 (mod N)
    Bytes k(32), out(128);
    (-h1_identity("Carol", 7)).to_bytes(k.data());
    EXPECT_EQ(KxSM9GenUserSignKey(7, k.data(), "Carol", out.data()), KX_SM9_ERR_USER_KEY);
    EXPECT_EQ(KxSM9GenUserEncKey(7, k.data(), "Carol", out.data()), KX_SM9_ERR_USER_KEY);
    EXPECT_EQ(KxSM9GenUserSignKey(8, k.data(), "Carol", out.data()), 0u);  // another hid is fine
}

TEST_F(Sm9Scheme, VerificationResults) {
    Bytes msg = kxt::bytes_of("a message"), h, s;
    ASSERT_EQ(sign(msg, h, s), 0u);
    ASSERT_EQ(verify("Alice", msg, h, s), 0u);
    Bytes p(128);
    ASSERT_EQ(KxSM9VerifyPre(kHid, ppubS.data(), "Alice", p.data()), 0u);

    Bytes n(32), hmax(32, 0xFF), zero(32, 0), sZero(64, 0), sOff = s, sBig = s, other = msg, hFlip = h;
    fp256::store_be(n.data(), Fn::P);
    sOff[63] ^= 1;
    fp256::store_be(sBig.data(), Fq::P);  // x = q: not a field element
    other[0] ^= 1;
    hFlip[31] ^= 1;
    struct Case {
        const char* what;
        const char* id;
        uint32_t hid;
        const Bytes& m;
        const Bytes& h;
        const Bytes& s;
        uint32_t rc;
    } cases[] = {
        {"valid", "Alice", kHid, msg, h, s, 0},
        {"h = 0", "Alice", kHid, msg, zero, s, KX_SM9_ERR_H_RANGE},
        {"h = N", "Alice", kHid, msg, n, s, KX_SM9_ERR_H_RANGE},
        {"h = 2^256 - 1", "Alice", kHid, msg, hmax, s, KX_SM9_ERR_H_RANGE},
        {"S = (0, 0)", "Alice", kHid, msg, h, sZero, KX_SM9_ERR_S_POINT},
        {"S off the curve", "Alice", kHid, msg, h, sOff, KX_SM9_ERR_S_POINT},
        {"S with x = q", "Alice", kHid, msg, h, sBig, KX_SM9_ERR_S_POINT},
        {"another identity", "Bob", kHid, msg, h, s, KX_SM9_ERR_VERIFY},
        {"another hid", "Alice", 2, msg, h, s, KX_SM9_ERR_VERIFY},
        {"another message", "Alice", kHid, other, h, s, KX_SM9_ERR_VERIFY},
        {"another h", "Alice", kHid, msg, hFlip, s, KX_SM9_ERR_VERIFY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(verify(c.id, c.m, c.h, c.s, c.hid), c.rc);
        if (c.id == std::string("Alice") && c.hid == kHid) {
            EXPECT_EQ(KxSM9Verify2(ppubS.data(), p.data(), c.m.data(), len_of(c.m), c.h.data(), c.s.data()),
                      c.rc);
        }
    }
}

TEST_F(Sm9Scheme, EncryptionResults) {
    Bytes msg20(20, 0x5A), msg32(32, 0xA5), c, m(64, 0xEE);
    ASSERT_EQ(encrypt(msg20, KX_SM9_CIPHER_STREAM, 0, nullptr, c), 0u);
    EXPECT_EQ(c.size(), 116u);
    Bytes good = c;

    // The block cipher takes whole blocks only, and cipher type 1 does not exist.
    Bytes c2;
    EXPECT_EQ(encrypt(msg20, KX_SM9_CIPHER_SM4, 0, nullptr, c2), KX_SM9_ERR_BLOCK_LENGTH);
    EXPECT_EQ(encrypt(msg32, 1, 0, nullptr, c2), KX_SM9_ERR_CIPHER_TYPE);
    EXPECT_EQ(decrypt(good, 1, 0, nullptr, m), KX_SM9_ERR_CIPHER_TYPE);
    EXPECT_EQ(decrypt(good, KX_SM9_CIPHER_SM4, 0, nullptr, m), KX_SM9_ERR_BLOCK_LENGTH);  // C2 of 20 bytes
    ASSERT_EQ(encrypt(msg32, KX_SM9_CIPHER_SM4, 0, nullptr, c2), 0u);
    EXPECT_EQ(c2.size(), 128u);

    struct Case {
        const char* what;
        size_t offset;  // byte flipped, or SIZE_MAX for none
        const Bytes* de;
        const char* id;
        uint32_t rc;
    } cases[] = {
        {"valid", SIZE_MAX, &deBob, "Bob", 0},
        {"C1 altered", 10, &deBob, "Bob", KX_SM9_ERR_C1_POINT},
        {"C3 altered", 64, &deBob, "Bob", KX_SM9_ERR_C3},
        {"C2 altered", 100, &deBob, "Bob", KX_SM9_ERR_C3},
        {"another key", SIZE_MAX, &deAlice, "Bob", KX_SM9_ERR_C3},
        {"another identity", SIZE_MAX, &deBob, "Bobby", KX_SM9_ERR_C3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Bytes ct = good, out(20, 0xEE);
        if (k.offset != SIZE_MAX) ct[k.offset] ^= 0x01;
        EXPECT_EQ(decrypt(ct, KX_SM9_CIPHER_STREAM, 0, nullptr, out, *k.de, k.id), k.rc);
        if (k.rc == 0) {
            EXPECT_EQ(out, msg20);
        } else {
            EXPECT_EQ(out, Bytes(20, 0xEE));  // never written on failure
        }
    }
}

// Every refusal of the SM4 path names its cause, in both directions and
// both modes, and a refused decryption leaves msg alone.
TEST_F(Sm9Scheme, BlockCipherFailuresNameTheirCause) {
    Bytes msg32(32, 0x3C), good;
    ASSERT_EQ(encrypt(msg32, KX_SM9_CIPHER_SM4, 1, nullptr, good), 0u);
    const Bytes cut(good.begin(), good.end() - 1);  // C2 of 31 bytes
    struct Case {
        const char* what;
        int32_t msgLen;  // encryption: bytes of msg32; decryption: C2 bytes of `good`
        int32_t type;
        int32_t k1Len;
        int32_t k2Len;
        uint32_t rc;
    } cases[] = {
        {"C2 not whole blocks", 31, KX_SM9_CIPHER_SM4, 16, 32, KX_SM9_ERR_BLOCK_LENGTH},
        {"K1 shorter than the SM4 key", 32, KX_SM9_CIPHER_SM4, 15, 32, KX_SM9_ERR_ARGUMENT},
        {"negative K1 length", 32, KX_SM9_CIPHER_SM4, -16, 32, KX_SM9_ERR_ARGUMENT},
        {"K1 over the limit", 32, KX_SM9_CIPHER_SM4, KX_SM9_MAX_KEY_LEN + 1, 32, KX_SM9_ERR_ARGUMENT},
        {"K1 near INT32_MAX", 32, KX_SM9_CIPHER_SM4, INT32_MAX, 32, KX_SM9_ERR_ARGUMENT},
        {"K2 over the limit", 32, KX_SM9_CIPHER_SM4, 16, KX_SM9_MAX_KEY_LEN + 1, KX_SM9_ERR_ARGUMENT},
        {"K2 near INT32_MAX, stream", 32, KX_SM9_CIPHER_STREAM, 16, INT32_MAX - 1, KX_SM9_ERR_ARGUMENT},
        {"negative K2 length", 32, KX_SM9_CIPHER_STREAM, 16, -1, KX_SM9_ERR_ARGUMENT},
        {"cipher type 1", 32, 1, 16, 32, KX_SM9_ERR_CIPHER_TYPE},
    };
    for (const Case& c : cases) {
        for (int32_t cbc : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (cbc ? ", CBC" : ", ECB"));
            Bytes out(200, 0xEE);
            int32_t len = -1;
            EXPECT_EQ(KxSM9Enc(kHidEnc, ppubE.data(), "Bob", msg32.data(), c.msgLen, c.type, cbc, nullptr,
                               c.k1Len, c.k2Len, out.data(), &len),
                      c.rc);
            const Bytes& cipher = c.msgLen == 32 ? good : cut;
            len = -1;
            EXPECT_EQ(KxSM9Dec(deBob.data(), "Bob", cipher.data(), len_of(cipher), c.type, cbc, nullptr,
                               c.k1Len, c.k2Len, out.data(), &len),
                      c.rc);
            EXPECT_EQ(out, Bytes(200, 0xEE));
            EXPECT_EQ(len, -1);
        }
    }
}

// Keys of the largest accepted lengths round trip in both cipher forms.
TEST_F(Sm9Scheme, KeysOfTheLimitLengthRoundTrip) {
    const int32_t most = KX_SM9_MAX_KEY_LEN;
    Bytes msg(48, 0x5D), back(48), c(48 + 96);
    for (int32_t type : {KX_SM9_CIPHER_STREAM, KX_SM9_CIPHER_SM4}) {
        SCOPED_TRACE(type);
        int32_t cLen = 0, mLen = 0;
        ASSERT_EQ(KxSM9Enc(kHidEnc, ppubE.data(), "Bob", msg.data(), len_of(msg), type, 1, nullptr, most,
                           most, c.data(), &cLen),
                  0u);
        ASSERT_EQ(
            KxSM9Dec(deBob.data(), "Bob", c.data(), cLen, type, 1, nullptr, most, most, back.data(), &mLen),
            0u);
        EXPECT_EQ(back, msg);
    }
}

// A random r whose K1 (or encapsulated K) comes out all zero is replaced:
// the exported functions draw through redraw_while_key_zero, which is given
// here a source whose first r is such a value, then one that is not. The
// value is found by search: for a one-byte key about one r in 256. Both
// forms derive from KDF(C ‖ w ‖ ID), so the r that zeroes a one-byte K1
// also zeroes a one-byte K.
TEST(Sm9Redraw, AllZeroKeyDrawsAnotherR) {
    Bytes ke(32, 0x4B), ppub(64), de(128);
    ASSERT_EQ(KxSM9GenMasterEncKey(ke.data(), ppub.data()), 0u);
    ASSERT_EQ(KxSM9GenUserEncKey(3, ke.data(), "Bob", de.data()), 0u);
    const uint8_t m = 0xA7;
    auto scalar = [](uint32_t i) {
        Bytes r(32, 0);
        for (int b = 0; b < 4; ++b) r[31 - b] = static_cast<uint8_t>(i >> (8 * b));
        return r;
    };
    struct Form {
        const char* what;
        std::function<uint32_t(const uint8_t* r, Bytes& out)> core;
    } forms[] = {
        {"encryption",
         [&](const uint8_t* r, Bytes& out) {
             out.assign(97, 0);
             int32_t len = 0;
             return encrypt_core(3, ppub.data(), "Bob", &m, 1, KX_SM9_CIPHER_STREAM, 0, nullptr, 0, 32, r,
                                 out.data(), &len);
         }},
        {"encapsulation",
         [&](const uint8_t* r, Bytes& out) {
             out.assign(65, 0);
             return encap_core(3, ppub.data(), "Bob", 1, r, out.data(), out.data() + 64);
         }},
    };
    Bytes zeroR, goodR = scalar(1), out;
    for (uint32_t i = 2; i < 20000 && zeroR.empty(); ++i) {
        Bytes r = scalar(i);
        if (forms[0].core(r.data(), out) == KX_SM9_ERR_KDF_ZERO) zeroR = r;
    }
    ASSERT_FALSE(zeroR.empty()) << "no r gives an all-zero key";
    for (const Form& f : forms) {
        SCOPED_TRACE(f.what);
        Bytes expected;
        EXPECT_EQ(KX_SM9_ERR_KDF_ZERO, f.core(zeroR.data(), out));
        ASSERT_EQ(0u, f.core(goodR.data(), expected));
        std::vector<Bytes> script{zeroR, goodR};
        size_t draws = 0;
        auto draw = [&](uint8_t r[32]) {
            ASSERT_LT(draws, script.size());
            std::copy(script[draws].begin(), script[draws].end(), r);
            ++draws;
        };
        EXPECT_EQ(redraw_while_key_zero(draw, [&](const uint8_t* r) { return f.core(r, out); }), 0u);
        EXPECT_EQ(draws, 2u);
        EXPECT_EQ(out, expected);
    }
    // what the redrawn encryption made decrypts
    Bytes c(97), back(1);
    int32_t cLen = 0, mLen = 0;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(
            KxSM9Enc(3, ppub.data(), "Bob", &m, 1, KX_SM9_CIPHER_STREAM, 0, nullptr, 0, 32, c.data(), &cLen),
            0u);
        ASSERT_EQ(KxSM9Dec(de.data(), "Bob", c.data(), cLen, KX_SM9_CIPHER_STREAM, 0, nullptr, 0, 32,
                           back.data(), &mLen),
                  0u);
        EXPECT_EQ(back[0], m);
    }
}

TEST_F(Sm9Scheme, EncapsulationResults) {
    Bytes cap(64), k(16), back(16), other(16);
    ASSERT_EQ(KxSM9KeyEncap(kHidEnc, ppubE.data(), "Bob", 16, cap.data(), k.data()), 0u);
    ASSERT_EQ(KxSM9KeyDecap("Bob", deBob.data(), cap.data(), 16, back.data()), 0u);
    EXPECT_EQ(back, k);
    ASSERT_EQ(KxSM9KeyDecap("Bob", deAlice.data(), cap.data(), 16, other.data()),
              0u);  // no check: another key
    EXPECT_NE(other, k);
    Bytes bad = cap;
    bad[5] ^= 1;
    EXPECT_EQ(KxSM9KeyDecap("Bob", deBob.data(), bad.data(), 16, back.data()), KX_SM9_ERR_PEER_POINT);
    Bytes zero(64, 0);
    EXPECT_EQ(KxSM9KeyDecap("Bob", deBob.data(), zero.data(), 16, back.data()), KX_SM9_ERR_PEER_POINT);
}

TEST_F(Sm9Scheme, KeyExchangeResults) {
    Bytes rA(32, 0), rB(32, 0), RA(64), RB(64), SB(32), SA(32), g1(384), g2(384), g3(384), skA(24), skB(24);
    ASSERT_EQ(KxSM9KeyExA1(kHidEnc, ppubE.data(), "Bob", rA.data(), RA.data()), 0u);
    EXPECT_FALSE(all_zero(rA.data(), 32));  // drawn into the zero buffer
    ASSERT_EQ(KxSM9KeyExB1(kHidEnc, ppubE.data(), "Alice", RA.data(), "Bob", deBob.data(), 24, rB.data(),
                           RB.data(), SB.data(), g1.data(), g2.data(), g3.data(), skB.data()),
              0u);
    EXPECT_FALSE(all_zero(rB.data(), 32));
    // A believing it talks to someone else fails on SB.
    EXPECT_EQ(KxSM9KeyExA2(ppubE.data(), "Alice", deAlice.data(), rA.data(), RA.data(), "Bobby", RB.data(),
                           SB.data(), 24, skA.data(), SA.data()),
              KX_SM9_ERR_SB);
    ASSERT_EQ(KxSM9KeyExA2(ppubE.data(), "Alice", deAlice.data(), rA.data(), RA.data(), "Bob", RB.data(),
                           SB.data(), 24, skA.data(), SA.data()),
              0u);
    EXPECT_EQ(skA, skB);
    EXPECT_EQ(KxSM9KeyExB2("Alice", "Bob", g1.data(), g2.data(), g3.data(), RA.data(), RB.data(), SA.data()),
              0u);
    Bytes badSA = SA;
    badSA[0] ^= 1;
    EXPECT_EQ(
        KxSM9KeyExB2("Alice", "Bob", g1.data(), g2.data(), g3.data(), RA.data(), RB.data(), badSA.data()),
        KX_SM9_ERR_SA);

    Bytes bad = RA;
    bad[40] ^= 1;
    EXPECT_EQ(KxSM9KeyExB1(kHidEnc, ppubE.data(), "Alice", bad.data(), "Bob", deBob.data(), 24, rB.data(),
                           RB.data(), SB.data(), g1.data(), g2.data(), g3.data(), skB.data()),
              KX_SM9_ERR_PEER_POINT);
    bad = RB;
    bad[3] ^= 1;
    EXPECT_EQ(KxSM9KeyExA2(ppubE.data(), "Alice", deAlice.data(), rA.data(), RA.data(), "Bob", bad.data(),
                           SB.data(), 24, skA.data(), SA.data()),
              KX_SM9_ERR_PEER_POINT);
}

TEST_F(Sm9Scheme, ArgumentChecks) {
    Bytes b32(32, 1), b64(64), b128(128), b384(384), c(200), m(200);
    int32_t len = 0;
    const uint32_t A = KX_SM9_ERR_ARGUMENT;
    EXPECT_EQ(KxSM9GenMasterSignKey(nullptr, b128.data()), A);
    EXPECT_EQ(KxSM9GenMasterEncKey(b32.data(), nullptr), A);
    EXPECT_EQ(KxSM9GenUserSignKey(1, ks.data(), nullptr, b64.data()), A);
    EXPECT_EQ(KxSM9GenUserEncKey(1, nullptr, "Bob", b128.data()), A);
    EXPECT_EQ(KxSM9Sign(ppubS.data(), dsAlice.data(), nullptr, 1, b32.data(), b64.data()), A);
    EXPECT_EQ(KxSM9Sign(ppubS.data(), dsAlice.data(), m.data(), -1, b32.data(), b64.data()), A);
    EXPECT_EQ(KxSM9Verify(1, ppubS.data(), nullptr, m.data(), 1, b32.data(), b64.data()), A);
    EXPECT_EQ(KxSM9Verify2(ppubS.data(), nullptr, m.data(), 1, b32.data(), b64.data()), A);
    EXPECT_EQ(KxSM9VerifyPre(1, ppubS.data(), "Alice", nullptr), A);
    EXPECT_EQ(KxSM9Enc(3, ppubE.data(), "Bob", m.data(), -5, 0, 0, nullptr, 16, 32, c.data(), &len), A);
    EXPECT_EQ(KxSM9Enc(3, ppubE.data(), "Bob", m.data(), 16, 0, 0, nullptr, 16, -1, c.data(), &len), A);
    EXPECT_EQ(
        KxSM9Enc(3, ppubE.data(), "Bob", m.data(), 16, KX_SM9_CIPHER_SM4, 0, nullptr, 8, 32, c.data(), &len),
        A);  // the SM4 key needs 16 bytes
    EXPECT_EQ(KxSM9Enc(3, ppubE.data(), "Bob", m.data(), 16, 0, 0, nullptr, 16, 32, c.data(), nullptr), A);
    EXPECT_EQ(KxSM9Dec(deBob.data(), "Bob", c.data(), 95, 0, 0, nullptr, 16, 32, m.data(), &len), A);
    EXPECT_EQ(KxSM9Dec(deBob.data(), "Bob", c.data(), 120, 0, 0, nullptr, 16, 32, nullptr, &len), A);
    EXPECT_EQ(KxSM9KeyEncap(3, ppubE.data(), "Bob", 0, b64.data(), b32.data()), A);
    EXPECT_EQ(KxSM9KeyDecap("Bob", deBob.data(), b64.data(), -1, b32.data()), A);
    EXPECT_EQ(KxSM9KeyExA1(3, ppubE.data(), nullptr, b32.data(), b64.data()), A);
    EXPECT_EQ(KxSM9KeyExB1(3, ppubE.data(), "A", b64.data(), "B", deBob.data(), 0, b32.data(), b64.data(),
                           b32.data(), b384.data(), b384.data(), b384.data(), b32.data()),
              A);
    EXPECT_EQ(KxSM9KeyExA2(ppubE.data(), "A", deAlice.data(), b32.data(), b64.data(), "B", b64.data(),
                           b32.data(), 16, nullptr, b32.data()),
              A);
    EXPECT_EQ(
        KxSM9KeyExB2("A", nullptr, b384.data(), b384.data(), b384.data(), b64.data(), b64.data(), b32.data()),
        A);
    Bytes zero(32, 0);  // A2 takes the rA of step 1: zero is not one
    EXPECT_EQ(KxSM9KeyExA2(ppubE.data(), "A", deAlice.data(), zero.data(), b64.data(), "B", b64.data(),
                           b32.data(), 16, b32.data(), b32.data()),
              A);
}

TEST_F(Sm9Scheme, RandomRoundTrips) {
    kxt::Rng rng;
    for (int i = 0; i < 3; ++i) {
        std::string id = "user-" + std::to_string(rng.next());
        uint32_t hid = rng.range(0, 255);
        Bytes ds(64), msg = rng.bytes(rng.range(0, 300)), h(32), s(64);
        ASSERT_EQ(KxSM9GenUserSignKey(hid, ks.data(), id.c_str(), ds.data()), 0u);
        ASSERT_EQ(KxSM9Sign(ppubS.data(), ds.data(), msg.data(), len_of(msg), h.data(), s.data()), 0u);
        EXPECT_EQ(KxSM9Verify(hid, ppubS.data(), id.c_str(), msg.data(), len_of(msg), h.data(), s.data()),
                  0u);

        Bytes de(128), c, back;
        ASSERT_EQ(KxSM9GenUserEncKey(kHidEnc, ke.data(), id.c_str(), de.data()), 0u);
        Bytes plain = rng.bytes(16 * rng.range(0, 6) + (i == 0 ? 0 : rng.range(0, 15)));
        ASSERT_EQ(encrypt(plain, KX_SM9_CIPHER_STREAM, 0, nullptr, c, id.c_str()), 0u);
        back.assign(plain.size(), 0);
        ASSERT_EQ(decrypt(c, KX_SM9_CIPHER_STREAM, 0, nullptr, back, de, id.c_str()), 0u);
        EXPECT_EQ(back, plain);

        // SM4-ECB, SM4-CBC with an iv, SM4-CBC with a null iv (sixteen zeros)
        Bytes blocks = rng.bytes(16 * rng.range(0, 5)), iv = rng.bytes(16), zeros(16, 0);
        const struct {
            int32_t cbc;
            const uint8_t* encIv;
            const uint8_t* decIv;
        } modes[] = {{0, nullptr, nullptr}, {1, iv.data(), iv.data()}, {1, nullptr, zeros.data()}};
        for (const auto& mode : modes) {
            ASSERT_EQ(encrypt(blocks, KX_SM9_CIPHER_SM4, mode.cbc, mode.encIv, c, id.c_str()), 0u);
            back.assign(blocks.size(), 0);
            ASSERT_EQ(decrypt(c, KX_SM9_CIPHER_SM4, mode.cbc, mode.decIv, back, de, id.c_str()), 0u);
            EXPECT_EQ(back, blocks);
            // the MAC covers C2 with (CBC) or without (ECB) sixteen zero bytes in front
            if (!blocks.empty()) {
                EXPECT_EQ(decrypt(c, KX_SM9_CIPHER_SM4, 1 - mode.cbc, mode.decIv, back, de, id.c_str()),
                          KX_SM9_ERR_C3);
            }
        }

        int32_t kLen = static_cast<int32_t>(rng.range(1, 100));
        Bytes cap(64), k(kLen), k2(kLen);
        ASSERT_EQ(KxSM9KeyEncap(kHidEnc, ppubE.data(), id.c_str(), kLen, cap.data(), k.data()), 0u);
        ASSERT_EQ(KxSM9KeyDecap(id.c_str(), de.data(), cap.data(), kLen, k2.data()), 0u);
        EXPECT_EQ(k, k2);
    }
}

}  // namespace
}  // namespace kx::sm9
