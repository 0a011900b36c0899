// Shared segments: the memory under named mutexes, events and shared-memory
// blocks.
//
// A named segment is a POSIX shared-memory object (in /dev/shm) that lives
// while any handle to it is open, like a kernel object:
//  - Creation is atomic: the segment is built and initialised as an unnamed
//    file (O_TMPFILE) and only then linked under its name, so no process
//    ever sees a half-made segment, and of two racing creators one wins and
//    the other opens the winner's segment.
//  - Every handle holds a shared lock (an open-file-description lock on byte
//    0), which the kernel drops when the handle is closed or its process
//    dies. Closing tries to turn that lock into an exclusive one; when that
//    succeeds no other handle exists anywhere and the name is unlinked. An
//    opener that finds the name unlinked under it starts again.
//  - A process made by fork gets a lock of its own for every handle it
//    inherits, taken before the fork, so parent and child count as two
//    holders whichever of them closes first.
//  - So handles of crashed processes never count. A segment that no handle
//    holds (every user ended without closing) is gone: the next opener finds
//    it with an exclusive lock granted, removes it and carries on as for a
//    missing name, so its contents never reach anyone.
// Segments are created with mode 0600 and a segment owned by another user
// is refused (EACCES). An unnamed segment is anonymous memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kx::os {

class Segment {
public:
    // Prepares a new segment's memory before anyone else can see it; 0 or
    // an errno value that abandons the creation.
    using Init = std::function<int(void* memory, size_t size)>;
    // Tells whether an existing segment's memory has the expected layout.
    using Check = std::function<bool(const void* memory, size_t size)>;

    Segment() = default;
    ~Segment() { close(); }
    Segment(Segment&& other) noexcept { *this = std::move(other); }
    Segment& operator=(Segment&& other) noexcept;
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    // Opens the existing segment `name` (a shared-memory name, "/..."). 0 or
    // an errno value: ENOENT when it does not exist (or no handle holds it),
    // EACCES when it belongs to another user, EPROTO when its layout fails
    // `check`.
    int open(const std::string& name, const Check& check);
    // Opens `name`, or creates it with `size` bytes prepared by `init` when
    // it does not exist; `created` tells which. With `likely_new` the
    // creation is tried first, which saves a lookup when the name is most
    // likely free; the outcome is the same.
    int open_or_create(const std::string& name, size_t size, const Init& init, const Check& check,
                       bool& created, bool likely_new = false);
    // Memory for an unnamed object: private to the process, or with
    // `fork_shared` shared with the children it forks (as an inherited
    // handle would be).
    int create_private(size_t size, const Init& init, bool fork_shared);

    void* data() const { return addr_; }
    size_t size() const { return size_; }
    bool valid() const { return addr_ != nullptr; }
    // Unmaps; unlinks the name when this was its last handle anywhere.
    void close() noexcept;
    // Unmaps and closes without unlinking; the mapping is abandoned on purpose
    // (used when memory may still be referenced, see the mutex).
    void leak() noexcept;

private:
    // One look at `name`: 0 with fd_ holding a shared lock on it, EAGAIN to
    // look again at once, EBUSY to look again shortly, else an errno value.
    int look(const std::string& name);
    // Maps the segment of fd_ and checks its layout.
    int map(const Check& check);
    int create_named(const std::string& name, size_t size, const Init& init);

    int fd_ = -1;  // a named segment's descriptor, holding its lifetime lock
    void* addr_ = nullptr;
    size_t size_ = 0;
    std::string name_;
};

// The POSIX shared-memory name of an object name: "/" + the name with "%",
// "/", "\\" and "~" escaped as %XX. A result longer than the system allows
// keeps its first part and ends in "~" and a 64-bit digest of the whole
// object name.
std::string shm_name(const std::string& object_name);

}  // namespace kx::os
