// Constant-time checks under valgrind memcheck.
//
// A check marks its secret inputs as undefined with `kxt::ct::secret`, runs
// the operation, and marks the results it may look at as defined again with
// `kxt::ct::reveal`. Under valgrind (the ct.valgrind test runs the kx_test_ct
// binary that way) any branch, table index or division whose operands depend
// on a secret is reported as a use of an undefined value, and the run fails.
// Outside valgrind the calls do nothing, so the checks also run as ordinary
// tests of their results.
#pragma once

#include <cstddef>
#include <cstdlib>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define KXT_CT_VALGRIND 1
#else
#define KXT_CT_VALGRIND 0
#endif

namespace kxt::ct {

inline void secret(const void* p, size_t n) {
#if KXT_CT_VALGRIND
    (void)VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#else
    (void)p, (void)n;
#endif
}

inline void reveal(const void* p, size_t n) {
#if KXT_CT_VALGRIND
    (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
    (void)p, (void)n;
#endif
}

// The fuller run (KX_CT_FULL=1, `make hardening`): checks that have a
// list of cases take all of it instead of a few.
inline bool full() {
    const char* v = std::getenv("KX_CT_FULL");
    return v != nullptr && *v == '1';
}

inline bool under_valgrind() {
#if KXT_CT_VALGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

}  // namespace kxt::ct
