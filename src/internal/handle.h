// Opaque handles that recognise themselves.
//
// A context handed to callers as an opaque pointer derives from
// `kx::Tagged<Magic>`: the constructor stamps the magic value, `kx::live`
// tells a handle of that kind from a null, foreign or released one, and the
// destructor clears the stamp, so a second release or a use after release
// is refused (KX_ERR_INVALID_PARAMETER, or the family's own code) instead of
// running on freed state. This is a guard against caller mistakes, not a
// security boundary: a pointer that was never a handle may still fault.
//
//     struct KX_HASH_CTX : kx::Tagged<0x4B584831u> { ... };
//     if (!kx::live(ctx)) return KX_ERR_INVALID_PARAMETER;
#pragma once

#include <cstdint>

namespace kx {

template <uint32_t Magic>
struct Tagged {
    static constexpr uint32_t kMagic = Magic;
    volatile uint32_t tag_ = Magic;

    Tagged() = default;
    Tagged(const Tagged&) : tag_(Magic) {}
    Tagged& operator=(const Tagged&) { return *this; }
    ~Tagged() { tag_ = 0; }
};

// True when `h` is a live handle of its kind. A released handle's memory
// may be read here after it was freed, which is the point of the check, so
// the read is kept out of the sanitizers' view (such a function is not
// inlined into instrumented code).
template <class T>
__attribute__((no_sanitize("address", "thread"))) inline bool live(const T* h) noexcept {
    return h != nullptr && h->tag_ == T::kMagic;
}

}  // namespace kx
