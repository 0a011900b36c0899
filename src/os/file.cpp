// Whole-file and ranged file access, creation and existence tests.
//
// Each operation opens the file with standard I/O, does its work and closes
// it again; the W functions convert their UTF-16 path to the locale's charset
// and run the same code.
#include <kxcommon/file.h>
#include <kxcommon/frame.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal/guard.h"
#include "os/wide_text.h"

namespace kx::os {
namespace {

constexpr uint32_t kMaxWholeFile = 0xFFFFFFFEu;  // the size and its terminator fit a u32

// A stream closed on every path; close() reports whether all buffered
// output reached the file.
class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (f_ != nullptr) std::fclose(f_);
    }
    FILE* get() const { return f_; }
    bool close() {
        FILE* f = f_;
        f_ = nullptr;
        return std::fclose(f) == 0;
    }

    // Opens path with a stdio mode (close-on-exec); 0 or the errno value.
    // A directory opens for reading here, unlike a file, so it is refused
    // with EISDIR when reading.
    uint32_t open(const char* path, const char* mode) {
        if (path == nullptr) return EINVAL;
        f_ = std::fopen(path, mode);
        if (f_ == nullptr) return static_cast<uint32_t>(errno);
        struct stat st {};
        if (fstat(fileno(f_), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(f_);
            f_ = nullptr;
            return EISDIR;
        }
        return 0;
    }

private:
    FILE* f_ = nullptr;
};

bool exists(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0;
}

// Creates one directory or empty file; one that appeared meanwhile counts.
uint32_t create_one(const char* path, bool directory) {
    int rc = 0;
    if (directory) {
        rc = mkdir(path, 0777);
    } else {
        int fd = ::open(path, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        rc = fd < 0 ? -1 : ::close(fd);
    }
    if (rc == 0 || errno == EEXIST) return 0;
    return static_cast<uint32_t>(errno);
}

uint32_t file_read(const char* path, uint8_t** data, uint32_t* length) {
    if (data == nullptr || length == nullptr) return KX_ERR_INVALID_PARAMETER;
    Stream s;
    if (uint32_t rc = s.open(path, "rbe")) return rc;
    *data = nullptr;
    if (fseeko(s.get(), 0, SEEK_END) != 0) return static_cast<uint32_t>(errno);
    const off_t size = ftello(s.get());
    if (size < 0) return static_cast<uint32_t>(errno);
    if (static_cast<uint64_t>(size) > kMaxWholeFile) return KX_ERR_INVALID_LENGTH;
    const auto n = static_cast<uint32_t>(size);
    void* block = nullptr;
    if (KxMemAlloc(&block, nullptr, n + 1) != KX_OK) return KX_ERR_NO_MEMORY;
    if (fseeko(s.get(), 0, SEEK_SET) != 0 || std::fread(block, 1, n, s.get()) != n) {
        KxMemFree(&block);
        return KX_FILE_SHORT_READ;
    }
    *data = static_cast<uint8_t*>(block);
    *length = n;
    return 0;
}

uint32_t file_write(const char* path, const void* data, uint32_t length, int32_t append) {
    if (data == nullptr || length == 0) return KX_ERR_INVALID_PARAMETER;
    Stream s;
    if (uint32_t rc = s.open(path, append == 1 ? "a+be" : "wbe")) return rc;
    if (std::fwrite(data, 1, length, s.get()) != length || !s.close()) return KX_ERR_FILE_WRITE;
    return 0;
}

uint32_t file_read_part(const char* path, uint32_t offset, void* out, uint32_t length) {
    if (out == nullptr || length == 0) return KX_ERR_INVALID_PARAMETER;
    Stream s;
    if (uint32_t rc = s.open(path, "rbe")) return rc;
    if (fseeko(s.get(), offset, SEEK_SET) != 0) return KX_ERR_INVALID_DATA;
    const size_t got = std::fread(out, 1, length, s.get());
    if (got != length) {
        std::memset(out, 0, got);  // no partial result
        return KX_ERR_INVALID_DATA;
    }
    return 0;
}

uint32_t file_write_part(const char* path, uint32_t offset, const void* data, uint32_t length) {
    if (data == nullptr || length == 0) return KX_ERR_INVALID_PARAMETER;
    // The file must exist. The bytes are written in place, so a failed
    // write can never leave the file shorter than it was.
    Stream s;
    if (uint32_t rc = s.open(path, "r+be")) return rc;
    if (fseeko(s.get(), offset, SEEK_SET) != 0 || std::fwrite(data, 1, length, s.get()) != length ||
        !s.close())
        return KX_ERR_FILE_WRITE;
    return 0;
}

uint32_t file_create(const char* path, bool directory) {
    if (path == nullptr) return KX_ERR_INVALID_PARAMETER;
    // Work on a copy: the caller's text is never written.
    std::string prefix(path);
    for (size_t slash = prefix.find('/', 1); slash != std::string::npos;
         slash = prefix.find('/', slash + 1)) {
        prefix[slash] = '\0';
        if (!exists(prefix.c_str()))
            if (uint32_t rc = create_one(prefix.c_str(), true)) return rc;
        prefix[slash] = '/';
    }
    if (exists(path)) return 0;
    return create_one(path, directory);
}

// Runs fn on the locale-charset form of a UTF-16 path (NULL stays NULL, for
// fn to refuse); a path the charset cannot hold gives the conversion's errno.
template <class Fn>
uint32_t on_narrow(const KX_WCHAR* path, Fn fn) {
    return kx::guarded([&]() -> uint32_t {
        if (path == nullptr) return fn(nullptr);
        std::string p;
        if (uint32_t rc = narrow(path, p)) return rc;
        return fn(p.c_str());
    });
}

}  // namespace
}  // namespace kx::os

