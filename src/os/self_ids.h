// The calling thread's process and thread ids without a system call.
#pragma once

#include <cstdint>

namespace kx::os {

struct SelfIds {
    int32_t pid;
    int32_t tid;
};

// getpid() and gettid() of the calling thread, asked of the kernel once per
// thread and kept in thread-local storage. A child made by fork() asks
// again: a fork handler forgets the ids of the forking thread, the only
// thread the child has. (A child made without the fork handlers, by
// _Fork() or a raw clone, must not use the library's mutexes before exec.)
SelfIds self_ids() noexcept;

}  // namespace kx::os
