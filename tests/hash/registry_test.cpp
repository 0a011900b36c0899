// The registry (sizes per identifier), DigestInfo prefixes, and the refusals
// of every operation.
#include <kxcommon.h>

#include <string>

#include "algorithms.h"
#include "internal/holder.h"
#include "testutil.h"

namespace {

using kxt::Bytes;

// Pins down the identifier table and the edges of the C hash interface through return codes and
// stored values. A row of expected sizes is checked twice, once by identifier and once through a
// context made for it. The prefix test compares against a vector file, and the refusal tests go
// through null arguments and identifiers that have no hash engine. A context from KxHashInit has
// to be released again, either by hand or by a holder.
struct Sizes {
    uint32_t id;
    // Code expected from the size queries, not from KxHashInit, which can succeed for an
    // identifier whose sizes are refused.
    uint32_t rc;
    // Bytes. The zeros in refused rows match the zeroed variables of the test, so they also check
    // that a refusal stores no size.
    uint32_t block, state, digest;
};

TEST(Registry, SizesPerIdentifier) {
    // MD5-SHA1 is the sum of both parts, 16 + 20 = 36. SHA-384 has the 64-byte state of SHA-512
    // and a shorter digest. Sponges report the whole 200-byte state, and their block of 64 is not
    // the sponge rate.
    const Sizes cases[] = {
        {KX_HASH_MD5, KX_OK, 64, 16, 16},
        {KX_HASH_SHA1, KX_OK, 64, 20, 20},
        {KX_HASH_SHA256, KX_OK, 64, 32, 32},
        {KX_HASH_SHA384, KX_OK, 128, 64, 48},
        {KX_HASH_SHA512, KX_OK, 128, 64, 64},
        {KX_HASH_SM3, KX_OK, 64, 32, 32},
        {KX_HASH_MD5_SHA1, KX_OK, 64, 36, 36},
        {KX_HASH_RIPEMD160, KX_OK, 64, 20, 20},
        {KX_HASH_SHA3_224, KX_OK, 64, 200, 28},
        {KX_HASH_SHA3_256, KX_OK, 64, 200, 32},
        {KX_HASH_SHA3_384, KX_OK, 64, 200, 48},
        {KX_HASH_SHA3_512, KX_OK, 64, 200, 64},
        {KX_HASH_KECCAK224, KX_ERR_INVALID_PARAMETER, 0, 0, 0},
        {KX_HASH_KECCAK256, KX_OK, 64, 200, 32},
        {KX_HASH_KECCAK384, KX_ERR_INVALID_PARAMETER, 0, 0, 0},
        {KX_HASH_KECCAK512, KX_ERR_INVALID_PARAMETER, 0, 0, 0},
        {KX_HASH_RAW, KX_OK, 64, 0, 0},
        {0x80000000u, KX_ERR_INVALID_PARAMETER, 0, 0, 0},
        {0x80000011u, KX_ERR_INVALID_PARAMETER, 0, 0, 0},
        {0x800000FEu, KX_ERR_INVALID_PARAMETER, 0, 0, 0},
        {0, KX_ERR_INVALID_PARAMETER, 0, 0, 0},
    };
    for (const Sizes& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        uint32_t b = 0, s = 0, d = 0;
        EXPECT_EQ(c.rc, KxHashGetParam(c.id, &b, &s, &d));
        EXPECT_EQ(c.block, b);
        EXPECT_EQ(c.state, s);
        EXPECT_EQ(c.digest, d);
        // The output pointers are optional: leaving them out doesn't change the code.
        EXPECT_EQ(c.rc, KxHashGetParam(c.id, nullptr, nullptr, nullptr));

        // Starts as a non-null dummy, so the null check below proves that a failed Init clears the
        // pointer.
        KX_HASH_CTX* ctx = reinterpret_cast<KX_HASH_CTX*>(1);
        const uint32_t initRc = KxHashInit(&ctx, nullptr, c.id);
        // Branches on the Init result rather than on c.rc, since Keccak-224/384/512 give a context
        // and still refuse the size query.
        if (initRc != KX_OK) {
            EXPECT_EQ(nullptr, ctx);  // unknown identifiers only
            continue;
        }
        // Cleared so that values left from the first query can't pass for the context's answer.
        b = s = d = 0;
        EXPECT_EQ(c.rc, KxHashGetInfo(ctx, &b, &s, &d));
        EXPECT_EQ(c.block, b);
        EXPECT_EQ(c.state, s);
        EXPECT_EQ(c.digest, d);
        uint32_t id = 0;
        EXPECT_EQ(KX_OK, KxHashGetAlgId(ctx, &id));
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(KX_OK, KxHashRelease(ctx));
    }
}

// Keccak-224/384/512 refuse the size query but hash.
TEST(Registry, KeccakWithoutSizeQueryStillHashes) {
    // The holder releases the context even when an ASSERT leaves the test early.
    kx::Holder<KX_HASH_CTX, KxHashRelease> held;
    ASSERT_EQ(KX_OK, KxHashInit(held.out(), nullptr, KX_HASH_KECCAK384));
    KX_HASH_CTX* ctx = held.get();
    uint32_t d = 0;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetInfo(ctx, nullptr, nullptr, &d));
    EXPECT_EQ(KX_OK, KxHashUpdate(ctx, "abc", 3));
    uint8_t out[48];
    EXPECT_EQ(KX_OK, KxHashFinal(ctx, out));
    uint8_t one[48];
    // The one-shot call returns the digest length, not a KX code.
    EXPECT_EQ(48, KxHashData(KX_HASH_KECCAK384, "abc", 3, one));
    EXPECT_EQ(kxt::hex(one, 48), kxt::hex(out, 48));
}

