// Named mutexes and shared-memory blocks beside the raw POSIX calls they
// rest on, in one process.
//
//  - Os/MutexLockUnlock: KxMutexWait + KxMutexRelease on a named mutex, no
//    contention, beside pthread_mutex_lock + unlock on a mutex of the same
//    kind (process-shared, robust, recursive) in a shared mapping.
//  - Os/ShareMemCreateClose: KxShareMemOpen of a new 4 KiB block +
//    KxShareMemClose (which removes it, being its last handle) beside
//    shm_open(O_CREAT | O_EXCL) + ftruncate + mmap + a write of the first
//    word + munmap + close + shm_unlink (`raw`). A block is two named
//    objects, its memory and its guard mutex: `raw-pair` makes both.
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

// A name no other process uses; `lead` is "/" for shm_open.
std::string unique_name(const char* what, const char* lead = "") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%skx-bench-%s-%d", lead, what, static_cast<int>(getpid()));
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
    void* mem =
        mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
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

// One raw object: created, its first word written, unmapped, removed. False
// when a call fails.
bool raw_object(const std::string& name, size_t size) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    void* p = ok ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (p != MAP_FAILED) {
        *static_cast<volatile uint32_t*>(p) = static_cast<uint32_t>(size);
        munmap(p, size);
    }
    close(fd);
    shm_unlink(name.c_str());
    return ok && p != MAP_FAILED;
}

void BM_ShareMemCreateClose_Raw(benchmark::State& st) {
    const std::string name = unique_name("raw-block", "/");
    for (auto _ : st)
        if (!raw_object(name, kBlockSize + 4)) {
            st.SkipWithError("raw shared memory failed");
            return;
        }
}

// What a block is made of, in raw calls: its memory and its guard's.
void BM_ShareMemCreateClose_RawPair(benchmark::State& st) {
    const std::string block = unique_name("raw-block", "/");
    const std::string guard = unique_name("raw-guard", "/");
    for (auto _ : st)
        if (!raw_object(block, kBlockSize + 4) || !raw_object(guard, sizeof(pthread_mutex_t))) {
            st.SkipWithError("raw shared memory failed");
            return;
        }
}

}  // namespace

BENCHMARK(BM_MutexLockUnlock_Kx)->Name("Os/MutexLockUnlock/kx");
BENCHMARK(BM_MutexLockUnlock_Raw)->Name("Os/MutexLockUnlock/raw");
BENCHMARK(BM_ShareMemCreateClose_Kx)->Name("Os/ShareMemCreateClose/kx");
BENCHMARK(BM_ShareMemCreateClose_Raw)->Name("Os/ShareMemCreateClose/raw");
BENCHMARK(BM_ShareMemCreateClose_RawPair)->Name("Os/ShareMemCreateClose/raw-pair");
