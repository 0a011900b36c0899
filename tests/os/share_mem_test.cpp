// Shared-memory blocks within one process: sizes, range checks, locking.
#include <kxcommon.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "os_test.h"

namespace {

// TearDown checks the blocks named through name(), so a test that forgets to close one fails
// there.
class ShareMem : public kxt::NamedObjectTest {};

TEST_F(ShareMem, SizeZeroOnAMissingBlockIsNotFound) {
    // The value 1 is a marker that is never dereferenced: it tells an output left alone from one
    // set to null.
    KX_SHARE_MEM* b = reinterpret_cast<KX_SHARE_MEM*>(1);
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxShareMemOpen(name("missing").c_str(), 0, &b));
    EXPECT_EQ(reinterpret_cast<KX_SHARE_MEM*>(1), b);  // nothing stored
}

TEST_F(ShareMem, ExistingBlockKeepsItsSize) {
    KX_SHARE_MEM* a = nullptr;
    KX_SHARE_MEM* b = nullptr;
    ASSERT_EQ(KX_OK, KxShareMemOpen(name("b").c_str(), 40, &a));
    // The request for 100 bytes succeeds but does not resize: both handles see the 40 bytes fixed
    // by the first open.
    ASSERT_EQ(KX_OK, KxShareMemOpen(name("b").c_str(), 100, &b));
    uint32_t size = 0;
    EXPECT_EQ(KX_OK, KxShareMemGetSize(b, &size));
    EXPECT_EQ(40u, size);
    // One memory: what one handle writes the other reads; new blocks are zero.
    uint8_t bytes[40];
    // This read comes before the first write, so it sees the block as it was created.
    ASSERT_EQ(KX_OK, KxShareMemRead(b, 0, bytes, 40));
    EXPECT_EQ(0u, KxMemCmpValue(bytes, 0, 40));
    ASSERT_EQ(KX_OK, KxShareMemWrite(a, 3, "hello", 5));
    char out[6] = {};
    ASSERT_EQ(KX_OK, KxShareMemRead(b, 3, out, 5));
    EXPECT_STREQ("hello", out);
    void* data = nullptr;
    ASSERT_EQ(KX_OK, KxShareMemGetData(b, &data));
    EXPECT_EQ(0, std::memcmp(static_cast<uint8_t*>(data) + 3, "hello", 5));
    uint32_t header = 0;
    // The 4 bytes just before the data hold a u32 with the total: 40 + 4 = 44.
    std::memcpy(&header, static_cast<uint8_t*>(data) - 4, 4);
    EXPECT_EQ(44u, header);  // total size, data size + 4
    EXPECT_EQ(KX_OK, KxShareMemClose(a));
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
}

TEST_F(ShareMem, RangeChecks) {
    KX_SHARE_MEM* b = nullptr;
    ASSERT_EQ(KX_OK, KxShareMemOpen(name("r").c_str(), 16, &b));
    struct Case {
        uint32_t offset;
        uint32_t length;
        uint32_t rc;
    };
    // The offset is judged before the length, and an offset equal to the size is refused even for
    // length 0. At offset 10 of 16 there are 6 bytes left, so 6 passes and 7 fails. Length
    // 0xFFFFFFFF guards against overflow: 10 + 0xFFFFFFFF wraps to 9 in 32 bits, which a check of
    // the plain sum would accept.
    const Case cases[] = {
        {16, 1, KX_ERR_OFFSET_OUT_OF_RANGE},
        {16, 0, KX_ERR_OFFSET_OUT_OF_RANGE},
        {0xFFFFFFFFu, 1, KX_ERR_OFFSET_OUT_OF_RANGE},
        {10, 7, KX_ERR_LENGTH_OUT_OF_RANGE},
        {10, 0xFFFFFFFFu, KX_ERR_LENGTH_OUT_OF_RANGE},
        {10, 6, KX_OK},
        {0, 16, KX_OK},
        {10, 0, KX_OK},
    };
    // Large enough for the longest accepted case, 16 bytes; the refused lengths must fail before
    // the buffer is touched.
    uint8_t buf[32] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        EXPECT_EQ(c.rc, KxShareMemRead(b, c.offset, buf, c.length));
        EXPECT_EQ(c.rc, KxShareMemWrite(b, c.offset, buf, c.length));
    }
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
}

