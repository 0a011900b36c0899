// Named mutexes and shared-memory blocks beside the raw POSIX calls they
// rest on, in one process.
//
//  - Os/MutexLockUnlock: KxMutexWait + KxMutexRelease on a named mutex, no
//    contention, beside pthread_mutex_lock + unlock on a mutex of the same
//    kind (process-shared, robust, recursive) in a shared mapping.
//  - Os/ShareMemCreateClose: KxShareMemOpen of a new 4 KiB block +
//    KxShareMemClose (which removes it, being its last handle) beside
//    shm_open(O_CREAT | O_EXCL) + ftruncate + mmap + munmap + close +
//    shm_unlink. The block also creates and removes its guarding mutex.
#include <kxcommon.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr uint32_t kBlockSize = 4096;

// A name no other process uses.
std::string unique_name(const char* what) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "kx-bench-%s-%d", what, static_cast<int>(getpid()));
    return buf;
}

void BM_MutexLockUnlock_Kx(benchmark::State& st) {
    void* m = nullptr;
    if (KxMutexCreate(unique_name("mutex").c_str(), &m) != KX_OK) {
        st.SkipWithError("KxMutexCreate failed");
        return;
    }
    for (auto _ : st) {
        benchmark::DoNotOptimize(KxMutexWait(m, KX_INFINITE));
        benchmark::DoNotOptimize(KxMutexRelease(m));
    }
    KxMutexDestroy(m);
}

void BM_MutexLockUnlock_Raw(benchmark::State& st) {
    void* mem = mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        st.SkipWithError("mmap failed");
        return;
    }
    auto* m = static_cast<pthread_mutex_t*>(mem);
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
    for (auto _ : st) {
        benchmark::DoNotOptimize(pthread_mutex_lock(m));
        benchmark::DoNotOptimize(pthread_mutex_unlock(m));
    }
    pthread_mutex_destroy(m);
    munmap(mem, sizeof(pthread_mutex_t));
}

void BM_ShareMemCreateClose_Kx(benchmark::State& st) {
    const std::string name = unique_name("block");
    for (auto _ : st) {
        KX_SHARE_MEM* b = nullptr;
        if (KxShareMemOpen(name.c_str(), kBlockSize, &b) != KX_OK) {
            st.SkipWithError("KxShareMemOpen failed");
            return;
        }
        KxShareMemClose(b);
    }
}

void BM_ShareMemCreateClose_Raw(benchmark::State& st) {
    const std::string name = "/" + unique_name("raw-block");
    for (auto _ : st) {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, kBlockSize + 4) != 0) {
            st.SkipWithError("shm_open/ftruncate failed");
            if (fd >= 0) close(fd);
            shm_unlink(name.c_str());
            return;
        }
        void* p = mmap(nullptr, kBlockSize + 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        benchmark::DoNotOptimize(p);
        if (p != MAP_FAILED) munmap(p, kBlockSize + 4);
        close(fd);
        shm_unlink(name.c_str());
    }
}

}  // namespace

BENCHMARK(BM_MutexLockUnlock_Kx)->Name("Os/MutexLockUnlock/kx");
BENCHMARK(BM_MutexLockUnlock_Raw)->Name("Os/MutexLockUnlock/raw");
BENCHMARK(BM_ShareMemCreateClose_Kx)->Name("Os/ShareMemCreateClose/kx");
BENCHMARK(BM_ShareMemCreateClose_Raw)->Name("Os/ShareMemCreateClose/raw");
