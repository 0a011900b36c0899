// The length-query convention and its three exported routines.
#include <kxcommon.h>

#include <cstring>

#include "internal/output.h"
#include "testutil.h"

namespace {

// Pins how a result of variable length reaches a caller's buffer. The length is read as the
// capacity and overwritten with the size, a null buffer asks for the size alone, and a short
// buffer is refused. StringCase drives the string routine, whose sizes count the terminator, and
// the data and count routines follow. The later tests call kx::out::reserve and the copy helpers
// directly, with Rule flags that change when the length is required or stored. A length reused
// after a call that changed it must be set again, or the next call takes the old result for the
// capacity.
struct StringCase {
    const char* name;
    // Passed explicitly, so 0 means an empty source even though the text handed over is always
    // "hello".
    uint32_t srcLen;
    bool withBuffer;
    // Put into the length before the call; a query must ignore it.
    uint32_t capacity;
    uint32_t rc;
    // Expected in the length afterwards, also on failure, so that the caller can allocate and
    // retry.
    uint32_t stored;
};

TEST(Output, ReturnStringOutcomes) {
    const StringCase cases[] = {
        {"query ignores capacity", 5, false, 0, KX_OK, 6},
        {"query with large capacity", 5, false, 1000, KX_OK, 6},
        {"capacity equal to source is too small", 5, true, 5, KX_ERR_BUFFER_TOO_SMALL, 6},
        {"capacity for terminator fits", 5, true, 6, KX_OK, 6},
        {"larger capacity stores written length", 5, true, 64, KX_OK, 6},
        {"empty source gives terminator only", 0, true, 1, KX_OK, 1},
        {"empty source, capacity 0", 0, true, 0, KX_ERR_BUFFER_TOO_SMALL, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[64];
        // The fill makes a write on failure, or one past the terminator, visible.
        std::memset(buf, 'x', sizeof buf);
        uint32_t len = c.capacity;
        EXPECT_EQ(c.rc, KxGetReturnString("hello", c.srcLen, c.withBuffer ? buf : nullptr, &len));
        EXPECT_EQ(c.stored, len);
        if (c.withBuffer && c.rc == KX_OK) {
            EXPECT_EQ(0, std::memcmp(buf, "hello", c.srcLen));
            EXPECT_EQ('\0', buf[c.srcLen]);
            // For five characters the terminator is at index 5 and index 6 must be untouched, even
            // when the capacity is 64.
            EXPECT_EQ('x', buf[c.srcLen + 1]);
        } else if (c.withBuffer) {
            EXPECT_EQ('x', buf[0]) << "buffer written on failure";
        }
    }
}

TEST(Output, ReturnDataAndCount) {
    uint8_t src[12];
    // Values 1 to 12 contain no zero, so copied bytes differ from the zeroed output buffers.
    for (int i = 0; i < 12; ++i) src[i] = static_cast<uint8_t>(i + 1);

    uint32_t len = 0xDEADBEEF;  // whatever is held on entry
    EXPECT_EQ(KX_OK, KxGetReturnData(src, 7, nullptr, &len));
    EXPECT_EQ(7u, len);

    uint8_t out[16] = {};
    len = 6;
    // Seven bytes do not fit in six: the length turns into the needed 7 and no byte is written.
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxGetReturnData(src, 7, out, &len));
    EXPECT_EQ(7u, len);
    EXPECT_EQ(0, out[0]);
    len = 16;
    EXPECT_EQ(KX_OK, KxGetReturnData(src, 7, out, &len));
    EXPECT_EQ(7u, len);
    EXPECT_EQ(0, std::memcmp(out, src, 7));
    EXPECT_EQ(0, out[7]);

    // Count: element size 4, count 3, capacity 3 copies 12 bytes and stores 3.
    uint8_t cnt[16] = {};
    uint32_t n = 3;
    EXPECT_EQ(KX_OK, KxGetReturnCount(src, 3, cnt, &n, 4));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(0, std::memcmp(cnt, src, 12));
    EXPECT_EQ(0, cnt[12]);
    // The length counts elements, not bytes. Room for 2 elements is 8 bytes while 3 elements need
    // 12, and the stored value is 3.
    n = 2;
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, KxGetReturnCount(src, 3, cnt, &n, 4));
    EXPECT_EQ(3u, n);
}

