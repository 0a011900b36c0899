// Named objects shared with other processes (the helper program), including
// processes that die while holding them.
#include <kxcommon.h>

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "os_test.h"

namespace {

using kxt::Child;

class CrossProcess : public kxt::NamedObjectTest {};

TEST_F(CrossProcess, MutexOfADeadOwnerIsAcquiredAsAbandoned) {
    const std::string n = name("mutex");
    void* m = nullptr;
    void* e = nullptr;
    ASSERT_EQ(KX_OK, KxMutexCreate(n.c_str(), &m));
    ASSERT_EQ(KX_OK, KxEventCreate(name("event").c_str(), &e));
    Child child({"mutex-hold", n});
    ASSERT_EQ("ready", child.line());
    // Owned by another process: a failed wait, where an unset event times out.
    EXPECT_EQ(KX_ERR_WAIT_FAILED, KxMutexWait(m, 0));
    EXPECT_EQ(KX_ERR_WAIT_FAILED, KxMutexWait(m, 20));
    EXPECT_EQ(KX_ERR_TIMEOUT, KxEventWait(e, 0));
    child.close_input();  // the child exits still owning the mutex
    EXPECT_EQ(0, child.wait());
    EXPECT_EQ(KX_OK, KxMutexWait(m, KX_INFINITE));
    EXPECT_EQ(KX_OK, KxMutexRelease(m));
    EXPECT_EQ(KX_OK, KxMutexDestroy(m));
    EXPECT_EQ(KX_OK, KxEventClose(e));
}

TEST_F(CrossProcess, EventSetInOneProcessWakesAnother) {
    const std::string n = name("event");
    void* e = nullptr;
    ASSERT_EQ(KX_OK, KxEventCreate(n.c_str(), &e));
    {
        Child waiter({"event-wait", n, "0xFFFFFFFF"});
        ASSERT_EQ("ready", waiter.line());
        EXPECT_EQ(KX_OK, KxEventSet(e));
        EXPECT_EQ(0, waiter.wait());
    }
    EXPECT_EQ(KX_OK, KxEventReset(e));
    {
        Child waiter({"event-wait", n, "10"});
        EXPECT_EQ(3, waiter.wait());  // timed out: the event was reset
    }
    {
        Child setter({"event-set", n});
        EXPECT_EQ(0, setter.wait());
        EXPECT_EQ(KX_OK, KxEventWait(e, KX_INFINITE));
    }
    EXPECT_EQ(KX_OK, KxEventClose(e));
}

TEST_F(CrossProcess, CounterUnderTheBlockLockIsExact) {
    const std::string n = name("counter");
    KX_SHARE_MEM* b = nullptr;
    ASSERT_EQ(KX_OK, KxShareMemOpen(n.c_str(), 4, &b));
    constexpr int kChildren = 4;
    constexpr int kRounds = 2000;
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kChildren; ++i)
        children.push_back(
            std::make_unique<Child>(std::vector<std::string>{"shm-add", n, std::to_string(kRounds)}));
    void* data = nullptr;
    ASSERT_EQ(KX_OK, KxShareMemGetData(b, &data));
    for (int r = 0; r < kRounds; ++r) {  // the parent counts too
        ASSERT_EQ(KX_OK, KxShareMemLock(b));
        uint32_t v;
        std::memcpy(&v, data, 4);
        ++v;
        std::memcpy(data, &v, 4);
        ASSERT_EQ(KX_OK, KxShareMemUnlock(b));
    }
    for (auto& c : children) EXPECT_EQ(0, c->wait());
    uint32_t total = 0;
    ASSERT_EQ(KX_OK, KxShareMemRead(b, 0, &total, 4));
    EXPECT_EQ(static_cast<uint32_t>((kChildren + 1) * kRounds), total);
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
}

TEST_F(CrossProcess, OpenerLearnsTheCreatorsSize) {
    const std::string n = name("size");
    KX_SHARE_MEM* b = nullptr;
    ASSERT_EQ(KX_OK, KxShareMemOpen(n.c_str(), 100, &b));
    Child opener({"shm-size", n});
    EXPECT_EQ("100", opener.line());
    EXPECT_EQ(0, opener.wait());
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
}

