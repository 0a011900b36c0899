// Tick counts: milliseconds since system start.
//
// KxOsGetTickCount64 calls the cached fast routine when start-up has set
// it; otherwise it derives milliseconds from the high-resolution counter
// and its frequency. Both read the same clock, so they agree.
#include "os/tick.h"

#include <kxcommon/os.h>

#include <time.h>

#include <atomic>

namespace kx::os {
namespace {

std::atomic<TickRoutine> g_tick64{nullptr};

// The high-resolution counter is the boot-time clock in nanoseconds.
constexpr uint64_t kCounterFrequency = 1000000000u;

bool boot_ns(uint64_t& ns) noexcept {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return false;
    ns = static_cast<uint64_t>(ts.tv_sec) * kCounterFrequency + static_cast<uint64_t>(ts.tv_nsec);
    return true;
}

}  // namespace

uint64_t boot_ms() noexcept {
    uint64_t ns = 0;
    return boot_ns(ns) ? ns / 1000000u : 0;
}

TickRoutine tick64_routine() noexcept { return g_tick64.load(std::memory_order_acquire); }

void set_tick64_routine(TickRoutine routine) noexcept { g_tick64.store(routine, std::memory_order_release); }

uint64_t counter_to_ms(uint64_t counter, uint64_t frequency) noexcept {
    if (frequency == 0) return 0;
    // (counter mod frequency) < frequency, so its product with 1000 only
    // overflows for frequencies above 1.8e16 Hz, which no counter has.
    return counter / frequency * 1000u + counter % frequency * 1000u / frequency;
}

}  // namespace kx::os

KX_API uint32_t KxOsGetTickCount(void) { return static_cast<uint32_t>(kx::os::boot_ms()); }

KX_API uint64_t KxOsGetTickCount64(void) {
    if (kx::os::TickRoutine fast = kx::os::tick64_routine()) return fast();
    uint64_t counter = 0;
    if (!kx::os::boot_ns(counter)) return KxOsGetTickCount();
    return kx::os::counter_to_ms(counter, kx::os::kCounterFrequency);
}
