// File input and output of the kx tool: chunked reading, outputs that vanish
// when a command fails, and private-key files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool.h"

namespace kxtool {

std::optional<std::string> input_path(const Options& o, size_t index) {
    const auto in = o.get("-in");
    // Counts the arguments from index on; those before it belong to the caller. With index 1 and
    // the arguments A and B, given is 1 and B is the input.
    const size_t given = o.positional.size() > index ? o.positional.size() - index : 0;
    // With -in no FILE may follow, and without it at most one may. When neither is there the
    // result is "-", which stream_input reads as standard input.
    if (given > (in ? 0 : 1)) {
        fail(kExitUsage, in ? "the input is given twice (-in and FILE)" : "one input FILE is expected");
        return std::nullopt;
    }
    if (in) return *in;
    return given == 1 ? o.positional[index] : "-";
}

// Hands the file to the sink in pieces of at most 64 KiB, never an empty one. The sink may have
// taken several pieces before a read error shows, so its results count only when this returns
// true. A refusal by the sink prints nothing here.
bool stream_input(const std::string& path, const Sink& sink) {
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) return refuse_errno(path);
    uint8_t buf[64 * 1024];
    bool refused = false, failed = false;
    for (;;) {
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        if (n > 0 && !sink(buf, n)) {
            refused = true;
            break;
        }
        // A short read means end of file or an error, and ferror tells them apart. An input of
        // exactly 64 KiB takes a second read, which returns 0.
        if (n < sizeof buf) {
            failed = std::ferror(f) != 0;
            break;
        }
    }
    // Clearing the buffer and closing the file may change errno, which fail_errno still needs for
    // its message.
    const int saved = errno;
    KxMemSafeClear(buf, sizeof buf);  // it may have held a key
    if (f != stdin) std::fclose(f);
    errno = saved;
    if (failed) fail_errno(path);
    return !refused && !failed;
}

std::optional<Bytes> read_all(const std::string& path) {
    Bytes data;
    if (!stream_input(path, [&](const uint8_t* p, size_t n) {
            data.insert(data.end(), p, p + n);
            return true;
        }))
        return std::nullopt;
    return data;
}

std::optional<Bytes> read_der_or_pem(const std::string& path) {
    auto in = read_all(path);
    if (!in) return std::nullopt;
    // 0x30 is the tag of a DER SEQUENCE. Anything else, empty input included, is left to
    // pem_to_der.
    if (!in->empty() && (*in)[0] == 0x30) return in;
    return pem_to_der(*in);
}

std::optional<SecretBytes> read_secret(const std::string& path) {
    auto data = read_all(path);
    if (!data) return std::nullopt;
    return SecretBytes(std::move(*data));
}

// An output that was not closed counts as failed, so an early return anywhere in a command drops
// what was written.
Output::~Output() { discard(); }

bool Output::open(const std::string& path) {
    // This has to come before path_ changes, since discard() removes the earlier file by that
    // name.
    discard();
    path_ = path;
    f_ = path.empty() || path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    return f_ != nullptr || refuse_errno(path);
}

bool Output::write(const uint8_t* p, size_t n) {
    return n == 0 || std::fwrite(p, 1, n, f_) == n || refuse_errno(f_ == stdout ? "standard output" : path_);
}

bool Output::close() {
    FILE* f = f_;
    // Once f_ is null the destructor leaves the file alone. Buffered bytes may reach the disk only
    // in the flush or close below, so their result decides success.
    f_ = nullptr;
    const bool ok = f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0;
    return ok || refuse_errno(f == stdout ? "standard output" : path_);
}

// A regular file is removed when the name still leads to it (else, written
// through a link, it is emptied); standard output, devices and pipes keep
// what they were given.
void Output::discard() {
    if (f_ == nullptr) return;
    FILE* f = f_;
    f_ = nullptr;
    if (f == stdout) {
        std::fflush(f);
        return;
    }
    struct stat opened {
    }, named{};
    bool unlink_name = false;
    if (fstat(fileno(f), &opened) == 0 && S_ISREG(opened.st_mode)) {
        // lstat does not follow links, so a path that is a symbolic link yields the link's own
        // inode and does not match the open file. A name that now leads to another file does not
        // match either and is not unlinked.
        unlink_name = lstat(path_.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
                      named.st_ino == opened.st_ino;
        if (!unlink_name && ftruncate(fileno(f), 0) != 0) fail_errno(path_);
    }
    std::fclose(f);
    if (unlink_name) unlink(path_.c_str());
}

bool write_all(const std::string& path, const uint8_t* p, size_t n) {
    Output out;
    // If a step fails, the destructor of out discards the partial file.
    return out.open(path) && out.write(p, n) && out.close();
}

bool write_key_file(const std::string& path, const uint8_t* p, size_t n, bool replace) {
    if (path.empty() || path == "-") return write_all("-", p, n);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return refuse(path + ": a symbolic link; key files are not written through links");
        if (!replace) return refuse(path + " exists (-force replaces it)");
        if (!S_ISREG(st.st_mode)) return refuse(path + ": not a regular file");
        // The old file is removed rather than overwritten, because opening an existing file would
        // keep its old permissions instead of applying 0600.
        if (unlink(path.c_str()) != 0) return refuse_errno(path);
    }
    // O_EXCL also refuses a link made after the check above.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return refuse_errno(path);
    int err = 0;
    // write may take only part of the data, so the loop goes on from done. An interrupted call is
    // repeated, and a result of 0 becomes EIO so that the loop cannot spin forever.
    for (size_t done = 0; err == 0 && done < n;) {
        const ssize_t w = ::write(fd, p + done, n - done);
        if (w > 0)
            done += static_cast<size_t>(w);
        else if (w == 0)
            err = EIO;
        else if (errno != EINTR)
            err = errno;
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0) return true;
    unlink(path.c_str());
    // unlink may have changed errno, so the first error is put back for the message.
    errno = err;
    return refuse_errno(path);
}

}  // namespace kxtool
