// Named and unnamed segments (see segment.h for the lifetime rules), the
// registry that gives a forked child its own lifetime locks, and the
// mapping of object names to POSIX shared-memory names.
#include "os/segment.h"

#include <kxcommon/frame.h>

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "os/fd.h"

namespace kx::os {
namespace {

// Where POSIX shared-memory names live; shm_open opens the same files.
constexpr const char* kShmDir = "/dev/shm";
// Looks at a name that keeps vanishing under the opener before giving up.
constexpr int kAttempts = 100;

// "/proc/self/fd/N": opening it opens the file of descriptor N anew.
std::string fd_path(int fd) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return self;
}

// Sets the lifetime lock on byte 0 without waiting: an open-file-description
// lock, owned by that open and dropped by the kernel when its last
// descriptor closes, also when its process dies. 0, EAGAIN when another open
// holds a conflicting lock, or an errno value.
int lifetime_lock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
        if (errno == EACCES) return EAGAIN;  // POSIX allows either for a conflict
        if (errno != EINTR) return errno;
    }
}

// The descriptors of the named segments open in this process.
//
// A forked child inherits the parent's descriptors and with them the
// parent's open file descriptions, so it would share the parent's lifetime
// locks: whichever process closed first would find no other lock and remove
// the name while the other still held the object. So before a fork every
// registered descriptor gets a second open of its file holding a shared lock
// of its own; the child puts it in place of the inherited descriptor (same
// number) and the parent closes its copy. From the fork on, each process
// holds its own lock, whether or not the child ever uses its handles.
//
// The mutex is held from the moment a descriptor is made until it is
// registered, and from its removal until it is closed, so no fork copies a
// descriptor the handlers do not know of. Nothing waits while holding it.
class ForkLocks {
public:
    static ForkLocks& instance() {
        static ForkLocks* const self = [] {
            auto* locks = new ForkLocks;  // never destroyed: forks may follow exit handlers
            pthread_atfork(&prepare, &parent, &child);
            return locks;
        }();
        return *self;
    }

    std::mutex& mutex() { return mutex_; }

    // Registers fd (mutex held); 0 or ENOMEM.
    int add(int fd) noexcept {
        try {
            entries_.push_back({fd, -1, true});
            return 0;
        } catch (...) {
            return ENOMEM;
        }
    }

    // Unregisters fd (mutex held). True when its lock is its own: false
    // after a fork that could not give the child a lock of its own, where
    // parent and child still share one and neither may take the absence of
    // other locks for a last close.
    bool remove(int fd) noexcept {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->fd == fd) {
                const bool own = it->own;
                entries_.erase(it);
                return own;
            }
        return false;
    }

