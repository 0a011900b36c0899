// The named mutexes as other parts of the OS layer use them.
#pragma once

#include <cstdint>

namespace kx::os {

// KxMutexCreate (out not null). With `likely_new` creation is tried before
// a lookup, for a name that is most likely free, such as the guard of a
// block that was just created; the result is the same either way.
uint32_t create_mutex(const char* name, bool likely_new, void** out);

}  // namespace kx::os
