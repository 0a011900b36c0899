// Library start-up and shut-down: reference counting under the spin lock.
#include <kxcommon.h>

#include <thread>
#include <vector>

#include "os/names.h"
#include "os/tick.h"
#include "testutil.h"

namespace {

uint64_t marker_ticks() noexcept { return 7; }

TEST(LibInit, NestedPairsDoTheWorkOnceAndUndoItOnce) {
    ASSERT_EQ(nullptr, kx::os::tick64_routine());
    ASSERT_EQ(KX_OK, KxCommonLibInit());
    EXPECT_NE(nullptr, kx::os::tick64_routine());
    EXPECT_TRUE(kx::os::namespace_is_open());
    // A second Init must not redo the start-up: the marker survives it.
    kx::os::set_tick64_routine(marker_ticks);
    ASSERT_EQ(KX_OK, KxCommonLibInit());
    EXPECT_EQ(7u, KxOsGetTickCount64());
    EXPECT_EQ(KX_OK, KxCommonLibRelease());
    EXPECT_EQ(7u, KxOsGetTickCount64());  // not undone yet
    EXPECT_TRUE(kx::os::namespace_is_open());
    EXPECT_EQ(KX_OK, KxCommonLibRelease());
    EXPECT_EQ(nullptr, kx::os::tick64_routine());
    EXPECT_FALSE(kx::os::namespace_is_open());
    EXPECT_EQ(0xFFFFFFFFu, KxCommonLibRelease());  // unbalanced
    EXPECT_EQ(0xFFFFFFFFu, KxCommonLibRelease());

    // Without Init the namespace opens on first use of a name.
    kx::os::object_name(kx::os::ObjectKind::Mutex, "x");
    EXPECT_TRUE(kx::os::namespace_is_open());
    kx::os::namespace_close();
}

TEST(LibInit, ConcurrentPairsEndBalanced) {
    constexpr int kThreads = 8;
    constexpr int kPairs = 50;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([] {
            for (int r = 0; r < kPairs; ++r) {
                KxCommonLibInit();
                EXPECT_NE(nullptr, kx::os::tick64_routine());
                EXPECT_EQ(KX_OK, KxCommonLibRelease());
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(nullptr, kx::os::tick64_routine());
    EXPECT_EQ(0xFFFFFFFFu, KxCommonLibRelease());
}

}  // namespace
