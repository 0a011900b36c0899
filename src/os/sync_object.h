// What named mutexes and events share: their handle, the layout header at
// the start of their segment, and opening the segment by object name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include "os/names.h"
#include "os/segment.h"

namespace kx::os {

// Begins every mutex and event segment; tells an opener that the segment
// has the layout it expects.
struct ObjectHeader {
    uint32_t magic;
    uint32_t size;  // sizeof the whole shared structure
};

// The handle handed to callers as void*. `magic` tells mutex and event
// handles apart and is cleared when the handle is closed.
struct SyncHandle {
    uint32_t magic;
    Segment segment;
};

// The shared structure T behind a handle of the given magic, or null.
template <class T>
T* shared_of(void* handle, uint32_t magic) {
    auto* h = static_cast<SyncHandle*>(handle);
    if (h == nullptr || h->magic != magic || !h->segment.valid()) return nullptr;
    return static_cast<T*>(h->segment.data());
}

// The CLOCK_MONOTONIC time `ms` milliseconds from now.
inline timespec monotonic_deadline(uint32_t ms) noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// Opens (create = false) or opens-or-creates the segment of a shared T
// named `name`; a null or empty name gives an unnamed segment. `init`
// prepares a new T after its header is written. Stores a new handle in
// *out. 0 or an errno value; `created` tells whether the object is new.
template <class T, class InitT>
int open_sync_object(ObjectKind kind, uint32_t magic, const char* name, bool create, InitT init, void** out,
                     bool& created) {
    auto prepare = [&](void* mem, size_t) -> int {
        auto* t = static_cast<T*>(mem);
        t->header = {magic, sizeof(T)};
        return init(t, name == nullptr || *name == '\0');
    };
    auto check = [magic](const void* mem, size_t size) {
        const auto* h = static_cast<const ObjectHeader*>(mem);
        return size >= sizeof(T) && h->magic == magic && h->size == sizeof(T);
    };
    auto handle = std::make_unique<SyncHandle>();
    handle->magic = magic;
    created = false;
    int rc = 0;
    if (name == nullptr || *name == '\0') {
        // Event handles are inherited, mutex handles are not: a forked child
        // shares an unnamed event and gets a copy of an unnamed mutex.
        rc = handle->segment.create_private(sizeof(T), prepare, kind == ObjectKind::Event);
        created = true;
    } else {
        const std::string shm = shm_name(object_name(kind, name));
        rc = create ? handle->segment.open_or_create(shm, sizeof(T), prepare, check, created)
                    : handle->segment.open(shm, check);
    }
    if (rc != 0) return rc;
    *out = handle.release();
    return 0;
}

// Closes a handle made by open_sync_object.
inline void close_sync_object(void* handle) noexcept {
    auto* h = static_cast<SyncHandle*>(handle);
    h->magic = 0;
    delete h;
}

}  // namespace kx::os
