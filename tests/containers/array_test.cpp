// The growable byte array: growth rule, trailing zeros, removal, clearing.
#include <kxcommon.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testutil.h"

namespace {

// Owns an array for the length of a test.
struct Array {
    // Stays null if KxArrayInit fails. The tests read its fields directly (capacity, growStep,
    // length) as well as through the accessors.
    KX_ARRAY* a = nullptr;
    Array() { EXPECT_EQ(KX_OK, KxArrayInit(&a)); }
    ~Array() { KxArrayReleaseEx(&a); }
    uint32_t append(std::string_view s) {
        return KxArrayAppend(a, s.data(), static_cast<uint32_t>(s.size()));
    }
    // Built from pointer and size, so a zero byte inside the data would not cut the text short.
    std::string text() const {
        return std::string(reinterpret_cast<const char*>(KxArrayGetData(a)), KxArrayGetSize(a));
    }
};

// length <= capacity and the two bytes after the data are zero.
void expect_invariants(const KX_ARRAY* a) {
    // A fatal check, so a broken length ends this function before it is used as an index below.
    ASSERT_LE(a->length, a->capacity);
    // An array that has had no append yet has no block, so there is nothing to inspect. When
    // length equals capacity these reads land just past the capacity, so the block has to hold two
    // bytes more than capacity says.
    if (a->data != nullptr) {
        EXPECT_EQ(0, a->data[a->length]);
        EXPECT_EQ(0, a->data[a->length + 1]);
    }
}

TEST(Array, FirstAppendCapacities) {
    struct Case {
        uint32_t n, capacity, step;
    };
    // The step is ten times the first append, capped at 4096, and the capacity is the larger of
    // step and n. So 409 gives 4090, 410 would give 4100 and is cut to 4096, and 5000 exceeds the
    // step and gets exactly 5000.
    const Case cases[] = {
        {0, 0, 0},         {1, 10, 10},       {100, 1000, 1000},  {409, 4090, 4090},
        {410, 4096, 4096}, {500, 4096, 4096}, {4096, 4096, 4096}, {5000, 5000, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Array arr;
        kxt::Bytes data(c.n, 0x5A);
        ASSERT_EQ(KX_OK, KxArrayAppend(arr.a, data.data(), c.n));
        EXPECT_EQ(c.capacity, arr.a->capacity);
        EXPECT_EQ(c.step, arr.a->growStep);
        EXPECT_EQ(c.n, KxArrayGetSize(arr.a));
        // The count is the number of appends, not bytes, so the case with n = 0 gives 1 as well.
        EXPECT_EQ(1u, KxArrayGetCount(arr.a));
        // An empty vector may return null from data(), which memcmp must not be given even for
        // zero bytes.
        if (c.n > 0) {
            EXPECT_EQ(0, std::memcmp(KxArrayGetData(arr.a), data.data(), c.n));
        }
        expect_invariants(arr.a);
    }
}

TEST(Array, StepIsKeptWhileAppendsAreSmall) {
    Array arr;
    kxt::Bytes hundred(100, 1);
    ASSERT_EQ(KX_OK, KxArrayAppend(arr.a, hundred.data(), 100));
    // Growth happens only when fewer than n + 2 bytes are free: 898 one-byte
    // appends fit into capacity 1000, the 899th grows by the kept step 1000.
    for (int i = 0; i < 898; ++i) ASSERT_EQ(KX_OK, KxArrayAppend(arr.a, "x", 1));
    // At 998 bytes two are free, which is one short of the three that a one-byte append asks for.
    const uint8_t* before = KxArrayGetData(arr.a);
    EXPECT_EQ(1000u, arr.a->capacity);
    ASSERT_EQ(KX_OK, KxArrayAppend(arr.a, "y", 1));
    EXPECT_EQ(2000u, arr.a->capacity);
    EXPECT_EQ(1000u, arr.a->growStep);
    // Growth moves the data to another block, so a pointer from KxArrayGetData must not be kept
    // across an append.
    EXPECT_NE(before, KxArrayGetData(arr.a));
    EXPECT_EQ(999u, KxArrayGetSize(arr.a));
    // One append of 100 bytes, 898 of "x" and one of "y" make 900 appends and 999 bytes, which
    // puts the 'y' at index 998.
    EXPECT_EQ(900u, KxArrayGetCount(arr.a));
    EXPECT_EQ('y', KxArrayGetData(arr.a)[998]);
    EXPECT_EQ(0, std::memcmp(KxArrayGetData(arr.a), hundred.data(), 100));
    expect_invariants(arr.a);
}

TEST(Array, PiecesReadAsText) {
    Array arr;
    ASSERT_EQ(KX_OK, arr.append("ab"));
    ASSERT_EQ(KX_OK, arr.append("cd"));
    EXPECT_EQ(4u, KxArrayGetSize(arr.a));
    EXPECT_EQ(2u, KxArrayGetCount(arr.a));
    // Reading the data as a C string works only because zeros follow the last piece; the pieces
    // join without a separator.
    EXPECT_STREQ("abcd", reinterpret_cast<const char*>(KxArrayGetData(arr.a)));

    // UTF-16 text is terminated too.
    Array wide;
    const KX_WCHAR w[] = {u'h', u'i'};
    ASSERT_EQ(KX_OK, KxArrayAppend(wide.a, w, sizeof w));
    KX_WCHAR terminator;
    // Copied out rather than read through a cast, since the data is a byte block. A single zero
    // byte would end narrow text but not a 16-bit character, which is why two are kept.
    std::memcpy(&terminator, KxArrayGetData(wide.a) + sizeof w, sizeof terminator);
    EXPECT_EQ(0, terminator);
}

TEST(Array, EmptyAppendCounts) {
    Array arr;
    EXPECT_EQ(nullptr, KxArrayGetData(arr.a));
    // Null data is accepted when the length is zero. The call still allocates a block, so the data
    // pointer is non-null afterwards although the size is 0.
    EXPECT_EQ(KX_OK, KxArrayAppend(arr.a, nullptr, 0));
    EXPECT_EQ(1u, KxArrayGetCount(arr.a));
    EXPECT_EQ(0u, KxArrayGetSize(arr.a));
    ASSERT_NE(nullptr, KxArrayGetData(arr.a));
    expect_invariants(arr.a);
    // Null data with a nonzero length is refused, and the refused call does not raise the count.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxArrayAppend(arr.a, nullptr, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxArrayAppend(nullptr, "a", 1));
    EXPECT_EQ(1u, KxArrayGetCount(arr.a));
}

TEST(Array, RemoveData) {
    struct Case {
        uint32_t offset, length;
        uint32_t rc;
        const char* left;
    };
    // The offset must lie inside the data even when nothing is removed, so 4+0 fails on four bytes
    // while 0+0 passes. The last two rows wrap in 32 bits: 1 + 0xFFFFFFFF is 0 and 0xFFFFFFFF + 2
    // is 1, so a plain check of the sum against the size would let them through.
    const Case cases[] = {
        {1, 2, KX_OK, "ad"},  // the vacated bytes close up: two bytes go
        {1, 1, KX_OK, "acd"},
        {0, 4, KX_OK, ""},
        {3, 1, KX_OK, "abc"},
        {0, 0, KX_OK, "abcd"},
        {4, 0, KX_ERR_INVALID_PARAMETER, "abcd"},
        {1, 4, KX_ERR_INVALID_PARAMETER, "abcd"},
        {2, 3, KX_ERR_INVALID_PARAMETER, "abcd"},
        {1, 0xFFFFFFFF, KX_ERR_INVALID_PARAMETER, "abcd"},
        {0xFFFFFFFF, 2, KX_ERR_INVALID_PARAMETER, "abcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        Array arr;
        arr.append("ab");
        arr.append("cd");
        EXPECT_EQ(c.rc, KxArrayRemoveData(arr.a, c.offset, c.length));
        EXPECT_EQ(c.left, arr.text());
        // Each successful removal takes one off the count, whatever its length: 0+0 also goes from
        // 2 to 1. A refused one leaves it at 2.
        EXPECT_EQ(c.rc == KX_OK ? 1u : 2u, KxArrayGetCount(arr.a));
        expect_invariants(arr.a);
        // The vacated tail is zero as well.
        for (uint32_t i = arr.a->length; i < 4; ++i) EXPECT_EQ(0, arr.a->data[i]);
    }
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxArrayRemoveData(nullptr, 0, 0));
}

TEST(Array, CountNeverGoesBelowZero) {
    Array arr;
    arr.append("abcd");
    // One append gives a count of 1. The first removal brings it to 0 and the second has to stay
    // there instead of wrapping to 0xFFFFFFFF.
    EXPECT_EQ(KX_OK, KxArrayRemoveData(arr.a, 0, 1));
    EXPECT_EQ(KX_OK, KxArrayRemoveData(arr.a, 0, 1));
    EXPECT_EQ(0u, KxArrayGetCount(arr.a));
    EXPECT_EQ("cd", arr.text());
    Array empty;
    // With no data, even offset 0 is outside the array.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxArrayRemoveData(empty.a, 0, 0));
}

TEST(Array, ClearKeepsTheBlock) {
    Array arr;
    arr.append("secret");
    // Kept so that the same memory can be inspected after the clear and compared with the block
    // used by the next append.
    uint8_t* block = KxArrayGetData(arr.a);
    const uint32_t capacity = arr.a->capacity;
    ASSERT_EQ(KX_OK, KxArrayClear(arr.a));
    EXPECT_EQ(0u, KxArrayGetCount(arr.a));
    EXPECT_EQ(0u, KxArrayGetSize(arr.a));
    EXPECT_EQ(capacity, arr.a->capacity);
    // Eight bytes are the six of "secret" and its two trailing zeros.
    EXPECT_EQ(0, KxMemCmpValue(block, 0, 8)) << "held data is zero-filled";
    ASSERT_EQ(KX_OK, arr.append("new"));
    EXPECT_EQ(block, KxArrayGetData(arr.a)) << "capacity reused without reallocation";
    EXPECT_EQ("new", arr.text());
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxArrayClear(nullptr));

    Array never;
    // Clearing an array without a block succeeds and does not allocate one.
    EXPECT_EQ(KX_OK, KxArrayClear(never.a));
    EXPECT_EQ(nullptr, KxArrayGetData(never.a));
}

TEST(Array, AppendFromItsOwnData) {
    Array arr;
    arr.append("0123456789");    // capacity 100 after this one
    // The source pointer lies inside the block that growth replaces, so the bytes must be copied
    // before the old block goes away. The append at 80 bytes is the first to need this, as 160 no
    // longer fit into 100.
    for (int i = 0; i < 6; ++i)  // 10, 20, ... 640 bytes: grows several times
        ASSERT_EQ(KX_OK, KxArrayAppend(arr.a, KxArrayGetData(arr.a), KxArrayGetSize(arr.a)));
    ASSERT_EQ(640u, KxArrayGetSize(arr.a));
    // Each doubling starts at a multiple of ten, so the digits must repeat without a break over
    // all 640 bytes.
    for (uint32_t i = 0; i < 640; ++i) ASSERT_EQ('0' + i % 10, KxArrayGetData(arr.a)[i]);
    expect_invariants(arr.a);
}

TEST(Array, GrowthBeyondFourGigabytesIsRefused) {
    // A record that is nearly full at the u32 limit: the growth is refused
    // before anything is allocated, and the record is left as it was.
    KX_ARRAY a{};
    // The record is built by hand around a stack block, so it must not be handed to a release
    // function.
    uint8_t block[2] = {0, 0};
    a.data = block;
    a.capacity = a.length = 0xFFFFFFF0u;
    a.count = 7;
    // 0xFFFFFFF0 + 32 is 0x100000010, which would wrap to 0x10 in 32 bits and look like a size
    // that fits easily.
    EXPECT_EQ(KX_ERR_NO_MEMORY, KxArrayAppend(&a, "0123456789abcdef0123456789abcdef", 32));
    EXPECT_EQ(block, a.data);
    EXPECT_EQ(0xFFFFFFF0u, a.capacity);
    EXPECT_EQ(0xFFFFFFF0u, a.length);
    EXPECT_EQ(0u, a.growStep);
    EXPECT_EQ(7u, a.count);
}

TEST(Array, InitAndRelease) {
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxArrayInit(nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxArrayAssureInit(nullptr));
    KX_ARRAY* a = nullptr;
    ASSERT_EQ(KX_OK, KxArrayAssureInit(&a));
    ASSERT_NE(nullptr, a);
    // A second KxArrayAssureInit must keep the existing array; a new one would leak the first.
    KX_ARRAY* same = a;
    EXPECT_EQ(KX_OK, KxArrayAssureInit(&a));
    EXPECT_EQ(same, a);
    KxArrayAppend(a, "x", 1);
    EXPECT_EQ(0u, KxArrayReleaseEx(&a));
    EXPECT_EQ(nullptr, a);
    // The first release set the pointer to null, which makes releasing it again harmless.
    EXPECT_EQ(0u, KxArrayReleaseEx(&a));
    EXPECT_EQ(0u, KxArrayReleaseEx(nullptr));
    EXPECT_EQ(0u, KxArrayRelease(nullptr));
    EXPECT_EQ(nullptr, KxArrayGetData(nullptr));
    EXPECT_EQ(0u, KxArrayGetSize(nullptr));
    EXPECT_EQ(0u, KxArrayGetCount(nullptr));
}

}  // namespace
