// Bytes from the kernel's CSPRNG: the one source of randomness of the
// library (keys, nonces, padding, identifiers).
#pragma once

#include <cstddef>

namespace kx {

// Fills n bytes from getrandom, or from /dev/urandom where the system call
// is unavailable (old kernels, sandboxes that filter it). Returns 0, or the
// errno of the source that failed last; what a failure means is the
// caller's to decide (nothing random may be handed out in its place).
int system_random(void* out, size_t n) noexcept;

}  // namespace kx