TEST(Output, NullLengthAndOverlap) {
    uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Without a length there is neither a capacity to read nor a place for the size, so a valid
    // buffer does not help.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxGetReturnData(buf, 4, buf, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxGetReturnString("a", 1, nullptr, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxGetReturnCount(buf, 1, buf, nullptr, 1));
    // Source inside the destination: the result is still exact.
    uint32_t len = 6;
    // Bytes 2 to 7 move down to 0 to 5. The last two positions lie outside the copied range and
    // keep 7 and 8.
    EXPECT_EQ(KX_OK, KxGetReturnData(buf + 2, 6, buf, &len));
    const uint8_t expect[8] = {3, 4, 5, 6, 7, 8, 7, 8};
    EXPECT_EQ(0, std::memcmp(buf, expect, 8));
}

TEST(Output, ReserveRefusesUnrepresentableLengths) {
    uint32_t len = 0;
    // 2^33 does not fit in the 32-bit length; cut to 32 bits it would read as 0. Even a query is
    // refused, since it could not report the size.
    auto slot = kx::out::reserve(nullptr, &len, size_t(1) << 33);
    EXPECT_FALSE(slot);
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, slot.rc);
}

// Each named rule of the primitive, on a result of 5 bytes. `kUnchanged`
// marks a length left as the caller passed it.
TEST(Output, ReserveRules) {
    using kx::out::Rule;
    constexpr uint32_t kUnchanged = 0xFFFFFFFF;
    struct Case {
        const char* name;
        Rule rule;
        bool buffer;
        bool length;
        uint32_t capacity;
        uint32_t rc;
        uint32_t stored;  // kUnchanged: *lenInOut kept
        // Whether the slot converts to true, meaning there is a buffer to write to. A successful
        // query returns KX_OK without one, so the code alone does not permit writing.
        bool slot;
    };
    // The buffer becomes mandatory and the length may be missing.
    const Rule kHex = Rule::NoQuery | Rule::LengthOptional;
    const Rule kKeepAll = Rule::KeepLengthWhenShort | Rule::LengthOnSuccess;
    const Case cases[] = {
        {"standard query", Rule::Standard, false, true, 0, KX_OK, 5, false},
        {"standard short", Rule::Standard, true, true, 4, KX_ERR_BUFFER_TOO_SMALL, 5, false},
        {"standard fit", Rule::Standard, true, true, 8, KX_OK, 5, true},
        {"standard without length", Rule::Standard, true, false, 0, KX_ERR_INVALID_PARAMETER, 0, false},
        {"keep: short", Rule::KeepLengthWhenShort, true, true, 4, KX_ERR_BUFFER_TOO_SMALL, kUnchanged, false},
        {"keep: query", Rule::KeepLengthWhenShort, false, true, 0, KX_OK, 5, false},
        {"keep: fit", Rule::KeepLengthWhenShort, true, true, 8, KX_OK, 5, true},
        {"on success: query", Rule::LengthOnSuccess, false, true, 0, KX_OK, kUnchanged, false},
        {"on success: short", Rule::LengthOnSuccess, true, true, 4, KX_ERR_BUFFER_TOO_SMALL, 5, false},
        {"on success: fit", Rule::LengthOnSuccess, true, true, 8, KX_OK, kUnchanged, true},
        {"both keeps: short", kKeepAll, true, true, 4, KX_ERR_BUFFER_TOO_SMALL, kUnchanged, false},
        {"no query: null buffer, room", Rule::NoQuery, false, true, 8, KX_ERR_INVALID_PARAMETER, kUnchanged,
         false},
        {"no query: null buffer, short", Rule::NoQuery, false, true, 4, KX_ERR_BUFFER_TOO_SMALL, 5, false},
        {"no query: fit", Rule::NoQuery, true, true, 5, KX_OK, 5, true},
        {"optional length: none", Rule::LengthOptional, true, false, 0, KX_OK, 0, true},
        {"optional length: none, no buffer", Rule::LengthOptional, false, false, 0, KX_OK, 0, false},
        {"optional length: given, short", Rule::LengthOptional, true, true, 4, KX_ERR_BUFFER_TOO_SMALL, 5,
         false},
        {"hex: neither", kHex, false, false, 0, KX_ERR_INVALID_PARAMETER, 0, false},
        {"hex: no length", kHex, true, false, 0, KX_OK, 0, true},
    };
    // The result is fixed at 5 bytes, so capacity 4 is short, 5 fits exactly and 8 leaves room.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buf[8];
        uint32_t len = c.capacity;
        const kx::out::Slot slot =
            kx::out::reserve(c.buffer ? buf : nullptr, c.length ? &len : nullptr, 5, c.rule);
        EXPECT_EQ(c.rc, slot.rc);
        EXPECT_EQ(c.slot, static_cast<bool>(slot));
        if (c.slot) {
            // The slot points at the caller's own buffer, with no temporary in between.
            EXPECT_EQ(buf, slot.data);
        }
        if (c.length) {
            EXPECT_EQ(c.stored == kUnchanged ? c.capacity : c.stored, len);
        }
        if (c.rc == KX_OK && c.length) {
            // Upper bound, then exact: the caller's capacity is kept for a
            // nested call, and what was written replaces the bound.
            EXPECT_EQ(c.capacity, slot.capacity);
            // Under the standard rule this lowers the stored 5 to 3. Under LengthOnSuccess the
            // reservation left the length alone, and this call is what stores it. It also has to
            // work for a query, where there is no buffer.
            slot.written(3);
            EXPECT_EQ(3u, len);
        }
    }

    // A result beyond 4 GiB cannot be described; with a buffer under
    // KeepLengthWhenShort it is simply too large for it.
    uint8_t buf[1];
    uint32_t len = 1;
    EXPECT_EQ(KX_ERR_INVALID_LENGTH, kx::out::reserve(buf, &len, size_t(1) << 33).rc);
    // The refusal leaves the length at 1, which the next call relies on as its capacity.
    EXPECT_EQ(1u, len);
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL,
              kx::out::reserve(buf, &len, size_t(1) << 33, kx::out::Rule::KeepLengthWhenShort).rc);
    // With no length there is no capacity to compare against, yet the 32-bit limit still applies.
    EXPECT_EQ(KX_ERR_INVALID_LENGTH,
              kx::out::reserve(buf, nullptr, size_t(1) << 33, kx::out::Rule::LengthOptional).rc);
}

