// Hash and HMAC handles recognise themselves: a released handle, one of
// another kind or a second release is refused instead of running on freed
// or foreign memory.
#include <kxcommon.h>

#include "internal/holder.h"
#include "testutil.h"

namespace {

// Every hash entry point that takes a context, on a handle it must refuse.
void expect_hash_refuses(KX_HASH_CTX* bad) {
    uint8_t buf[256] = {};
    uint32_t len = sizeof buf, id = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashUpdate(bad, buf, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashFinal(bad, buf));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetMidValue(bad, buf, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashSetMidValue(bad, buf, 64));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetInfo(bad, &len, &len, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetAlgId(bad, &id));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashRelease(bad));
}

void expect_hmac_refuses(KX_HMAC_CTX* bad) {
    uint8_t buf[64] = {};
    uint32_t len = sizeof buf;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacUpdate(bad, buf, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacFinal(bad, buf, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacFinal(bad, nullptr, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacOperation(bad, buf, 1, buf, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHmacRelease(bad));
}

TEST(Handles, ReleasedHashAndHmacContextsAreRefused) {
    KX_HASH_CTX* hash = nullptr;
    ASSERT_EQ(KX_OK, KxHashInit(&hash, nullptr, KX_HASH_SHA256));
    ASSERT_EQ(KX_OK, KxHashRelease(hash));
    expect_hash_refuses(hash);  // use after release and a second release

    KX_HMAC_CTX* hmac = nullptr;
    ASSERT_EQ(KX_OK, KxHmacInit(KX_HASH_SHA256, nullptr, "k", 1, &hmac));
    ASSERT_EQ(KX_OK, KxHmacRelease(hmac));
    expect_hmac_refuses(hmac);
}

TEST(Handles, ForeignContextsAreRefusedAndLeftIntact) {
    kx::Holder<KX_HASH_CTX, KxHashRelease> hash;
    kx::Holder<KX_HMAC_CTX, KxHmacRelease> hmac;
    ASSERT_EQ(KX_OK, KxHashInit(hash.out(), nullptr, KX_HASH_SHA256));
    ASSERT_EQ(KX_OK, KxHmacInit(KX_HASH_SHA256, nullptr, "k", 1, hmac.out()));

    expect_hash_refuses(reinterpret_cast<KX_HASH_CTX*>(hmac.get()));
    expect_hmac_refuses(reinterpret_cast<KX_HMAC_CTX*>(hash.get()));

    // Neither was touched: both still compute (and are released once, by
    // their holders).
    uint8_t digest[32], mac[32], want[32];
    uint32_t len = sizeof mac;
    EXPECT_EQ(KX_OK, KxHashUpdate(hash.get(), "abc", 3));
    EXPECT_EQ(KX_OK, KxHashFinal(hash.get(), digest));
    EXPECT_EQ(32, KxHashData(KX_HASH_SHA256, "abc", 3, want));
    EXPECT_EQ(kxt::hex(want, 32), kxt::hex(digest, 32));
    EXPECT_EQ(KX_OK, KxHmacOperation(hmac.get(), "abc", 3, mac, &len));
    uint32_t wantLen = sizeof want;
    EXPECT_EQ(KX_OK, KxHmac(KX_HASH_SHA256, "k", 1, "abc", 3, want, &wantLen));
    EXPECT_EQ(kxt::hex(want, 32), kxt::hex(mac, len));
}

}  // namespace
