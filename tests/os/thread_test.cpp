// Worker threads: cooperative stop, forced end of workers that ignore the
// request, state handling; atomic counters.
#include <kxcommon.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

#include "testutil.h"

namespace {

// Waits (bounded, without asserting any duration) until flag becomes true.
bool eventually(const std::atomic<bool>& flag) {
    for (int i = 0; i < 2000 && !flag.load(); ++i) KxOsSleep(5);
    return flag.load();
}

struct Worker {
    std::atomic<KX_THREAD*> self{nullptr};  // the worker's own record, for polling
    std::atomic<bool> started{false};
    std::atomic<bool> returned{false};  // the routine reached its return
    std::atomic<bool> release{false};   // lets a stubborn worker go
    std::atomic<int> tid{0};            // the worker's thread id
};

void note_start(Worker* w) {
    w->tid.store(gettid());
    w->started.store(true);
}

bool thread_gone_now(const Worker& w) {
    return syscall(SYS_tgkill, getpid(), w.tid.load(), 0) != 0 && errno == ESRCH;
}

// Waits (bounded) until the worker's thread no longer exists.
bool thread_gone(const Worker& w) {
    for (int i = 0; i < 2000; ++i) {
        if (thread_gone_now(w)) return true;
        KxOsSleep(5);
    }
    return false;
}

void begin(KX_THREAD_ROUTINE routine, Worker& w) {
    KX_THREAD* t = nullptr;
    ASSERT_EQ(KX_OK, KxThreadBegin(routine, &w, &t));
    w.self.store(t);
}

uint32_t cooperative(void* p) {
    auto* w = static_cast<Worker*>(p);
    while (w->self.load() == nullptr) sched_yield();
    note_start(w);
    while (!KxThreadShouldExit(w->self)) KxOsSleep(10);
    w->returned.store(true);
    return 0;
}

TEST(Thread, CooperativeWorkerReturnsOnRequest) {
    Worker w;
    begin(cooperative, w);
    KX_THREAD* t = w.self;
    ASSERT_TRUE(eventually(w.started));
    EXPECT_EQ(KX_THREAD_RUNNING, KxThreadGetState(t));
    EXPECT_EQ(0u, KxThreadShouldExit(t));
    EXPECT_EQ(KX_OK, KxThreadEnd(t));
    // End waits for a worker that honours the request: it has returned by now.
    EXPECT_TRUE(w.returned.load());
}

// Ignores the request and makes no call that could end it.
uint32_t stubborn_spinner(void* p) {
    auto* w = static_cast<Worker*>(p);
    note_start(w);
    while (!w->release.load()) sched_yield();
    w->returned.store(true);
    return 0;
}

TEST(Thread, EndDoesNotWaitForAWorkerThatIgnoresTheRequest) {
    Worker w;
    begin(stubborn_spinner, w);
    ASSERT_TRUE(eventually(w.started));
    EXPECT_EQ(KX_OK, KxThreadEnd(w.self));
    // End has returned although the worker is still running.
    EXPECT_FALSE(w.returned.load());
    w.release.store(true);
    EXPECT_TRUE(eventually(w.returned));
}

// Ignores the request but sleeps and polls: it is ended at its next poll.
// (No locals with destructors: cancellation unwinds this frame.)
uint32_t stubborn_poller(void* p) {
    auto* w = static_cast<Worker*>(p);
    note_start(w);
    while (!w->release.load()) {
        (void)KxThreadShouldExit(w->self.load());
        KxOsSleep(10);
    }
    w->returned.store(true);
    return 0;
}

TEST(Thread, WorkerThatIgnoresTheRequestIsEnded) {
    Worker w;
    begin(stubborn_poller, w);
    ASSERT_TRUE(eventually(w.started));
    EXPECT_EQ(KX_OK, KxThreadEnd(w.self));
    EXPECT_TRUE(thread_gone(w));
    EXPECT_FALSE(w.returned.load());
}

TEST(Thread, CloseHandleLeavesTheWorkerRunning) {
    Worker w;
    begin(stubborn_poller, w);
    ASSERT_TRUE(eventually(w.started));
    EXPECT_EQ(KX_OK, KxThreadCloseHandle(w.self));
    // The worker keeps polling its record after the caller let go of it.
    KxOsSleep(30);
    EXPECT_FALSE(thread_gone_now(w));
    w.release.store(true);
    EXPECT_TRUE(eventually(w.returned));
    EXPECT_TRUE(thread_gone(w));
}

TEST(Thread, States) {
    Worker w;
    begin(cooperative, w);
    KX_THREAD* t = w.self;
    struct Case {
        uint32_t state;
        uint32_t rc;
        uint32_t after;
    };
    const Case cases[] = {
        {KX_THREAD_USER, KX_OK, KX_THREAD_USER},
        {4, KX_ERR_INVALID_PARAMETER, KX_THREAD_USER},
        {0, KX_ERR_INVALID_PARAMETER, KX_THREAD_USER},
        {0xFFFFFFFFu, KX_ERR_INVALID_PARAMETER, KX_THREAD_USER},
        {KX_THREAD_ENDED, KX_OK, KX_THREAD_ENDED},
        {KX_THREAD_STOP_REQUESTED, KX_OK, KX_THREAD_STOP_REQUESTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(c.rc, KxThreadSetState(t, c.state));
        EXPECT_EQ(c.after, KxThreadGetState(t));
    }
    // State 2 set by the caller is a stop request like KxThreadEnd's.
    EXPECT_EQ(1u, KxThreadShouldExit(t));
    EXPECT_TRUE(eventually(w.returned));
    EXPECT_EQ(KX_OK, KxThreadEnd(t));
}

TEST(Thread, NullArguments) {
    KX_THREAD* t = nullptr;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxThreadBegin(nullptr, nullptr, &t));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxThreadBegin(cooperative, nullptr, nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxThreadEnd(nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxThreadCloseHandle(nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxThreadSetState(nullptr, 1));
    EXPECT_EQ(0u, KxThreadGetState(nullptr));
    EXPECT_EQ(0u, KxThreadShouldExit(nullptr));
}

TEST(Atomic, SingleOperations) {
    struct Case {
        const char* name;
        int32_t start;
        int32_t (*op)(volatile int32_t*);
        int32_t result;
        int32_t after;
    };
    const Case cases[] = {
        {"add 3 to 5", 5, [](volatile int32_t* p) { return KxAtomicAdd32(p, 3); }, 5, 8},
        {"sub 3 from 5", 5, [](volatile int32_t* p) { return KxAtomicSub32(p, 3); }, 5, 2},
        {"add wraps", INT32_MAX, [](volatile int32_t* p) { return KxAtomicAdd32(p, 1); }, INT32_MAX,
         INT32_MIN},
        {"sub wraps", INT32_MIN, [](volatile int32_t* p) { return KxAtomicSub32(p, 1); }, INT32_MIN,
         INT32_MAX},
        {"cas mismatch", 1, [](volatile int32_t* p) { return static_cast<int32_t>(KxAtomicCAS32(p, 0, 7)); },
         0, 1},
        {"cas match", 1, [](volatile int32_t* p) { return static_cast<int32_t>(KxAtomicCAS32(p, 1, 7)); }, 1,
         7},
        {"casval mismatch", 1, [](volatile int32_t* p) { return KxAtomicCASVal32(p, 0, 7); }, 1, 1},
        {"casval match", 1, [](volatile int32_t* p) { return KxAtomicCASVal32(p, 1, 7); }, 1, 7},
        {"casval negative", -5, [](volatile int32_t* p) { return KxAtomicCASVal32(p, -5, 0); }, -5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t v = c.start;
        EXPECT_EQ(c.result, c.op(&v));
        EXPECT_EQ(c.after, v);
    }
    EXPECT_EQ(0, KxAtomicAdd32(nullptr, 1));
    EXPECT_EQ(0, KxAtomicSub32(nullptr, 1));
    EXPECT_EQ(0u, KxAtomicCAS32(nullptr, 0, 1));
    EXPECT_EQ(0, KxAtomicCASVal32(nullptr, 0, 1));
}

TEST(Atomic, ConcurrentAddsAndCasGiveExactTotals) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    int32_t sum = 0;
    int32_t cas_sum = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int r = 0; r < kRounds; ++r) {
                KxAtomicAdd32(&sum, 3);
                KxAtomicSub32(&sum, 1);
                // An increment built from compare-and-swap.
                int32_t seen = cas_sum;
                for (;;) {
                    int32_t before = KxAtomicCASVal32(&cas_sum, seen, seen + 1);
                    if (before == seen) break;
                    seen = before;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(kThreads * kRounds * 2, sum);
    EXPECT_EQ(kThreads * kRounds, cas_sum);
}

}  // namespace
