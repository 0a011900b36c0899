// The CPUID probe and the KX_CPU_PORTABLE switch behind internal/cpu.h.
#include "internal/cpu.h"

#include <cstdlib>
#include <string_view>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kx::cpu {

#if defined(__x86_64__)
namespace {

// XCR0: the register states the operating system saves on a context switch.
uint64_t xcr0() noexcept {
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return static_cast<uint64_t>(hi) << 32 | lo;
}

constexpr uint64_t kXcrYmm = 0x06;  // SSE and AVX state
constexpr uint64_t kXcrZmm = 0xE6;  // also opmask, ZMM0-15 upper halves, ZMM16-31

}  // namespace
#endif

uint32_t hardware() noexcept {
    uint32_t f = 0;
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return 0;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    const bool avx = (c & bit_AVX) != 0;
    const uint64_t xcr = (c & bit_OSXSAVE) != 0 ? xcr0() : 0;
    const bool ymm = avx && (xcr & kXcrYmm) == kXcrYmm;
    const bool zmm = ymm && (xcr & kXcrZmm) == kXcrZmm;
    if ((c & bit_AES) != 0 && ssse3) f |= kAesNi;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return f;
    if ((b & bit_SHA) != 0 && ssse3 && sse41) f |= kSha;
    if ((b & bit_BMI2) != 0 && (b & bit_ADX) != 0) f |= kAdx;
    if ((b & bit_BMI) != 0 && (b & bit_BMI2) != 0) f |= kBmi2;
    if ((c & bit_GFNI) != 0 && sse41) f |= kGfni;
    if (ymm) {
        if ((b & bit_AVX2) != 0) f |= kAvx2;
        if ((c & bit_VAES) != 0 && (f & kAesNi) != 0) f |= kVaes;
        if ((c & bit_VPCLMULQDQ) != 0) f |= kVpclmulqdq;
    }
    if (zmm && (f & kAvx2) != 0 && (b & bit_AVX512F) != 0) {
        f |= kAvx512f;
        if ((b & bit_AVX512BW) != 0) f |= kAvx512bw;
        if ((b & bit_AVX512VL) != 0) f |= kAvx512vl;
        if ((b & bit_AVX512DQ) != 0) f |= kAvx512dq;
        if ((b & bit_AVX512IFMA) != 0) f |= kAvx512ifma;
        if ((c & bit_AVX512VBMI) != 0) f |= kAvx512vbmi;
    }
#endif
    return f;
}

uint32_t disabled_by(const char* value) noexcept {
    if (value == nullptr) return 0;
    const std::string_view v(value);
    if (v.empty() || v == "0") return 0;
    if (v == "1" || v == "all") return kAll;
    struct Name {
        std::string_view name;
        Feature feature;
    };
    static constexpr Name kNames[] = {
        {"aesni", kAesNi},
        {"sha", kSha},
        {"adx", kAdx},
        {"avx2", kAvx2},
        {"bmi2", kBmi2},
        {"avx512f", kAvx512f},
        {"avx512bw", kAvx512bw},
        {"avx512vl", kAvx512vl},
        {"avx512dq", kAvx512dq},
        {"avx512ifma", kAvx512ifma},
        {"avx512vbmi", kAvx512vbmi},
        {"gfni", kGfni},
        {"vaes", kVaes},
        {"vpclmulqdq", kVpclmulqdq},
    };
    uint32_t off = 0;
    for (size_t pos = 0; pos <= v.size();) {
        size_t end = v.find(',', pos);
        if (end == std::string_view::npos) end = v.size();
        const std::string_view token = v.substr(pos, end - pos);
        bool known = false;
        for (const Name& n : kNames) {
            if (token == n.name) {
                off |= n.feature;
                known = true;
            }
        }
        if (!known) return kAll;
        pos = end + 1;
    }
    return off;
}

uint32_t without(uint32_t available, uint32_t off) noexcept {
    uint32_t f = available & ~off;
    if ((f & kAvx2) == 0) f &= ~kAvx512;
    if ((f & kAvx512f) == 0) f &= ~kAvx512;
    if ((f & kAesNi) == 0) f &= ~kVaes;
    return f;
}

uint32_t probe() noexcept { return without(hardware(), disabled_by(secure_getenv("KX_CPU_PORTABLE"))); }

}  // namespace kx::cpu
