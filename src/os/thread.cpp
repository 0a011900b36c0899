// Worker threads with cooperative stopping, over pthreads.
//
// The record is shared by the caller and the worker and reference-counted:
// KxThreadEnd and KxThreadCloseHandle drop the caller's reference, the
// worker drops its own when its thread ends (after its routine returned or
// was unwound by cancellation). So the record stays valid for as long as the
// worker runs, even when the caller has already let go of it.
//
// A worker that ignores the stop request is cancelled (deferred
// cancellation): it ends at its next cancellation point, at the latest at
// its next KxThreadShouldExit. The thread is detached from the start, so no
// one ever waits for it beyond the grace period.
#include <kxcommon/thread.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

#include "internal/secure.h"

struct KX_THREAD {
    std::atomic<uint32_t> state{KX_THREAD_RUNNING};
    std::atomic<int> refs{2};  // the caller's and the worker's
    KX_THREAD_ROUTINE routine = nullptr;
    void* parameter = nullptr;
    pthread_t handle{};
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;  // guarded by lock
};

namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(50);
constexpr int kLooks = 20;  // the 20th look, after 19 intervals, ends the worker

void unref(KX_THREAD* t) noexcept {
    if (t->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    t->~KX_THREAD();
    kx::wipe(t, sizeof *t);
    std::free(t);
}

// Marks the worker finished and drops its reference. It is the destructor
// of a thread-specific value, so it runs when the thread ends, whether its
// routine returned or cancellation unwound it; the worker's own frame needs
// no cleanup of its own.
void worker_exit(void* arg) {
    auto* t = static_cast<KX_THREAD*>(arg);
    {
        std::lock_guard<std::mutex> g(t->lock);
        t->done = true;
        t->done_cv.notify_all();
    }
    unref(t);
}

// The key whose value's destructor is worker_exit; made once per process.
struct WorkerKey {
    pthread_key_t key{};
    bool ok = pthread_key_create(&key, worker_exit) == 0;
};

const WorkerKey& worker_key() {
    static const WorkerKey k;
    return k;
}

void* worker_main(void* arg) {
    auto* t = static_cast<KX_THREAD*>(arg);
    // Cannot fail: the key exists and this thread holds no value for it yet.
    pthread_setspecific(worker_key().key, t);
    t->routine(t->parameter);
    return nullptr;
}

}  // namespace

KX_API uint32_t KxThreadBegin(KX_THREAD_ROUTINE routine, void* parameter, KX_THREAD** out) {
    if (routine == nullptr || out == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (!worker_key().ok) return KX_ERR_OPERATION_FAILED;
    void* mem = std::malloc(sizeof(KX_THREAD));
    if (mem == nullptr) return KX_ERR_NO_MEMORY;
    auto* t = new (mem) KX_THREAD;
    t->routine = routine;
    t->parameter = parameter;

    pthread_attr_t attr;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(&t->handle, &attr, worker_main, t) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) {
        t->refs.store(1);
        unref(t);
        return KX_ERR_OPERATION_FAILED;
    }
    *out = t;
    return KX_OK;
}

KX_API uint32_t KxThreadShouldExit(KX_THREAD* thread) {
    // A worker that was cancelled by KxThreadEnd ends here, before it reads
    // the record again.
    pthread_testcancel();
    if (thread == nullptr) return 0;
    return thread->state.load() == KX_THREAD_STOP_REQUESTED ? 1 : 0;
}

KX_API uint32_t KxThreadEnd(KX_THREAD* thread) {
    if (thread == nullptr) return KX_ERR_INVALID_PARAMETER;
    thread->state.store(KX_THREAD_STOP_REQUESTED);
    {
        std::unique_lock<std::mutex> g(thread->lock);
        for (int look = 1; !thread->done; ++look) {
            if (look == kLooks) {
                // The worker has not set done, so it has not left its
                // routine and its pthread_t is still valid.
                pthread_cancel(thread->handle);
                break;
            }
            thread->done_cv.wait_for(g, kLookInterval, [thread] { return thread->done; });
        }
    }
    thread->state.store(KX_THREAD_ENDED);
    unref(thread);
    return KX_OK;
}

KX_API uint32_t KxThreadCloseHandle(KX_THREAD* thread) {
    if (thread == nullptr) return KX_ERR_INVALID_PARAMETER;
    unref(thread);
    return KX_OK;
}

KX_API uint32_t KxThreadGetState(KX_THREAD* thread) { return thread == nullptr ? 0 : thread->state.load(); }

KX_API uint32_t KxThreadSetState(KX_THREAD* thread, uint32_t state) {
    if (thread == nullptr || state < KX_THREAD_USER || state > KX_THREAD_ENDED)
        return KX_ERR_INVALID_PARAMETER;
    thread->state.store(state);
    return KX_OK;
}