TEST(Registry, DigestInfoPrefixes) {
    const std::pair<std::string, uint32_t> ids[] = {{"MD5", KX_HASH_MD5},
                                                    {"SHA1", KX_HASH_SHA1},
                                                    {"SHA256", KX_HASH_SHA256},
                                                    {"SHA384", KX_HASH_SHA384},
                                                    {"SHA512", KX_HASH_SHA512}};
    kxt::VectorFile file("hash/vectors/digestinfo.txt");
    size_t seen = 0;
    for (const auto& r : file) {
        const std::string name = r.text("alg");
        const Bytes prefix = r.bytes("prefix");
        for (const auto& [n, id] : ids) {
            // Records for other algorithms are passed over, which is why seen is counted.
            if (n != name) continue;
            ++seen;
            // One byte more than the longest prefix, so the guard byte after it exists even at
            // full length.
            uint8_t out[KX_HASH_MAX_OID + 1];
            std::fill(std::begin(out), std::end(out), 0xEE);
            EXPECT_EQ(prefix.size(), KxHashGetOid(id, out));
            EXPECT_EQ(kxt::hex(prefix), kxt::hex(out, prefix.size()));
            EXPECT_EQ(0xEE, out[prefix.size()]);
            // A null buffer asks for the length alone.
            EXPECT_EQ(prefix.size(), KxHashGetOid(id, nullptr));
            // A DigestInfo prefix ends with the length byte of the OCTET STRING that holds the
            // digest, so for SHA256 its last byte is 32.
            EXPECT_EQ(kxt::hash::alg(id).digest, prefix.back());
        }
    }
    // Without this count an empty or misnamed vector file would pass unnoticed.
    EXPECT_EQ(5u, seen);
    uint8_t out[KX_HASH_MAX_OID] = {};
    for (uint32_t id : {KX_HASH_SM3, KX_HASH_RIPEMD160, KX_HASH_SHA3_256, KX_HASH_KECCAK256, KX_HASH_MD5_SHA1,
                        KX_HASH_RAW, 0u}) {
        EXPECT_EQ(0, KxHashGetOid(id, out));
    }
    // The zero return also means nothing was written: the buffer still holds only zeros.
    EXPECT_EQ(0, KxMemCmpValue(out, 0, sizeof out));
}

TEST(Refusals, NullArgumentsAndIdentifiersWithoutEngine) {
    uint8_t buf[200] = {};
    uint32_t len = 0;
    KX_HASH_CTX* ctx = nullptr;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashInit(nullptr, nullptr, KX_HASH_SHA256));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashInit(&ctx, nullptr, 0x12345678));
    // An initial state is refused for MD5-SHA1, while Init without one succeeds further down.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashInit(&ctx, buf, KX_HASH_MD5_SHA1));
    EXPECT_EQ(nullptr, ctx);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashRelease(nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashUpdate(nullptr, buf, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashFinal(nullptr, buf));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetMidValue(nullptr, buf, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashSetMidValue(nullptr, buf, 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetInfo(nullptr, &len, &len, &len));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetAlgId(nullptr, &len));

    ASSERT_EQ(KX_OK, KxHashInit(&ctx, nullptr, KX_HASH_SHA256));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashUpdate(ctx, nullptr, 0));  // even with len 0
    EXPECT_EQ(KX_OK, KxHashUpdate(ctx, buf, 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashFinal(ctx, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetMidValue(ctx, nullptr, &len));
    // The length pointer is optional for a real hash, unlike for KX_HASH_RAW. The 200-byte buffer
    // easily holds the 32-byte state.
    EXPECT_EQ(KX_OK, KxHashGetMidValue(ctx, buf, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashSetMidValue(ctx, nullptr, 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetAlgId(ctx, nullptr));
    // Has to come before the next Init, which overwrites ctx and would leak this context.
    KxHashRelease(ctx);

    // MD5-SHA1 is a registry entry only.
    ASSERT_EQ(KX_OK, KxHashInit(&ctx, nullptr, KX_HASH_MD5_SHA1));
    EXPECT_EQ(KX_OK, KxHashUpdate(ctx, buf, 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashUpdate(ctx, buf, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashFinal(ctx, buf));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashGetMidValue(ctx, buf, &len));
    // Refused even with 36, the state size that the registry reports.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxHashSetMidValue(ctx, buf, 36));
    KxHashRelease(ctx);
}

// Zero is the refusal value here. A length of 0 is refused too, so an empty message needs the
// streaming calls. The last line shows that the same buffer works for a valid call.
TEST(Refusals, OneShotReturnsZero) {
    uint8_t out[64];
    EXPECT_EQ(0, KxHashData(KX_HASH_SHA256, "abc", 0, out));
    EXPECT_EQ(0, KxHashData(KX_HASH_SHA256, nullptr, 3, out));
    EXPECT_EQ(0, KxHashData(KX_HASH_SHA256, "abc", 3, nullptr));
    EXPECT_EQ(0, KxHashData(KX_HASH_MD5_SHA1, "abc", 3, out));
    EXPECT_EQ(0, KxHashData(KX_HASH_RAW, "abc", 3, out));
    EXPECT_EQ(0, KxHashData(0x80000042u, "abc", 3, out));
    EXPECT_EQ(32, KxHashData(KX_HASH_SHA256, "abc", 3, out));
}

}  // namespace
