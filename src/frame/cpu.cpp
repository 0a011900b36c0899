// The CPUID probe and the KX_CPU_PORTABLE switch behind internal/cpu.h.
#include "internal/cpu.h"

#include <cstdlib>
#include <string_view>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kx::cpu {

uint32_t hardware() noexcept {
    uint32_t f = 0;
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return 0;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    // The OS saves the opmask and all 512-bit registers (XCR0 bits 1, 2, 5, 6, 7).
    bool zmmState = false;
    if ((c & bit_OSXSAVE) != 0) {
        unsigned lo = 0, hi = 0;
        __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        zmmState = (lo & 0xE6) == 0xE6;
    }
    if ((c & bit_AES) != 0 && ssse3) f |= kAesNi;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return f;
    if ((b & bit_SHA) != 0 && ssse3 && sse41) f |= kSha;
    if ((b & bit_BMI2) != 0 && (b & bit_ADX) != 0) f |= kAdx;
    if ((b & bit_AVX512F) != 0 && (b & bit_AVX512IFMA) != 0 && zmmState) f |= kAvx512Ifma;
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
        {"aesni", kAesNi}, {"sha", kSha}, {"adx", kAdx}, {"avx512ifma", kAvx512Ifma}};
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

uint32_t probe() noexcept { return hardware() & ~disabled_by(secure_getenv("KX_CPU_PORTABLE")); }

}  // namespace kx::cpu
