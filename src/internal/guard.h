// The exception barrier of the C interface.
//
// Every exported function body runs inside one of these guards, so no C++
// exception ever unwinds across the C ABI: an allocation failure becomes
// KX_ERR_NO_MEMORY, anything else KX_ERR_OPERATION_FAILED (or the codes of
// the area's own table, or the caller's failure value for functions that do
// not return a code).
#pragma once

#include <kxcommon/types.h>

#include <new>
#include <utility>

namespace kx {

// The codes a barrier returns for an exception. An area whose functions
// return codes of their own table names its own pair.
struct KxFailures {
    static constexpr uint32_t kNoMemory = KX_ERR_NO_MEMORY;
    static constexpr uint32_t kOther = KX_ERR_OPERATION_FAILED;
};

// For functions returning a KX_ code (or one of Failures' table).
template <class Failures = KxFailures, class Body>
inline uint32_t guarded(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        return Failures::kNoMemory;
    } catch (...) {
        return Failures::kOther;
    }
}

// For functions returning a count, boolean or pointer: `failure` is returned
// when the body throws.
template <class T, class Body>
inline T guarded_value(T failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

// For functions without a result.
template <class Body>
inline void guarded_void(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace kx
