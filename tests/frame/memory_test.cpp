// Memory routines of the frame.
#include <kxcommon.h>

#include <cstring>

#include "testutil.h"

namespace {

// Runs the memory routines through success and refusal and checks both the return value and the
// bytes left behind. Some routines answer with KX_ codes, while the copy, move and wide ones
// answer 1 for success and 0 for refusal. KxMemCmpValue returns 0 on a match, so it also serves as
// the check for filled ranges. The tests share no buffers, but inside a test the order matters,
// because later expectations rest on contents that earlier calls left.
TEST(Memory, CpyAndCopyOutcomes) {
    struct Case {
        const char* name;
        bool nullDest, nullSrc;
        size_t destSize, srcLen;
        uint32_t rc;
        // True when a refusal must wipe the first destSize bytes of the destination.
        bool zeroFilled;
    };
    const Case cases[] = {
        {"plain copy", false, false, 8, 5, KX_OK, false},
        {"short destination", false, false, 4, 5, KX_ERR_INVALID_LENGTH, true},
        {"null source", false, true, 8, 5, KX_ERR_INVALID_DATA, true},
        {"null destination", true, false, 8, 5, KX_ERR_INVALID_PARAMETER, false},
        {"zero length with null destination", true, true, 0, 0, KX_OK, false},
    };
    const uint8_t src[5] = {1, 2, 3, 4, 5};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t dest[8];
        std::memset(dest, 0xAA, sizeof dest);
        void* d = c.nullDest ? nullptr : dest;
        const void* s = c.nullSrc ? nullptr : src;
        EXPECT_EQ(c.rc, KxMemCpy(d, c.destSize, s, c.srcLen));
        // Runs on the same destination right after KxMemCpy, so the contents checked below are
        // those after both calls. KX_OK must pair with 1 and an error code with 0.
        EXPECT_EQ(c.rc == KX_OK ? 1u : 0u, KxMemCopy(d, c.destSize, s, c.srcLen));
        if (c.zeroFilled) {
            EXPECT_EQ(0u, KxMemCmpValue(dest, 0, static_cast<uint32_t>(c.destSize)));
            if (c.destSize < sizeof dest) {
                // With a capacity of 4 the wipe covers dest[0] to dest[3], and dest[4] must still
                // hold the 0xAA fill.
                EXPECT_EQ(0xAA, dest[c.destSize]);
            }
        }
        if (c.rc == KX_OK && !c.nullDest) {
            EXPECT_EQ(0, std::memcmp(dest, src, c.srcLen));
        }
    }
}

TEST(Memory, MoveOutcomesAndOverlap) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(1u, KxMemMove(nullptr, 0, nullptr, 0));
    EXPECT_EQ(0u, KxMemMove(buf, 2, buf + 4, 3));
    EXPECT_EQ(0u, KxMemMove(nullptr, 8, buf, 3));
    EXPECT_EQ(0u, KxMemMove(buf, 8, nullptr, 3));
    EXPECT_EQ(1, buf[0]);  // untouched on refusal
    // Source and destination share buf[2] to buf[5]. A plain ascending byte copy would repeat 1, 2
    // through the whole buffer, so the 3 to 6 in the expected bytes prove the overlap is handled.
    EXPECT_EQ(1u, KxMemMove(buf + 2, 6, buf, 6));
    const uint8_t expect[8] = {1, 2, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, std::memcmp(buf, expect, 8));
    // Overlapping KxMemCpy is exact too.
    uint8_t b2[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(KX_OK, KxMemCpy(b2, 6, b2 + 1, 5));
    const uint8_t e2[6] = {2, 3, 4, 5, 6, 6};
    EXPECT_EQ(0, std::memcmp(b2, e2, 6));
}

