// SM9 signing (secret ds and r) and decryption (secret de): the pairing,
// the scalar multiplications and the derived keys follow no secret; the
// decryption's C3 verdict is the one decision.
#include <gtest/gtest.h>
#include <kxcommon/sm9.h>

#include <cstdint>
#include <vector>

#include "asym/sm9/scheme.h"
#include "ct.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds one signing and one encryption key set, derived from fixed master secrets so that each run
// sees the same keys. The numbers 1 and 3 and the names "Alice" and "Bob" given here must be
// repeated by the later verify and encrypt calls, or the keys no longer match.
struct Keys {
    Bytes ks = Bytes(32, 0x35), ke = Bytes(32, 0x53), ppubS = Bytes(128), ppubE = Bytes(64), ds = Bytes(64),
          de = Bytes(128);
    Keys() {
        EXPECT_EQ(0u, KxSM9GenMasterSignKey(ks.data(), ppubS.data()));
        EXPECT_EQ(0u, KxSM9GenUserSignKey(1, ks.data(), "Alice", ds.data()));
        EXPECT_EQ(0u, KxSM9GenMasterEncKey(ke.data(), ppubE.data()));
        EXPECT_EQ(0u, KxSM9GenUserEncKey(3, ke.data(), "Bob", de.data()));
    }
};

TEST(ConstantTime, Sm9Sign) {
    Keys k;
    const Bytes msg = {'c', 'o', 'n', 's', 't'};
    // The 32-byte r is passed in by the caller instead of being drawn inside, which is what lets
    // the test mark it secret along with ds.
    Bytes r(32, 0x19), h(32), S(64), ds = k.ds;
    kxt::ct::secret(ds.data(), ds.size());
    kxt::ct::secret(r.data(), r.size());
    uint32_t rc = kx::sm9::sign_core(k.ppubS.data(), ds.data(), msg.data(), 5, r.data(), h.data(), S.data());
    kxt::ct::reveal(&rc, sizeof rc);
    kxt::ct::reveal(h.data(), h.size());
    kxt::ct::reveal(S.data(), S.size());
    ASSERT_EQ(0u, rc);
    EXPECT_EQ(0u, KxSM9Verify(1, k.ppubS.data(), "Alice", msg.data(), 5, h.data(), S.data()));
}

TEST(ConstantTime, Sm9Decrypt) {
    Keys k;
    Bytes msg(32, 0x4D), cipher(32 + 96);
    int32_t cLen = 0;
    ASSERT_EQ(0u, KxSM9Enc(3, k.ppubE.data(), "Bob", msg.data(), 32, KX_SM9_CIPHER_STREAM, 0, nullptr, 0, 32,
                           cipher.data(), &cLen));
    for (bool tampered : {false, true}) {
        // Each pass works on new copies, so neither the flipped bit nor the secret mark on de
        // carries over to the next one.
        Bytes c = cipher, de = k.de, back(32, 0xEE);
        if (tampered) c[100] ^= 1;
        int32_t mLen = 0;
        kxt::ct::secret(de.data(), de.size());
        uint32_t rc = KxSM9Dec(de.data(), "Bob", c.data(), cLen, KX_SM9_CIPHER_STREAM, 0, nullptr, 0, 32,
                               back.data(), &mLen);
        kxt::ct::reveal(&rc, sizeof rc);
        kxt::ct::reveal(back.data(), back.size());
        EXPECT_EQ(tampered ? KX_SM9_ERR_C3 : KX_SM9_OK, rc);
        // After a failed C3 check only the return code is compared; the content of back is left
        // open.
        if (!tampered) {
            EXPECT_EQ(msg, back);
        }
    }
}

}  // namespace