KX_API uint32_t KxFileOpenA(FILE** out, const char* path, const char* mode) {
    if (out == nullptr || path == nullptr || mode == nullptr) return EINVAL;
    *out = std::fopen(path, mode);
    return *out != nullptr ? 0 : static_cast<uint32_t>(errno);
}

KX_API uint32_t KxFileClose(FILE** stream) {
    if (stream != nullptr && *stream != nullptr) {
        std::fclose(*stream);
        *stream = nullptr;
    }
    return 0;
}

KX_API uint32_t KxFileIsExistA(const char* path) { return path != nullptr && kx::os::exists(path) ? 1 : 0; }

KX_API uint32_t KxFileReadA(const char* path, uint8_t** data, uint32_t* length) {
    return kx::os::file_read(path, data, length);
}

KX_API uint32_t KxFileWriteA(const char* path, const void* data, uint32_t length, int32_t append) {
    return kx::os::file_write(path, data, length, append);
}

KX_API uint32_t KxFileReadPartA(const char* path, uint32_t offset, void* out, uint32_t length) {
    return kx::os::file_read_part(path, offset, out, length);
}

KX_API uint32_t KxFileWritePartA(const char* path, uint32_t offset, const void* data, uint32_t length) {
    return kx::os::file_write_part(path, offset, data, length);
}

KX_API uint32_t KxFileCreateA(const char* path, int32_t kind) {
    return kx::guarded([&] { return kx::os::file_create(path, kind != 0); });
}

KX_API uint32_t KxFileOpenW(FILE** out, const KX_WCHAR* path, const KX_WCHAR* mode) {
    if (out == nullptr || mode == nullptr) return EINVAL;
    std::string m;
    if (uint32_t rc = kx::guarded([&] { return kx::os::narrow(mode, m); })) return rc;
    return kx::os::on_narrow(path, [&](const char* p) { return KxFileOpenA(out, p, m.c_str()); });
}

KX_API uint32_t KxFileIsExistW(const KX_WCHAR* path) {
    return kx::os::on_narrow(path, [](const char* p) { return KxFileIsExistA(p); }) == 1 ? 1 : 0;
}

KX_API uint32_t KxFileReadW(const KX_WCHAR* path, uint8_t** data, uint32_t* length) {
    return kx::os::on_narrow(path, [&](const char* p) { return kx::os::file_read(p, data, length); });
}

KX_API uint32_t KxFileWriteW(const KX_WCHAR* path, const void* data, uint32_t length, int32_t append) {
    return kx::os::on_narrow(path,
                             [&](const char* p) { return kx::os::file_write(p, data, length, append); });
}

KX_API uint32_t KxFileReadPartW(const KX_WCHAR* path, uint32_t offset, void* out, uint32_t length) {
    return kx::os::on_narrow(path,
                             [&](const char* p) { return kx::os::file_read_part(p, offset, out, length); });
}

KX_API uint32_t KxFileWritePartW(const KX_WCHAR* path, uint32_t offset, const void* data, uint32_t length) {
    return kx::os::on_narrow(path,
                             [&](const char* p) { return kx::os::file_write_part(p, offset, data, length); });
}

KX_API uint32_t KxFileCreateW(const KX_WCHAR* path, int32_t kind) {
    if (path == nullptr) return KX_ERR_INVALID_PARAMETER;
    return kx::os::on_narrow(path, [&](const char* p) { return kx::os::file_create(p, kind == 1); });
}