// The copy helpers under LengthOnSuccess: a query and a fit store the
// length, a short buffer keeps it (with KeepLengthWhenShort).
TEST(Output, CopyHelpersFollowTheirRule) {
    using kx::out::Rule;
    const Rule keep = Rule::KeepLengthWhenShort | Rule::LengthOnSuccess;
    char out[8] = {};
    uint32_t len = 3;
    // Four characters and the terminator need 5 bytes, so a capacity of 3 is short and stays
    // stored.
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, kx::out::text("abcd", 4, out, &len, keep));
    EXPECT_EQ(3u, len);
    // Here the helper stores the size for a query as well, whereas a bare reserve under
    // LengthOnSuccess leaves it to written().
    EXPECT_EQ(KX_OK, kx::out::text("abcd", 4, nullptr, &len, keep));
    EXPECT_EQ(5u, len);
    // The query left 5 behind; starting from 8 shows that a fit replaces the capacity by the
    // written size.
    len = 8;
    EXPECT_EQ(KX_OK, kx::out::text("abcd", 4, out, &len, keep));
    EXPECT_EQ(5u, len);
    EXPECT_STREQ("abcd", out);

    const uint16_t items[3] = {1, 2, 3};
    uint16_t got[3] = {};
    uint32_t n = 2;
    // Capacity 2 and count 3 are elements of 2 bytes each, so the kept value is 2 elements.
    EXPECT_EQ(KX_ERR_BUFFER_TOO_SMALL, kx::out::count(items, 3, got, &n, 2, keep));
    EXPECT_EQ(2u, n);
    n = 3;
    EXPECT_EQ(KX_OK, kx::out::count(items, 3, got, &n, 2, keep));
    EXPECT_EQ(3, got[2]);
}

}  // namespace
