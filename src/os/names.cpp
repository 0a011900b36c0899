// Object names of the named mutexes, events and shared-memory blocks, and
// the process's namespace record that supplies their prefix. The record
// keeps only the boundary and alias names, under a std::mutex; nothing in
// it is a system handle.
#include "os/names.h"

#include <kxcommon/os.h>
#include <kxcommon/str.h>

#include <mutex>

namespace kx::os {
namespace {

// Versions below this code (Vista workstation) have no private namespaces.
constexpr uint32_t kFirstNamespaceVersion = 0x225;

// The namespace record. On this platform the objects of one user share one
// namespace without any system handle, so the record only keeps the names
// it was opened with; it is process-local and guarded by its mutex.
struct NamespaceRecord {
    std::mutex lock;
    bool open = false;
    char boundary[260] = {};
    char alias[260] = {};
};

NamespaceRecord& record() {
    static NamespaceRecord r;
    return r;
}

void open_locked(NamespaceRecord& r) {
    if (r.open) return;
    KxStrCopy(r.boundary, sizeof r.boundary, kBoundaryName);
    KxStrCopy(r.alias, sizeof r.alias, kNamespaceAlias);
    r.open = true;
}

struct Layout {
    const char* infix;
    size_t buffer;  // characters of the name buffer, terminator included
};

Layout layout(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Mutex:
            return {"\\Mutex", 260};
        case ObjectKind::Event:
            return {"\\Event", 256};
        case ObjectKind::SharedMemory:
            break;
    }
    return {"\\SHARE_MEMORY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280", 260};
}

}  // namespace

std::string object_name(ObjectKind kind, const char* caller) {
    const Layout l = layout(kind);
    char name[260];
    KxStrCopy(name, l.buffer, "Global");
    if (KxOsGetVersion() >= kFirstNamespaceVersion) {
        NamespaceRecord& r = record();
        std::lock_guard<std::mutex> g(r.lock);
        open_locked(r);
        KxStrCopy(name, l.buffer, r.alias);
    }
    KxStrCat(name, l.buffer, l.infix);
    KxStrCat(name, l.buffer, caller);
    return name;
}

void namespace_open() {
    NamespaceRecord& r = record();
    std::lock_guard<std::mutex> g(r.lock);
    open_locked(r);
}

void namespace_close() {
    NamespaceRecord& r = record();
    std::lock_guard<std::mutex> g(r.lock);
    r.open = false;
}

bool namespace_is_open() {
    NamespaceRecord& r = record();
    std::lock_guard<std::mutex> g(r.lock);
    return r.open;
}

}  // namespace kx::os
