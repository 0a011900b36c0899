// Two 32-bit product parameters per product name, in a 512-byte file of the
// user's temporary directory named by the upper-case hex of the name:
//   offset 0: parameter 1 (u32 LE), offset 4: parameter 2 (u32 LE), then zeros.
// A shorter file reads as if padded with zeros.
//
// The temporary directory may be shared with other users (/tmp), so the
// file is opened without following symbolic links and must be a regular
// file owned by the calling user; anything else is refused.
#include <kxcommon/codec.h>
#include <kxcommon/os.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "internal/endian.h"
#include "internal/guard.h"
#include "internal/output.h"
#include "os/fd.h"
#include "os/sysinfo.h"

namespace {

constexpr size_t kFileSize = 512;
constexpr size_t kMaxName = 129;

using kx::os::Fd;

bool valid_name(const char* name) {
    return name != nullptr && *name != '\0' && std::strlen(name) <= kMaxName;
}

// The temporary directory + hex(name) + ".bin"; the file name is cut to
// the system's limit (it only is for names over 125 bytes).
std::string param_path(const char* name) {
    const size_t n = std::strlen(name);
    std::string file(2 * n + 1, '\0');
    KxHex2Asc(reinterpret_cast<const uint8_t*>(name), static_cast<uint32_t>(n), file.data());
    file.resize(2 * n);
    file += ".bin";
    if (file.size() > NAME_MAX) file.resize(NAME_MAX);
    return kx::os::temp_dir() + file;
}

// Opens the parameter file; 0 or an errno value. Symbolic links are not
// followed, and only a regular file of the calling user is accepted.
uint32_t open_param_file(const std::string& path, int flags, int& fd_out) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return static_cast<uint32_t>(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return EACCES;
    }
    fd_out = fd;
    return 0;
}

// Reads up to 512 bytes from the start; the rest of buf stays zero.
bool read_params(int fd, uint8_t* buf) {
    size_t got = 0;
    while (got < kFileSize) {
        ssize_t n = pread(fd, buf + got, kFileSize - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool write_params(int fd, const uint8_t* buf) {
    size_t put = 0;
    while (put < kFileSize) {
        ssize_t n = pwrite(fd, buf + put, kFileSize - put, static_cast<off_t>(put));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        put += static_cast<size_t>(n);
    }
    return ftruncate(fd, kFileSize) == 0;
}

int offset_of(int32_t which) { return which == 1 ? 0 : which == 2 ? 4 : -1; }

}  // namespace

KX_API uint32_t KxOsGetProductParam(const char* name, int32_t which, void* out, uint32_t* outLen) {
    if (!valid_name(name) || out == nullptr || outLen == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        int raw = -1;
        if (uint32_t rc = open_param_file(param_path(name), O_RDONLY, raw)) return rc;
        Fd fd(raw);
        uint8_t buf[kFileSize] = {};
        if (!read_params(fd.get(), buf)) return static_cast<uint32_t>(errno);
        const int at = offset_of(which);
        if (at < 0) return KX_OK;  // no such parameter: no output
        return kx::out::bytes(buf + at, 4, out, outLen);
    });
}

KX_API uint32_t KxOsSetProductParam(const char* name, int32_t which, const uint32_t* value,
                                    uint32_t valueLen) {
    if (!valid_name(name) || value == nullptr || valueLen == 0) return KX_ERR_INVALID_PARAMETER;
    return kx::guarded([&]() -> uint32_t {
        int raw = -1;
        if (uint32_t rc = open_param_file(param_path(name), O_RDWR | O_CREAT, raw)) return rc;
        Fd fd(raw);
        uint8_t buf[kFileSize] = {};
        if (!read_params(fd.get(), buf)) return static_cast<uint32_t>(errno);
        const int at = offset_of(which);
        if (at >= 0) kx::store_le32(buf + at, *value);
        if (!write_params(fd.get(), buf) || !fd.close_checked()) return KX_ERR_FILE_WRITE;
        return KX_OK;
    });
}
