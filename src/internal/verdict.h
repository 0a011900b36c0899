// The point where a decision computed from secrets becomes public.
//
// Constant-time code carries its decisions as masks (all-ones or zero). A
// few of them must steer the control flow in the end: a nonce to be drawn
// again, a key or ciphertext refused. The outcome is public by then (the
// caller sees the retry in the time taken, the refusal in the return code),
// but the mask still depends on secret values, and the constant-time check
// (tests/ct, valgrind with the secrets undefined) would report the branch.
// `declassify` is that branch, taken in one place: a real conditional jump
// (the compiler cannot turn it back into arithmetic on the mask) whose two
// paths return constants, so what leaves it no longer depends on a secret.
// The check excuses this function by name and nothing else of ours; every
// call of it is a decision the code deliberately makes public.
#pragma once

#include <cstdint>

namespace kx {

// True when mask is non-zero.
[[gnu::noinline]] inline bool declassify(uint64_t mask) noexcept {
#if defined(__x86_64__) && !defined(__clang_analyzer__)
    __asm__ goto("testq %0, %0\n\t jnz %l[set]" : : "r"(mask) : "cc" : set);
    return false;
set:
    return true;
#else
    return mask != 0;
#endif
}

// A value computed from secrets made public (the length a check's verdict
// hands out), bit by bit through declassify: 32 branches, each on a
// declassified bit.
[[gnu::noinline]] inline uint32_t declassify_value(uint32_t value) noexcept {
    uint32_t out = 0;
    for (uint32_t i = 0; i < 32; ++i)
        if (declassify((value >> i) & 1u)) out |= 1u << i;
    return out;
}

}  // namespace kx
