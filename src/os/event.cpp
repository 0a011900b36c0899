// Named and unnamed manual-reset events (an unnamed one is shared with
// forked children, as an inherited handle).
//
// An event is one 32-bit word in its segment: bit 0 is the signalled state,
// the bits above count the sets. Waiters sleep on the word with a futex, so
// the event keeps no per-waiter state and a waiter that dies leaves nothing
// behind (a process-shared condition variable cannot promise that). A
// waiter returns when the word shows the event set, or shows that a set
// happened since it began waiting even if a reset followed at once.
#include <kxcommon/sync.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "internal/guard.h"
#include "os/sync_object.h"

namespace kx::os {
namespace {

constexpr uint32_t kEventMagic = 0x5645584Bu;  // "KXEV"
constexpr uint32_t kSignalled = 1;

struct SharedEvent {
    ObjectHeader header;
    uint32_t word;
};

int init_event(SharedEvent* e, bool) {
    e->word = 0;
    return 0;
}

uint32_t load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }

// Sleeps while *word == expected, until `until` (CLOCK_MONOTONIC, absolute)
// when given. 0 on wake-up, else an errno value (ETIMEDOUT, EAGAIN, EINTR).
// Never FUTEX_PRIVATE_FLAG: every event word, named or not, may be shared
// with other processes.
int futex_wait(uint32_t* word, uint32_t expected, const timespec* until) {
    long rc = syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, until, nullptr, FUTEX_BITSET_MATCH_ANY);
    return rc == 0 ? 0 : errno;
}

void futex_wake_all(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

uint32_t wait(SharedEvent* e, uint32_t timeout) {
    const uint32_t seen = load(&e->word);
    if (seen & kSignalled) return KX_OK;
    if (timeout == 0) return KX_ERR_TIMEOUT;
    timespec until{};
    const timespec* deadline = nullptr;
    if (timeout != KX_INFINITE) {
        until = monotonic_deadline(timeout);
        deadline = &until;
    }
    for (;;) {
        const int rc = futex_wait(&e->word, seen, deadline);
        // Any change of the word since `seen` (not signalled) is a set.
        if (load(&e->word) != seen) return KX_OK;
        if (rc == ETIMEDOUT) return KX_ERR_TIMEOUT;
        if (rc != 0 && rc != EINTR && rc != EAGAIN) return static_cast<uint32_t>(rc);
    }
}

void set(SharedEvent* e) {
    uint32_t v = load(&e->word);
    while (!(v & kSignalled)) {
        // Count the set in the upper bits and raise the signalled bit.
        if (__atomic_compare_exchange_n(&e->word, &v, (v + 2) | kSignalled, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
            futex_wake_all(&e->word);
            return;
        }
    }
}

void reset(SharedEvent* e) { __atomic_fetch_and(&e->word, ~kSignalled, __ATOMIC_SEQ_CST); }

SharedEvent* event_of(void* handle) { return shared_of<SharedEvent>(handle, kEventMagic); }

}  // namespace
}  // namespace kx::os

using kx::os::SharedEvent;

KX_API uint32_t KxEventCreate(const char* name, void** out) {
    if (out == nullptr) return KX_ERR_INVALID_PARAMETER;
    *out = nullptr;
    return kx::guarded([&]() -> uint32_t {
        bool created = false;
        int rc = kx::os::open_sync_object<SharedEvent>(kx::os::ObjectKind::Event, kx::os::kEventMagic, name,
                                                       true, kx::os::init_event, out, created);
        if (rc != 0) return static_cast<uint32_t>(rc);
        return created ? KX_OK : EEXIST;
    });
}

KX_API uint32_t KxEventOpen(const char* name, void** out) {
    if (name == nullptr || *name == '\0' || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    *out = nullptr;
    return kx::guarded([&]() -> uint32_t {
        bool created = false;
        return static_cast<uint32_t>(kx::os::open_sync_object<SharedEvent>(
            kx::os::ObjectKind::Event, kx::os::kEventMagic, name, false, kx::os::init_event, out, created));
    });
}

KX_API uint32_t KxEventClose(void* event) {
    if (event == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (kx::os::event_of(event) == nullptr) return EBADF;
    kx::os::close_sync_object(event);
    return KX_OK;
}

KX_API uint32_t KxEventWait(void* event, uint32_t timeout) {
    if (event == nullptr) return KX_ERR_INVALID_PARAMETER;
    SharedEvent* e = kx::os::event_of(event);
    return e == nullptr ? EBADF : kx::os::wait(e, timeout);
}

KX_API uint32_t KxEventSet(void* event) {
    if (event == nullptr) return KX_ERR_INVALID_PARAMETER;
    SharedEvent* e = kx::os::event_of(event);
    if (e == nullptr) return EBADF;
    kx::os::set(e);
    return KX_OK;
}

KX_API uint32_t KxEventReset(void* event) {
    if (event == nullptr) return KX_ERR_INVALID_PARAMETER;
    SharedEvent* e = kx::os::event_of(event);
    if (e == nullptr) return EBADF;
    kx::os::reset(e);
    return KX_OK;
}