private:
    struct Entry {
        int fd;
        int spare;  // the child's descriptor while a fork is under way
        bool own;
    };

    // A new open of fd's file holding a shared lock, or -1.
    static int locked_copy(int fd) {
        Fd copy(::open(fd_path(fd).c_str(), O_RDWR | O_CLOEXEC));
        if (copy.get() < 0 || lifetime_lock(copy.get(), F_RDLCK) != 0) return -1;
        return copy.release();
    }

    static void prepare() {
        ForkLocks& self = instance();
        self.mutex_.lock();
        for (Entry& e : self.entries_)
            if (e.own) e.spare = locked_copy(e.fd);
    }

    static void parent() {
        ForkLocks& self = instance();
        for (Entry& e : self.entries_) {
            if (e.spare >= 0)
                ::close(e.spare);
            else
                e.own = false;
            e.spare = -1;
        }
        self.mutex_.unlock();
    }

    // Runs in the child, which may come from a multithreaded parent: system
    // calls only, nothing that allocates.
    static void child() {
        ForkLocks& self = instance();
        for (Entry& e : self.entries_) {
            if (e.spare >= 0) {
                int rc;
                while ((rc = dup3(e.spare, e.fd, O_CLOEXEC)) < 0 && errno == EINTR) {
                }
                if (rc < 0) e.own = false;
                ::close(e.spare);
            } else {
                e.own = false;
            }
            e.spare = -1;
        }
        self.mutex_.unlock();
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file kShmDir + name that shm_open opens; name starts with "/".
std::string shm_path(const std::string& name) { return std::string(kShmDir) + name; }

// Unlinks `name` if it still names the file open as fd.
void unlink_if_same(const std::string& name, int fd) {
    const std::string path = shm_path(name);
    struct stat mine {
    }, named{};
    if (fstat(fd, &mine) == 0 && fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(mine, named))
        unlink(path.c_str());
}

// Links an unnamed O_TMPFILE file under kShmDir/name. Linking the
// descriptor itself is the short way; older kernels allow that only with
// CAP_DAC_READ_SEARCH and refuse others with ENOENT, who then link the
// file through its /proc/self/fd entry.
int link_tmpfile(int fd, const std::string& name) {
    const std::string target = shm_path(name);
    if (linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return errno;
    if (linkat(AT_FDCWD, fd_path(fd).c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

}  // namespace

Segment& Segment::operator=(Segment&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        addr_ = other.addr_;
        size_ = other.size_;
        name_ = std::move(other.name_);
        other.fd_ = -1;
        other.addr_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

int Segment::look(const std::string& name) {
    ForkLocks& locks = ForkLocks::instance();
    std::lock_guard<std::mutex> g(locks.mutex());
    Fd fd(shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0));
    if (fd.get() < 0) return errno;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return errno;
    if (st.st_uid != geteuid()) return EACCES;
    int rc = lifetime_lock(fd.get(), F_WRLCK);
    if (rc == 0) {
        // No handle holds it: every process that used it ended without
        // closing. Such an object is gone; remove what it left and look again.
        unlink_if_same(name, fd.get());
        return EAGAIN;
    }
    if (rc != EAGAIN) return rc;
    // Held: by live handles (a shared lock is granted at once), or
    // exclusively by a last close or another opener removing it.
    rc = lifetime_lock(fd.get(), F_RDLCK);
    if (rc != 0 && rc != EAGAIN) return rc;
    // The last handle may have removed the name before we got to it.
    if (fstat(fd.get(), &st) != 0) return errno;
    if (st.st_nlink == 0) return EAGAIN;
    if (rc == EAGAIN) return EBUSY;  // being removed: wait for that
    if (int err = locks.add(fd.get())) return err;
    fd_ = fd.release();
    name_ = name;
    return 0;
}

int Segment::map(const Check& check) {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return errno;
    if (st.st_size <= 0) return EPROTO;
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return errno;
    addr_ = p;
    size_ = static_cast<size_t>(st.st_size);
    if (check && !check(addr_, size_)) return EPROTO;
    return 0;
}

int Segment::open(const std::string& name, const Check& check) {
    close();
    for (int attempt = 0; attempt < kAttempts;) {
        int rc = look(name);
        if (rc == 0) rc = map(check);
        if (rc == 0) return 0;
        close();
        if (rc == EBUSY) {
            KxOsSleep(1);  // the exclusive lock of a last close is held for an unlink only
            continue;
        }
        if (rc != EAGAIN) return rc;
        ++attempt;
    }
    return EAGAIN;
}

int Segment::create_named(const std::string& name, size_t size, const Init& init) {
    ForkLocks& locks = ForkLocks::instance();
    std::lock_guard<std::mutex> g(locks.mutex());
    Fd fd(::open(kShmDir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0) return errno;
    if (fchmod(fd.get(), 0600) != 0 || ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return errno;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) return errno;
    addr_ = p;
    size_ = size;
    if (init)
        if (int rc = init(addr_, size_)) return rc;
    if (int rc = lifetime_lock(fd.get(), F_RDLCK)) return rc;
    if (int rc = locks.add(fd.get())) return rc;
    if (int rc = link_tmpfile(fd.get(), name)) {
        locks.remove(fd.get());
        return rc;
    }
    fd_ = fd.release();
    name_ = name;
    return 0;
}

int Segment::open_or_create(const std::string& name, size_t size, const Init& init, const Check& check,
                            bool& created, bool likely_new) {
    created = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0 || !likely_new) {
            const int rc = open(name, check);
            if (rc != ENOENT) return rc;
        }
        const int rc = create_named(name, size, init);
        if (rc == 0) {
            created = true;
            return 0;
        }
        close();
        if (rc != EEXIST) return rc;
        // Another process linked its segment first: open that one.
    }
    return EAGAIN;
}

int Segment::create_private(size_t size, const Init& init, bool fork_shared) {
    close();
    const int sharing = fork_shared ? MAP_SHARED : MAP_PRIVATE;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, sharing | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return errno;
    addr_ = p;
    size_ = size;
    if (init)
        if (int rc = init(addr_, size_)) {
            close();
            return rc;
        }
    return 0;
}

void Segment::close() noexcept {
    if (addr_ != nullptr) munmap(addr_, size_);
    if (fd_ >= 0) {
        ForkLocks& locks = ForkLocks::instance();
        std::lock_guard<std::mutex> g(locks.mutex());
        // Exclusive lock granted: no other handle to this segment exists.
        if (locks.remove(fd_) && lifetime_lock(fd_, F_WRLCK) == 0) unlink_if_same(name_, fd_);
        ::close(fd_);
    }
    fd_ = -1;
    addr_ = nullptr;
    size_ = 0;
    name_.clear();
}

void Segment::leak() noexcept {
    // The descriptor stays open and registered: the process goes on holding
    // the object, also in children it forks.
    fd_ = -1;
    addr_ = nullptr;
    size_ = 0;
    name_.clear();
}

std::string shm_name(const std::string& object_name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "/";
    std::string::size_type cut = std::string::npos;  // where a folded name keeps the escaped text
    constexpr size_t kDigestChars = 1 + 16;          // "~" + 64-bit digest
    for (unsigned char c : object_name) {
        if (out.size() - 1 + kDigestChars <= NAME_MAX) cut = out.size();
        if (c == '%' || c == '/' || c == '\\' || c == '~') {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (out.size() - 1 <= NAME_MAX) return out;
    // FNV-1a over the whole object name keeps folded names apart.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : object_name) h = (h ^ c) * 0x100000001b3ull;
    out.resize(cut);
    out.push_back('~');
    for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(h >> shift) & 15]);
    return out;
}

}  // namespace kx::os
