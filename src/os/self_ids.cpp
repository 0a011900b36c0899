// Process and thread ids of the calling thread, cached per thread.
#include "os/self_ids.h"

#include <pthread.h>
#include <unistd.h>

namespace kx::os {
namespace {

thread_local SelfIds t_ids{0, 0};  // tid 0: not asked yet

void forget_ids() noexcept { t_ids = {0, 0}; }

}  // namespace

SelfIds self_ids() noexcept {
    if (t_ids.tid != 0) [[likely]]
        return t_ids;
    const SelfIds ids{static_cast<int32_t>(getpid()), static_cast<int32_t>(gettid())};
    // The handler is registered before any ids are kept, so no fork copies
    // kept ids without it; without a handler nothing is kept.
    static const bool registered = pthread_atfork(nullptr, nullptr, forget_ids) == 0;
    if (registered) t_ids = ids;
    return ids;
}

}  // namespace kx::os
