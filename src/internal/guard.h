// The exception barrier of the C interface.
//
// Every exported function body that can throw runs inside one guard, at the
// C boundary and nowhere else: internal code throws or returns, and the
// exported body turns what comes out of it into a code, so no C++
// exception ever unwinds across the C ABI.
//
//     return kx::guarded([&] { ...; return KX_OK; });
//
// What the guard returns for each kind of exception, and what it sets up
// around the body, is its policy (the template argument):
//
//   kx::Failure{code}   the code it carries, under every policy: the way
//                       deep code reports a result of the Part (kx::fail)
//   std::bad_alloc      Policy::kNoMemory
//   anything else       Policy::kOther
//   Policy::Scope       an object constructed before the body and destroyed
//                       after the result is known (noexcept both ways)
//
// `kx::Codes` is the default: KX_ERR_NO_MEMORY, KX_ERR_OPERATION_FAILED, no
// scope. A family with its own codes derives from it and overrides what
// differs, e.g. one whose Part reports every internal failure as its memory
// code:
//
//     struct Sm9Codes : kx::Codes {
//         static constexpr uint32_t kNoMemory = KX_SM9_ERR_MEMORY;
//         static constexpr uint32_t kOther = KX_SM9_ERR_MEMORY;
//     };
//     return kx::guarded<Sm9Codes>([&] { ... });
//
// Code driving OpenSSL uses `kx::ossl::Engine` (internal/ossl.h), whose
// scope restores OpenSSL's error queue, so no engine error is left behind
// for the caller.
#pragma once

#include <kxcommon/types.h>

#include <new>
#include <utility>

namespace kx {

// A result carried out of nested code to the guard of the exported body.
struct Failure {
    uint32_t code;
};
[[noreturn]] inline void fail(uint32_t code) { throw Failure{code}; }

// The default policy.
struct Codes {
    static constexpr uint32_t kNoMemory = KX_ERR_NO_MEMORY;
    static constexpr uint32_t kOther = KX_ERR_OPERATION_FAILED;
    struct Scope {};
};

// For functions returning a KX_ code.
template <class Policy = Codes, class Body>
inline uint32_t guarded(Body&& body) noexcept {
    [[maybe_unused]] typename Policy::Scope scope;
    try {
        return std::forward<Body>(body)();
    } catch (const Failure& f) {
        return f.code;
    } catch (const std::bad_alloc&) {
        return Policy::kNoMemory;
    } catch (...) {
        return Policy::kOther;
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

}  // namespace kx
