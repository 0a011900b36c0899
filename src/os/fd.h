// A file descriptor owned by a scope.
#pragma once

#include <unistd.h>

namespace kx::os {

// Closes its descriptor at the end of its scope unless released.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives the descriptor up to the caller.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes it now: true when close succeeded (a write may report its
    // failure only here).
    bool close_checked() { return ::close(release()) == 0; }

private:
    int fd_;
};

}  // namespace kx::os
