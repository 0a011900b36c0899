// Operating-system services: `kx sysinfo`, and the self-tests of the atomic
// counters and of mutexes and events.
#include <kxcommon.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "tool.h"

namespace kxtool {
namespace {

int run_sysinfo(const Args& args) {
    if (!args.empty()) return fail(kExitUsage, "sysinfo takes no arguments");
    uint32_t language = 0;
    KxOsGetLanguage(&language);
    char uuid[37];
    if (uint32_t rc = KxGenUuid(uuid, sizeof uuid))
        return fail(kExitFailed, "KxGenUuid failed: " + std::to_string(rc));
    std::printf("version     0x%08X\n", KxOsGetVersion());
    std::printf("language    %u\n", language);
    std::printf("64-bit      %u\n", KxOsIs64Bit());
    std::printf("ticks       %u\n", KxOsGetTickCount());
    std::printf("ticks64     %" PRIu64 "\n", KxOsGetTickCount64());
    std::printf("pid         %u\n", KxOsGetCurrentPid());
    std::printf("tid         %u\n", KxOsGetCurrentTid());
    std::printf("uuid        %s\n", uuid);
    return 0;
}

bool kat_atomics() {
    int32_t v = 5;
    if (KxAtomicAdd32(&v, 3) != 5 || v != 8) return false;
    if (KxAtomicSub32(&v, 10) != 8 || v != -2) return false;
    v = 1;
    if (KxAtomicCAS32(&v, 0, 9) != 0 || v != 1) return false;
    if (KxAtomicCASVal32(&v, 0, 9) != 1 || v != 1) return false;
    return KxAtomicCAS32(&v, 1, 9) == 1 && v == 9;
}

// Private (unnamed) objects only: the self-test leaves nothing behind.
bool kat_sync() {
    void* m = nullptr;
    void* e = nullptr;
    if (KxMutexCreate(nullptr, &m) != KX_OK) return false;
    bool ok = KxMutexWait(m, 0) == KX_OK && KxMutexWait(m, 0) == KX_OK &&  // recursive
              KxMutexRelease(m) == KX_OK && KxMutexRelease(m) == KX_OK &&
              KxMutexRelease(m) == EPERM;  // no longer the owner
    KxMutexDestroy(m);
    if (KxEventCreate(nullptr, &e) != KX_OK) return false;
    ok = ok && KxEventWait(e, 0) == KX_ERR_TIMEOUT && KxEventSet(e) == KX_OK && KxEventWait(e, 0) == KX_OK &&
         KxEventWait(e, 0) == KX_OK &&  // manual reset
         KxEventReset(e) == KX_OK && KxEventWait(e, 0) == KX_ERR_TIMEOUT;
    KxEventClose(e);
    return ok;
}

}  // namespace

KX_COMMAND(sysinfo, "sysinfo", run_sysinfo);
KX_SELFTEST(atomics, 70, "atomic counters", kat_atomics);
KX_SELFTEST(sync, 70, "mutexes and events", kat_sync);

}  // namespace kxtool
