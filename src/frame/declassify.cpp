// Declassification of verdicts and lengths computed from secrets
// (internal/secure.h).
#include "internal/secure.h"

namespace kx {

// One branch on the verdict, taken by a read of one of two volatile
// constants: the compiler must branch (it may not read both), and the value
// returned comes from memory the secret never touched.
[[gnu::noinline]] bool ct_declassify(bool verdict) noexcept {
    static volatile const bool kYes = true, kNo = false;
    return verdict ? kYes : kNo;
}

// Bit by bit through the verdict above: 32 branches, taken once per
// declassified length.
[[gnu::noinline]] uint32_t ct_declassify(uint32_t value) noexcept {
    uint32_t out = 0;
    for (uint32_t i = 0; i < 32; ++i)
        if (ct_declassify(((value >> i) & 1u) != 0)) out |= 1u << i;
    return out;
}

}  // namespace kx