TEST_F(CrossProcess, BlockLivesWhileAnyProcessHoldsIt) {
    const std::string n = name("life");
    Child creator({"shm-hold", n, "100", "from the child"});
    ASSERT_EQ("ready", creator.line());
    KX_SHARE_MEM* b = nullptr;
    ASSERT_EQ(KX_OK, KxShareMemOpen(n.c_str(), 0, &b));
    uint32_t size = 0;
    EXPECT_EQ(KX_OK, KxShareMemGetSize(b, &size));
    EXPECT_EQ(100u, size);
    creator.close_input();  // the creator closes its handle and exits
    EXPECT_EQ(0, creator.wait());
    char text[15] = {};
    ASSERT_EQ(KX_OK, KxShareMemRead(b, 0, text, 14));
    EXPECT_STREQ("from the child", text);
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxShareMemOpen(n.c_str(), 0, &b));
}

TEST_F(CrossProcess, KilledHolderBlocksNoOne) {
    // A process killed while holding a block and its lock: the lock is
    // abandoned, its handle no longer counts, and the last close by a
    // survivor removes the block.
    const std::string n = name("killed");
    KX_SHARE_MEM* b = nullptr;
    ASSERT_EQ(KX_OK, KxShareMemOpen(n.c_str(), 8, &b));
    Child holder({"shm-lock", n});
    ASSERT_EQ("ready", holder.line());
    EXPECT_EQ(KX_ERR_WAIT_FAILED, KxShareMemLockTimeout(b, 0));
    holder.kill_now();
    EXPECT_EQ(128 + SIGKILL, holder.wait());
    EXPECT_EQ(KX_OK, KxShareMemLock(b));
    EXPECT_EQ(KX_OK, KxShareMemUnlock(b));
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxShareMemOpen(n.c_str(), 0, &b));
}

// A forked child creates a block with data, a set event and a mutex, and ends
// without closing them, as a crash leaves them.
void leave_orphans(const std::string& block, const std::string& event, const std::string& mutex) {
    kxt::Forked creator([&](kxt::Forked&) {
        KX_SHARE_MEM* b = nullptr;
        void* e = nullptr;
        void* m = nullptr;
        const bool made = KxShareMemOpen(block.c_str(), 16, &b) == KX_OK &&
                          KxShareMemWrite(b, 0, "orphaned", 8) == KX_OK &&
                          KxEventCreate(event.c_str(), &e) == KX_OK && KxEventSet(e) == KX_OK &&
                          KxMutexCreate(mutex.c_str(), &m) == KX_OK && KxMutexWait(m, 0) == KX_OK;
        return made ? 0 : 1;
    });
    ASSERT_EQ(0, creator.wait());
}

TEST_F(CrossProcess, ObjectsLeftByCrashedProcessesAreGone) {
    const std::string block = name("block"), event = name("event"), mutex = name("mutex");
    leave_orphans(block, event, mutex);
    KX_SHARE_MEM* b = nullptr;
    void* e = nullptr;
    void* m = nullptr;
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxShareMemOpen(block.c_str(), 0, &b));
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), KxEventOpen(event.c_str(), &e));
    EXPECT_EQ(KX_ERR_OPEN_FAILED, KxMutexOpen(mutex.c_str(), &m));

    // A creation makes new objects in their place.
    leave_orphans(block, event, mutex);
    ASSERT_EQ(KX_OK, KxShareMemOpen(block.c_str(), 4, &b));
    uint32_t size = 0;
    EXPECT_EQ(KX_OK, KxShareMemGetSize(b, &size));
    EXPECT_EQ(4u, size);
    uint8_t data[4] = {1, 1, 1, 1};
    EXPECT_EQ(KX_OK, KxShareMemRead(b, 0, data, 4));
    EXPECT_EQ(0u, data[0] | data[1] | data[2] | data[3]);
    ASSERT_EQ(KX_OK, KxEventCreate(event.c_str(), &e));  // new, not "already exists"
    EXPECT_EQ(KX_ERR_TIMEOUT, KxEventWait(e, 0));
    EXPECT_EQ(KX_OK, KxShareMemClose(b));
    EXPECT_EQ(KX_OK, KxEventClose(e));
    EXPECT_EQ(KX_ERR_OPEN_FAILED, KxMutexOpen(mutex.c_str(), &m));
}

}  // namespace