TEST_F(ShareMem, LengthZeroTakesNoLock) {
    KX_SHARE_MEM* b = nullptr;
    ASSERT_EQ(KX_OK, KxShareMemOpen(name("z").c_str(), 16, &b));
    // held tells the main thread that the lock is taken, and done lets the holder give it back.
    // The unlock has to happen on the thread that locked.
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        KxShareMemLock(b);
        held.store(true);
        while (!done.load()) KxOsSleep(1);
        KxShareMemUnlock(b);
    });
    while (!held.load()) KxOsSleep(1);
    uint8_t byte = 0;
    // Would block behind the holder if it locked.
    EXPECT_EQ(KX_OK, KxShareMemRead(b, 10, &byte, 0));
    EXPECT_EQ(KX_OK, KxShareMemWrite(b, 10, &byte, 0));
    // Shows that the holder still had the lock, so the two calls above really ran against a locked
    // block.
    EXPECT_EQ(KX_ERR_WAIT_FAILED, KxShareMemLockTimeout(b, 0));
    done.store(true);
    holder.join();
    EXPECT_EQ(KX_OK, KxShareMemLockTimeout(b, 0));
    EXPECT_EQ(KX_OK, KxShareMemUnlock(b));
    // The one level taken above is already given back, so this thread no longer owns the lock.
    EXPECT_EQ(static_cast<uint32_t>(EPERM), KxShareMemUnlock(b));
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
}

TEST_F(ShareMem, DataLastsWhileAHandleIsOpen) {
    const std::string n = name("life");
    KX_SHARE_MEM* a = nullptr;
    KX_SHARE_MEM* b = nullptr;
    ASSERT_EQ(KX_OK, KxShareMemOpen(n.c_str(), 8, &a));
    ASSERT_EQ(KX_OK, KxShareMemWrite(a, 0, "keep", 4));
    // Size 0 only opens an existing block, so success here shows that both handles share one.
    ASSERT_EQ(KX_OK, KxShareMemOpen(n.c_str(), 0, &b));
    EXPECT_EQ(KX_OK, KxShareMemClose(a));
    // The fifth byte stays zero and ends the string for the comparison.
    char out[5] = {};
    ASSERT_EQ(KX_OK, KxShareMemRead(b, 0, out, 4));
    EXPECT_STREQ("keep", out);
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
    // Closing b, the last handle, removed the block together with its name.
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxShareMemOpen(n.c_str(), 0, &b));
    // Created anew, it starts from zeros.
    ASSERT_EQ(KX_OK, KxShareMemOpen(n.c_str(), 8, &b));
    ASSERT_EQ(KX_OK, KxShareMemRead(b, 0, out, 4));
    EXPECT_EQ(0u, KxMemCmpValue(out, 0, 4));
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
}

TEST_F(ShareMem, Arguments) {
    KX_SHARE_MEM* b = nullptr;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemOpen(nullptr, 4, &b));
    // The untagged name is harmless only as long as the call fails before creating anything, since
    // TearDown would not find it.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemOpen("x", 4, nullptr));
    // Data size + 4 must fit the u32 header.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemOpen(name("huge").c_str(), 0xFFFFFFFCu, &b));
    ASSERT_EQ(KX_OK, KxShareMemOpen(name("args").c_str(), 4, &b));
    void* p = nullptr;
    uint32_t u = 0;
    uint8_t buf[4];
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemGetData(b, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemGetSize(b, nullptr));
    // The length is 1 because a null buffer is tested here for a transfer that would really move
    // data.
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemRead(b, 0, nullptr, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemWrite(b, 0, nullptr, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemClose(nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemGetData(nullptr, &p));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemGetSize(nullptr, &u));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemLock(nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemLockTimeout(nullptr, 0));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemUnlock(nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemRead(nullptr, 0, buf, 1));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxShareMemWrite(nullptr, 0, buf, 1));
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
}

TEST_F(ShareMem, EmptyNameIsAValidName) {
    // Only a NULL name is refused; "" names one block like any other text.
    KX_SHARE_MEM* a = nullptr;
    KX_SHARE_MEM* b = nullptr;
    // This name carries no tag, so TearDown cannot report a leftover; the closes below are the
    // only cleanup.
    ASSERT_EQ(KX_OK, KxShareMemOpen("", 4, &a));
    // Size 0 would give ENOENT if the empty name did not lead to the block just created.
    ASSERT_EQ(KX_OK, KxShareMemOpen("", 0, &b));
    EXPECT_EQ(KX_OK, KxShareMemClose(a));
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
}

}  // namespace
