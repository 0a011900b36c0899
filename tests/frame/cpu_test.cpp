// The CPU feature probe and the KX_CPU_PORTABLE switch.
#include <cstdlib>

#include "internal/cpu.h"
#include "testutil.h"

namespace {

using namespace kx::cpu;

TEST(Cpu, SwitchValues) {
    const struct {
        const char* value;
        uint32_t off;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"0", 0},
        {"1", kAll},
        {"all", kAll},
        {"sha", kSha},
        {"aesni,adx", kAesNi | kAdx},
        {"adx,sha,aesni", kAesNi | kSha | kAdx},
        {"avx512ifma", kAvx512Ifma},
        // Anything unknown errs towards the portable code.
        {"SHA", kAll},
        {"sha,", kAll},
        {"avx512", kAll},
        {"yes", kAll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        EXPECT_EQ(c.off, disabled_by(c.value));
    }
}

// Whatever the suite runs under, what the library uses is what the
// processor has less what the switch turns off.
TEST(Cpu, HasFollowsTheSwitch) {
    const uint32_t expect = hardware() & ~disabled_by(std::getenv("KX_CPU_PORTABLE"));
    EXPECT_EQ(expect, probe());
    for (Feature f : {kAesNi, kSha, kAdx, kAvx512Ifma}) EXPECT_EQ((expect & f) != 0, has(f)) << f;
}

}  // namespace
