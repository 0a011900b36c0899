// What both sides of the socket channel do alike: sending, receiving,
// timeouts, the peer's address and closing.
#include "comm/channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace kx::comm {

void Side::set_peer(const sockaddr_in& a) {
    std::lock_guard<std::mutex> g(lock_);
    peer_ = a;
}

std::optional<sockaddr_in> Side::peer() const {
    std::lock_guard<std::mutex> g(lock_);
    return peer_;
}

Side& client_side() {
    static Side side;
    return side;
}

Side& server_side() {
    static Side side;
    return side;
}

std::optional<sockaddr_in> ipv4_address(const char* text, uint16_t port) {
    sockaddr_in a{};
    if (text == nullptr || ::inet_pton(AF_INET, text, &a.sin_addr) != 1) return std::nullopt;
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    return a;
}

int keep_above_stdio(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int err = errno;
    ::close(fd);
    errno = err;
    return moved;
}

int new_socket(int type) { return keep_above_stdio(::socket(AF_INET, type | SOCK_CLOEXEC, 0)); }

uint32_t last_error() { return errno != 0 ? static_cast<uint32_t>(errno) : KX_ERR_OPERATION_FAILED; }

namespace {

constexpr size_t kMaxChunk = KX_COMM_UDP_MAX;

bool non_blocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// A blocking socket reports an expired SO_RCVTIMEO/SO_SNDTIMEO as EAGAIN;
// it is a timeout, not the would-block of a non-blocking socket.
uint32_t transfer_error(int fd) {
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && !non_blocking(fd)) return ETIMEDOUT;
    return last_error();
}

// The socket's receive timeout in milliseconds for poll (-1: none).
int receive_timeout_ms(int fd) {
    timeval tv{};
    socklen_t len = sizeof tv;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) != 0 || (tv.tv_sec == 0 && tv.tv_usec == 0))
        return -1;
    long long ms = static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    return static_cast<int>(std::min<long long>(std::max<long long>(ms, 1), INT_MAX));
}

// Waits until more data (or the end) can be read; 0, ETIMEDOUT or an error.
uint32_t wait_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int n = ::poll(&p, 1, receive_timeout_ms(fd));
        if (n > 0) return KX_OK;
        if (n == 0) return ETIMEDOUT;
        if (errno != EINTR) return last_error();
    }
}

uint32_t send_stream(int fd, const uint8_t* data, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        ssize_t n = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return EIO;
        return transfer_error(fd);
    }
    return KX_OK;
}

uint32_t send_datagram(const Side& side, int fd, const void* data, size_t length) {
    std::optional<sockaddr_in> to = side.peer();
    if (!to) return EDESTADDRREQ;
    for (;;) {
        ssize_t n =
            ::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&*to), sizeof *to);
        if (n >= 0) return KX_OK;
        if (errno != EINTR) return transfer_error(fd);
    }
}

// Receives until `wanted` bytes are there or a receive yields nothing: the
// peer's clean close ends with 0, a would-block before any byte with
// EAGAIN; a would-block after some bytes waits for more.
uint32_t recv_stream(int fd, uint8_t* out, int32_t wanted, int32_t* got) {
    *got = 0;
    while (*got < wanted) {
        size_t ask = std::min(static_cast<size_t>(wanted - *got), kMaxChunk);
        ssize_t n = ::recv(fd, out + *got, ask, 0);
        if (n > 0) {
            *got += static_cast<int32_t>(n);
            continue;
        }
        if (n == 0) return KX_OK;
        if (errno == EINTR) continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && *got > 0 && non_blocking(fd)) {
            if (uint32_t rc = wait_readable(fd); rc != KX_OK) return rc;
            continue;
        }
        return transfer_error(fd);
    }
    return KX_OK;
}

uint32_t recv_datagram(Side& side, int fd, void* out, int32_t* length) {
    sockaddr_in from{};
    for (;;) {
        socklen_t fromLen = sizeof from;
        ssize_t n = ::recvfrom(fd, out, kMaxChunk, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n >= 0) {
            *length = static_cast<int32_t>(n);
            if (fromLen >= sizeof from && from.sin_family == AF_INET) side.set_peer(from);
            return KX_OK;
        }
        if (errno != EINTR) return transfer_error(fd);
    }
}

int timeout_option(int32_t id) {
    return id == KX_COMM_RECV_TIMEOUT ? SO_RCVTIMEO : id == KX_COMM_SEND_TIMEOUT ? SO_SNDTIMEO : -1;
}

}  // namespace

uint32_t send_data(Side& side, int32_t sock, const void* data, int32_t length) {
    if (data == nullptr || length < 0) return KX_ERR_INVALID_PARAMETER;
    if (side.mode() == KX_COMM_UDP) return send_datagram(side, sock, data, static_cast<size_t>(length));
    return send_stream(sock, static_cast<const uint8_t*>(data), static_cast<size_t>(length));
}

uint32_t recv_data(Side& side, int32_t sock, void* out, int32_t* length) {
    if (sock == 0 || out == nullptr || length == nullptr) return KX_ERR_INVALID_PARAMETER;
    if (side.mode() == KX_COMM_UDP) return recv_datagram(side, sock, out, length);
    if (*length < 0) return KX_ERR_INVALID_PARAMETER;
    return recv_stream(sock, static_cast<uint8_t*>(out), *length, length);
}

uint32_t set_timeout(int32_t sock, int32_t id, const int32_t* seconds) {
    int opt = timeout_option(id);
    if (opt < 0 || seconds == nullptr || *seconds < 0) return KX_ERR_INVALID_PARAMETER;
    timeval tv{};
    tv.tv_sec = *seconds;
    if (::setsockopt(sock, SOL_SOCKET, opt, &tv, sizeof tv) != 0) return last_error();
    return KX_OK;
}

uint32_t get_timeout(int32_t sock, int32_t id, int32_t* seconds) {
    int opt = timeout_option(id);
    if (opt < 0 || seconds == nullptr) return KX_ERR_INVALID_PARAMETER;
    timeval tv{};
    socklen_t len = sizeof tv;
    if (::getsockopt(sock, SOL_SOCKET, opt, &tv, &len) != 0) return last_error();
    long long ms = static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    *seconds = static_cast<int32_t>(std::min<long long>(ms / 1000, INT32_MAX));
    return KX_OK;
}

uint32_t peer_info(int32_t sock, KX_COMM_ADDR* info) {
    if (info == nullptr || info->ip == nullptr) return KX_ERR_INVALID_PARAMETER;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len) != 0) return last_error();
    if (a.sin_family != AF_INET) return EAFNOSUPPORT;
    if (::inet_ntop(AF_INET, &a.sin_addr, info->ip, KX_COMM_IP_TEXT_SIZE) == nullptr) return last_error();
    info->port = ntohs(a.sin_port);
    return KX_OK;
}

uint32_t release(KX_SOCKET* sock) {
    if (sock == nullptr) return KX_OK;
    // The channel never hands out the standard descriptors, so 0-2 (a
    // zeroed handle, say) are not closed.
    if (*sock > STDERR_FILENO && *sock <= INT_MAX) ::close(static_cast<int>(*sock));
    *sock = KX_INVALID_SOCKET;
    return KX_OK;
}

}  // namespace kx::comm
