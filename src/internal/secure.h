// Wiping and constant-time helpers.
//
// Every secret (key schedules, private scalars, intermediate digests of key
// material) is wiped through KxMemSafeClear before its memory is released or
// goes out of scope. The helpers here make that automatic.
#pragma once

#include <kxcommon/frame.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace kx {

// Wipes n bytes (any size) through KxMemSafeClear.
inline void wipe(void* p, size_t n) noexcept {
    auto* b = static_cast<uint8_t*>(p);
    while (n > 0) {
        uint32_t chunk = n > 0x80000000u ? 0x80000000u : static_cast<uint32_t>(n);
        KxMemSafeClear(b, chunk);
        b += chunk;
        n -= chunk;
    }
}

template <class T>
inline void wipe_object(T& obj) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    wipe(&obj, sizeof obj);
}

// Holds a trivially copyable value (a key schedule, a state) and wipes it
// when it goes out of scope.
template <class T>
struct Wiped {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { wipe(&value, sizeof value); }
    T* operator->() { return &value; }
    T& operator*() { return value; }
};

// Allocator that wipes memory before giving it back.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T* p, size_t n) noexcept {
        wipe(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

// A byte buffer for secrets: wiped when freed or reallocated.
using SecureBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

// Constant-time comparison of n bytes: true when equal. The time depends
// only on n.
inline bool ct_equal(const void* a, const void* b, size_t n) noexcept {
    auto* x = static_cast<const volatile uint8_t*>(a);
    auto* y = static_cast<const volatile uint8_t*>(b);
    uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i) diff |= static_cast<uint8_t>(x[i] ^ y[i]);
    return diff == 0;
}

// All-ones when x == 0, else 0, without branching.
inline uint32_t ct_is_zero_mask(uint32_t x) noexcept {
    return static_cast<uint32_t>(0) - (((~x) & (x - 1)) >> 31);
}

// mask must be all-ones or zero: returns a when all-ones, b when zero.
inline uint32_t ct_select(uint32_t mask, uint32_t a, uint32_t b) noexcept { return (a & mask) | (b & ~mask); }

// The points where a value computed from secrets becomes public: a check's
// verdict that the caller learns anyway (a padding is valid, a tag matches,
// a secret value is zero), or the length such a verdict hands out. Each
// returns its argument; only what follows may branch on it. The
// constant-time check (tests/ct) excuses the branches inside these two
// functions, and nothing else, and sees their results as public values.
bool ct_declassify(bool verdict) noexcept;
uint32_t ct_declassify(uint32_t value) noexcept;

}  // namespace kx
