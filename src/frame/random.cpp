// The kernel CSPRNG source, and random bytes uniform in 1..254.
#include "internal/random.h"

#include <kxcommon/padding.h>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "internal/secure.h"

namespace {

int read_urandom(uint8_t* p, size_t n) noexcept {
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc = 0;
    while (n > 0) {
        const ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            rc = got < 0 ? errno : EIO;
            break;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    close(fd);
    return rc;
}

}  // namespace

namespace kx {

int system_random(void* out, size_t n) noexcept {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return read_urandom(p, n);
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return 0;
}

}  // namespace kx

KX_API void KxGetRand(uint8_t* out, uint32_t n) {
    if (out == nullptr || n == 0) return;
    uint8_t pool[1024];
    uint32_t done = 0;
    while (done < n) {
        // 254 of 256 draws are kept: a little more than is missing nearly
        // always suffices.
        const size_t want = n - done;
        const size_t draw = std::min(sizeof pool, want + want / 64 + 2);
        // Running on without randomness would hand out predictable keys.
        if (kx::system_random(pool, draw) != 0) std::abort();
        for (size_t i = 0; i < draw && done < n; ++i)
            if (pool[i] != 0x00 && pool[i] != 0xFF) out[done++] = pool[i];
    }
    kx::wipe(pool, sizeof pool);
}
