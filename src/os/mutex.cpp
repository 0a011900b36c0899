// Named and private mutexes.
//
// A mutex is a process-shared, robust, recursive pthread mutex in its own
// segment. Robust: when the owning thread or process dies, the next wait
// gets EOWNERDEAD, makes the mutex consistent and owns it (an abandoned
// mutex counts as acquired). The segment also records which thread owns the
// mutex and through which mapping, because a locked robust mutex sits in its
// owner thread's robust list: its mapping must not go away while it is there.
#include <kxcommon/sync.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "internal/guard.h"
#include "os/sync_object.h"

namespace kx::os {
namespace {

constexpr uint32_t kMutexMagic = 0x584D584Bu;  // "KXMX"

struct SharedMutex {
    ObjectHeader header;
    pthread_mutex_t mutex;
    // The owner, written only by the owning thread; others read them to
    // learn that they are not the owner.
    int32_t owner_pid;
    int32_t owner_tid;
    uint64_t owner_view;  // address of `mutex` in the mapping it was locked through
    uint32_t depth;       // levels held by the owner
};

template <class T>
T load(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <class T>
void store(T& field, T value) {
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

int init_mutex(SharedMutex* m, bool private_object) {
    pthread_mutexattr_t a;
    int rc = pthread_mutexattr_init(&a);
    if (rc != 0) return rc;
    rc = pthread_mutexattr_setpshared(&a, private_object ? PTHREAD_PROCESS_PRIVATE : PTHREAD_PROCESS_SHARED);
    if (rc == 0) rc = pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    if (rc == 0) rc = pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutex_init(&m->mutex, &a);
    pthread_mutexattr_destroy(&a);
    return rc;
}

bool owned_by_caller(const SharedMutex* m) {
    return load(m->owner_pid) == getpid() && load(m->owner_tid) == gettid();
}

// 0 once acquired, else an errno value (EBUSY, ETIMEDOUT, ...).
int lock(SharedMutex* m, uint32_t timeout) {
    int rc;
    if (timeout == KX_INFINITE) {
        rc = pthread_mutex_lock(&m->mutex);
    } else if (timeout == 0) {
        rc = pthread_mutex_trylock(&m->mutex);
    } else {
        const timespec until = monotonic_deadline(timeout);
        rc = pthread_mutex_clocklock(&m->mutex, CLOCK_MONOTONIC, &until);
    }
    if (rc == EOWNERDEAD) {
        // Abandoned: the dead owner's levels are gone, ours is the first.
        rc = pthread_mutex_consistent(&m->mutex);
        m->depth = 0;
    }
    if (rc != 0) return rc;
    if (m->depth == 0) {
        store(m->owner_pid, static_cast<int32_t>(getpid()));
        store(m->owner_tid, static_cast<int32_t>(gettid()));
        store(m->owner_view, reinterpret_cast<uint64_t>(&m->mutex));
    }
    ++m->depth;
    return 0;
}

int unlock(SharedMutex* m) {
    if (owned_by_caller(m) && --m->depth == 0) {
        store(m->owner_pid, 0);
        store(m->owner_tid, 0);
        store(m->owner_view, uint64_t{0});
    }
    return pthread_mutex_unlock(&m->mutex);  // EPERM when the caller is not the owner
}

// Whether this mapping may be unmapped: not while a live thread of this
// process holds the mutex through it. The calling thread gives its own
// levels back first.
bool release_view(SharedMutex* m) {
    if (load(m->owner_pid) != getpid() || load(m->owner_view) != reinterpret_cast<uint64_t>(&m->mutex))
        return true;
    if (load(m->owner_tid) == gettid()) {
        while (m->depth > 0) unlock(m);
        return true;
    }
    // Another thread owns it through this mapping; a thread that has died
    // was taken off the robust list by the kernel.
    return syscall(SYS_tgkill, getpid(), load(m->owner_tid), 0) != 0 && errno == ESRCH;
}

}  // namespace
}  // namespace kx::os

using kx::os::SharedMutex;

KX_API uint32_t KxMutexCreate(const char* name, void** out) {
    if (out == nullptr) return KX_ERR_INVALID_PARAMETER;
    *out = nullptr;
    return kx::guarded([&]() -> uint32_t {
        bool created = false;
        return static_cast<uint32_t>(kx::os::open_sync_object<SharedMutex>(
            kx::os::ObjectKind::Mutex, kx::os::kMutexMagic, name, true, kx::os::init_mutex, out, created));
    });
}

KX_API uint32_t KxMutexOpen(const char* name, void** out) {
    if (name == nullptr || *name == '\0' || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    *out = nullptr;
    return kx::guarded([&]() -> uint32_t {
        bool created = false;
        int rc = kx::os::open_sync_object<SharedMutex>(kx::os::ObjectKind::Mutex, kx::os::kMutexMagic, name,
                                                       false, kx::os::init_mutex, out, created);
        return rc == 0 ? KX_OK : KX_ERR_OPEN_FAILED;
    });
}

KX_API uint32_t KxMutexWait(void* mutex, uint32_t timeout) {
    if (mutex == nullptr) return KX_ERR_INVALID_PARAMETER;
    SharedMutex* m = kx::os::shared_of<SharedMutex>(mutex, kx::os::kMutexMagic);
    if (m == nullptr || kx::os::lock(m, timeout) != 0) return KX_ERR_WAIT_FAILED;
    return KX_OK;
}

KX_API uint32_t KxMutexRelease(void* mutex) {
    if (mutex == nullptr) return KX_ERR_INVALID_PARAMETER;
    SharedMutex* m = kx::os::shared_of<SharedMutex>(mutex, kx::os::kMutexMagic);
    if (m == nullptr) return EBADF;
    return static_cast<uint32_t>(kx::os::unlock(m));
}

KX_API uint32_t KxMutexDestroy(void* mutex) {
    if (mutex == nullptr) return KX_ERR_INVALID_PARAMETER;
    SharedMutex* m = kx::os::shared_of<SharedMutex>(mutex, kx::os::kMutexMagic);
    if (m == nullptr) return EBADF;
    // The segment of a mutex another thread still holds through this handle
    // stays mapped: its robust list points into it.
    if (!kx::os::release_view(m)) static_cast<kx::os::SyncHandle*>(mutex)->segment.leak();
    kx::os::close_sync_object(mutex);
    return KX_OK;
}
