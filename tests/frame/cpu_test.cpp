// The CPU feature probe, the KX_CPU_PORTABLE switch and the choice of an
// implementation.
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
        {"avx2,bmi2,gfni", kAvx2 | kBmi2 | kGfni},
        {"avx512f,avx512bw,avx512vl,avx512dq", kAvx512f | kAvx512bw | kAvx512vl | kAvx512dq},
        {"avx512ifma,avx512vbmi,vaes,vpclmulqdq", kAvx512ifma | kAvx512vbmi | kVaes | kVpclmulqdq},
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

// A feature that is off takes those built on it along.
TEST(Cpu, FeaturesBuiltOnOthers) {
    EXPECT_EQ(kAll & ~(kAvx2 | kAvx512), without(kAll, kAvx2));
    EXPECT_EQ(kAll & ~kAvx512, without(kAll, kAvx512f));
    EXPECT_EQ(kAll & ~kAvx512vbmi, without(kAll, kAvx512vbmi));
    EXPECT_EQ(kAll & ~(kAesNi | kVaes), without(kAll, kAesNi));
    EXPECT_EQ(kAll & ~kGfni, without(kAll, kGfni));
    EXPECT_EQ(kAesNi | kGfni, without(kAesNi | kGfni | kAvx512f | kAvx512bw, kAvx2));
    EXPECT_EQ(0u, without(kAll, kAll));
}

// What the probe reports is consistent with what the instructions need.
TEST(Cpu, HardwareIsConsistent) {
    const uint32_t hw = hardware();
    if ((hw & kAvx512) != 0) {
        EXPECT_TRUE((hw & kAvx512f) && (hw & kAvx2)) << std::hex << hw;
    }
    if ((hw & kVaes) != 0) {
        EXPECT_TRUE(hw & kAesNi) << std::hex << hw;
    }
    EXPECT_EQ(hw, without(hw, 0));
}

// Whatever the suite runs under, what the library uses is what the
// processor has less what the switch turns off.
TEST(Cpu, UsableFollowsTheSwitch) {
    const uint32_t expect = without(hardware(), disabled_by(std::getenv("KX_CPU_PORTABLE")));
    EXPECT_EQ(expect, probe());
    for (uint32_t f = 1; f <= kAll; f <<= 1) EXPECT_EQ((expect & f) != 0, has(static_cast<Feature>(f))) << f;
    EXPECT_TRUE(usable(0));
    EXPECT_EQ((expect & (kAvx2 | kBmi2)) == (kAvx2 | kBmi2), usable(kAvx2 | kBmi2));
}

// The choice falls to the first implementation whose needs are met, and to
// the last (portable) one when none is.
TEST(Cpu, BestImplementation) {
    using I = Impl<int>;
    const I list[] = {{"never", kAll, 1}, {"some", kAvx2 | kBmi2, 2}, {"portable", 0, 3}};
    const int expect = usable(kAll) ? 1 : usable(kAvx2 | kBmi2) ? 2 : 3;
    EXPECT_EQ(expect, best(std::span<const I>(list)).entry);
    const I none[] = {{"portable", 0, 7}};
    EXPECT_EQ(7, best(std::span<const I>(none)).entry);
}

}  // namespace
