// 32-bit atomic operations on the caller's integer, sequentially consistent.
#include <kxcommon/thread.h>

KX_API int32_t KxAtomicAdd32(volatile int32_t* target, int32_t value) {
    if (target == nullptr) return 0;
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

KX_API int32_t KxAtomicSub32(volatile int32_t* target, int32_t value) {
    if (target == nullptr) return 0;
    return __atomic_fetch_sub(target, value, __ATOMIC_SEQ_CST);
}

KX_API uint32_t KxAtomicCAS32(volatile int32_t* target, int32_t expected, int32_t desired) {
    if (target == nullptr) return 0;
    return __atomic_compare_exchange_n(target, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)
               ? 1
               : 0;
}

KX_API int32_t KxAtomicCASVal32(volatile int32_t* target, int32_t expected, int32_t desired) {
    if (target == nullptr) return 0;
    // On failure the builtin stores the current value in `expected`; on
    // success it already equals the value before.
    __atomic_compare_exchange_n(target, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}
