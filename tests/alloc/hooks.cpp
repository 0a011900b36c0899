// The allocators of the kx_test_alloc binary (hooks.h).
#include "hooks.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" {
// The link's --wrap=malloc sends plain malloc references in this binary to __wrap_malloc and binds
// __real_malloc to the C library's own. take has to call this name: a plain malloc there would
// come back to take without end.
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void __real_free(void*);
}

namespace kxt::alloc {
namespace {

std::atomic<uint64_t> countdown{0};  // allocations until the failure; 0 none
std::atomic<bool> armed{false};
std::atomic<bool> injected{false};
std::atomic<uint64_t> counted{0};
std::atomic<int64_t> blocks{0};
bool hooked = false;

// True when this allocation is the one to fail.
bool fail_now() {
    // While disarmed, allocations are neither counted nor failed, so what runs outside arm and
    // disarm does not shift n.
    if (!armed.load(std::memory_order_relaxed)) return false;
    counted.fetch_add(1, std::memory_order_relaxed);
    uint64_t left = countdown.load(std::memory_order_relaxed);
    // Zero means count only, and countdown also rests there after a failure, so a failure fires
    // once. With arm(3), three calls read 3, 2 and 1, and the third returns true.
    if (left == 0) return false;
    countdown.store(left - 1, std::memory_order_relaxed);
    if (left != 1) return false;
    injected.store(true, std::memory_order_relaxed);
    return true;
}

void* take(size_t n) {
    if (fail_now()) return nullptr;
    // malloc(0) may return null, which new_block would take for a failure and throw.
    void* p = __real_malloc(n == 0 ? 1 : n);
    if (p != nullptr) blocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

// Aligned blocks come from posix_memalign and are freed like the others.
void* take_aligned(size_t n, size_t align) {
    if (fail_now()) return nullptr;
    void* p = nullptr;
    // posix_memalign rejects alignments below the pointer size, so a request for 4 is raised to 8
    // where pointers have 8 bytes.
    if (::posix_memalign(&p, align < sizeof(void*) ? sizeof(void*) : align, n == 0 ? 1 : n) != 0)
        return nullptr;
    blocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void give(void* p) {
    // Freeing null is legal and must not lower the count of blocks.
    if (p == nullptr) return;
    blocks.fetch_sub(1, std::memory_order_relaxed);
    __real_free(p);
}

void* resize(void* p, size_t n) {
    if (p == nullptr) return take(n);
    if (n == 0) {
        give(p);
        return nullptr;
    }
    // An injected failure leaves p valid and still counted, as realloc promises its caller. A
    // success swaps one block for another, so blocks stays as it is.
    if (fail_now()) return nullptr;
    return __real_realloc(p, n);
}

void* ossl_malloc(size_t n, const char*, int) { return take(n); }
void* ossl_realloc(void* p, size_t n, const char*, int) { return resize(p, n); }
void ossl_free(void* p, const char*, int) { give(p); }

// Before any static constructor of the library or the test runs OpenSSL.
[[gnu::constructor(101)]] void install_openssl_hooks() {
    // OpenSSL accepts the functions only until its first allocation and returns 0 after that; the
    // result is kept for openssl_hooked().
    hooked = CRYPTO_set_mem_functions(ossl_malloc, ossl_realloc, ossl_free) == 1;
}

}  // namespace

void arm(uint64_t n) {
    injected.store(false);
    counted.store(0);
    countdown.store(n);
    // Switched on last, so the first counted allocation finds the counters already reset.
    armed.store(true);
}

uint64_t disarm() {
    armed.store(false);
    countdown.store(0);
    // counted and injected keep their values until the next arm, so both can still be read after
    // disarm.
    return counted.load();
}

bool fired() { return injected.load(); }
int64_t live() { return blocks.load(); }
bool openssl_hooked() { return hooked; }

}  // namespace kxt::alloc

// ---- the C allocator of the code linked into this binary (-Wl,--wrap=...)

extern "C" {
void* __wrap_malloc(size_t n) { return kxt::alloc::take(n); }
void* __wrap_calloc(size_t count, size_t size) {
    // The division tests for overflow without overflowing itself; a request that is too large
    // returns null before it is counted.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* p = kxt::alloc::take(count * size);
    // take returns uninitialized memory, so calloc's promise of zeros is kept here.
    if (p != nullptr) __builtin_memset(p, 0, count * size);
    return p;
}
void* __wrap_realloc(void* p, size_t n) { return kxt::alloc::resize(p, n); }
void __wrap_free(void* p) { kxt::alloc::give(p); }
}

// ---- operator new and delete, for the whole process

namespace {
void* new_block(size_t n) {
    void* p = kxt::alloc::take(n);
    // No new-handler is called: countdown is 0 after the failure, so a retry would succeed and
    // hide it.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* new_aligned(size_t n, std::align_val_t a) {
    void* p = kxt::alloc::take_aligned(n, static_cast<size_t>(a));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(size_t n) { return new_block(n); }
void* operator new[](size_t n) { return new_block(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return kxt::alloc::take(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return kxt::alloc::take(n); }
void* operator new(size_t n, std::align_val_t a) { return new_aligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return new_aligned(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return kxt::alloc::take_aligned(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return kxt::alloc::take_aligned(n, static_cast<size_t>(a));
}
// The delete forms can all share give, because plain and aligned blocks alike go back through the
// C library's free.
void operator delete(void* p) noexcept { kxt::alloc::give(p); }
void operator delete[](void* p) noexcept { kxt::alloc::give(p); }
void operator delete(void* p, size_t) noexcept { kxt::alloc::give(p); }
void operator delete[](void* p, size_t) noexcept { kxt::alloc::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { kxt::alloc::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { kxt::alloc::give(p); }
void operator delete(void* p, std::align_val_t) noexcept { kxt::alloc::give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { kxt::alloc::give(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { kxt::alloc::give(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { kxt::alloc::give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { kxt::alloc::give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { kxt::alloc::give(p); }