TEST(Memory, WideCountsAreSixteenBitUnits) {
    const KX_WCHAR src[3] = {u'a', u'b', u'c'};
    KX_WCHAR dest[3] = {};
    EXPECT_EQ(1u, KxWMemCopy(dest, 3, src, 3));
    EXPECT_EQ(0, std::memcmp(dest, src, sizeof src));
    // Three units do not fit in two, and unlike the move below, this refusal clears the
    // destination.
    EXPECT_EQ(0u, KxWMemCopy(dest, 2, src, 3));
    EXPECT_EQ(0, dest[0]);  // zero-filled on refusal
    EXPECT_EQ(1u, KxWMemMove(dest, 3, src, 3));
    EXPECT_EQ(0u, KxWMemMove(dest, 2, src, 3));
    // The successful move refilled dest, and a refused move leaves it alone, so the first unit is
    // still there.
    EXPECT_EQ(u'a', dest[0]);
    // Capacity and count are equal, so comparing them would not refuse the call. The count doubled
    // to bytes overflows size_t, and that has to be caught.
    EXPECT_EQ(0u, KxWMemCopy(dest, SIZE_MAX, src, SIZE_MAX));
}

TEST(Memory, AllocFreeRealloc) {
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxMemAlloc(nullptr, nullptr, 4));
    void* p = nullptr;
    ASSERT_EQ(KX_OK, KxMemAlloc(&p, "abcd", 4));
    EXPECT_EQ(0, std::memcmp(p, "abcd", 4));
    KxMemFree(&p);
    EXPECT_EQ(nullptr, p);
    KxMemFree(&p);       // null block ignored
    KxMemFree(nullptr);  // null argument ignored

    ASSERT_EQ(KX_OK, KxMemAlloc(&p, nullptr, 32));
    EXPECT_EQ(0u, KxMemCmpValue(p, 0, 32));
    std::memset(p, 0x5A, 32);
    uint32_t size = 32;
    void* before = p;
    EXPECT_EQ(KX_OK, KxMemRealloc(&p, &size, 16));  // big enough: unchanged
    EXPECT_EQ(before, p);
    EXPECT_EQ(32u, size);
    EXPECT_EQ(0u, KxMemCmpValue(p, 0x5A, 32));
    // Growing does not carry the old contents over: the 0x5A bytes are gone and all 64 bytes read
    // zero.
    EXPECT_EQ(KX_OK, KxMemRealloc(&p, &size, 64));  // fresh zero-filled block
    EXPECT_EQ(64u, size);
    EXPECT_EQ(0u, KxMemCmpValue(p, 0, 64));
    KxMemFree(&p);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxMemRealloc(nullptr, &size, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxMemRealloc(&p, nullptr, 1));
}

TEST(Memory, FillCompareAndByteOps) {
    uint8_t b[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(0u, KxMemCmpValue(b, 9, 0));
    // b[0] matches 1 but b[1] does not, and a single mismatch gives 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, KxMemCmpValue(b, 1, 5));
    KxMemSet(b, 0x1FF, 5);  // low 8 bits
    EXPECT_EQ(0u, KxMemCmpValue(b, 0xFF, 5));
    KxMemSafeClear(b, 5);
    EXPECT_EQ(0u, KxMemCmpValue(b, 0, 5));
    // Null pointers with a nonzero length must simply return.
    KxMemSet(nullptr, 1, 5);
    KxMemSafeClear(nullptr, 5);

    uint8_t r[5] = {1, 2, 3, 4, 5};
    KxMemRev(r, 5);
    const uint8_t rev[5] = {5, 4, 3, 2, 1};
    EXPECT_EQ(0, std::memcmp(r, rev, 5));

    uint8_t a[3] = {0x0F, 0xF0, 0xFF};
    uint8_t d[3] = {0xFF, 0xFF, 0x00};
    KxMemXor(a, d, 3);  // the second argument changes
    const uint8_t x[3] = {0xF0, 0x0F, 0xFF};
    EXPECT_EQ(0, std::memcmp(d, x, 3));
    EXPECT_EQ(0x0F, a[0]);
    // Negation here is the bitwise complement: 0xF0 becomes 0x0F, where an arithmetic negation
    // would give 0x10.
    KxMemNeg(d, 3);
    const uint8_t n[3] = {0x0F, 0xF0, 0x00};
    EXPECT_EQ(0, std::memcmp(d, n, 3));
}

TEST(Frame, LogIsSilentAndSleepReturnsOk) {
    KxLogEx("%s %d", "ignored", 1);
    KxLogExW(u"ignored");
    KxLogByteArrayEx("title", "ab", 2);
    EXPECT_EQ(KX_OK, KxOsSleep(1));
}

}  // namespace
