// The client side of the socket channel: connecting (TCP) or binding (UDP),
// multicast membership, and the shared operations with the client's mode
// and peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "comm/channel.h"

namespace kx::comm {
namespace {

constexpr std::chrono::milliseconds kConnectLimit{5000};

// Waits until a connect in progress has finished, within the limit.
bool connected_in_time(int fd) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + kConnectLimit;
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (n > 0) break;
        if (n == 0 || errno != EINTR) return false;
    }
    int err = 0;
    socklen_t len = sizeof err;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// A non-blocking stream socket connected to `to`; KX_ERR_TIMEOUT when the
// connection is not made within the limit, whatever the reason.
uint32_t connect_tcp(const sockaddr_in& to, KX_SOCKET* out) {
    int fd = new_socket(SOCK_STREAM | SOCK_NONBLOCK);
    if (fd < 0) return last_error();
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    if (!ok && (errno == EINPROGRESS || errno == EINTR)) ok = connected_in_time(fd);
    if (!ok) {
        ::close(fd);
        return KX_ERR_TIMEOUT;
    }
    *out = fd;
    return KX_OK;
}

// A datagram socket bound to any local address at the server's port.
uint32_t bind_udp(uint16_t port, KX_SOCKET* out) {
    int fd = new_socket(SOCK_DGRAM);
    if (fd < 0) return last_error();
    int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        uint32_t rc = last_error();
        ::close(fd);
        return rc;
    }
    *out = fd;
    return KX_OK;
}

}  // namespace
}  // namespace kx::comm

using namespace kx::comm;

KX_API uint32_t KxCommClientInit(int32_t mode, const KX_COMM_ADDR* server, KX_SOCKET* out) {
    if (server == nullptr || out == nullptr || (mode != KX_COMM_TCP && mode != KX_COMM_UDP))
        return KX_ERR_INVALID_PARAMETER;
    *out = KX_INVALID_SOCKET;
    client_side().set_mode(mode);
    std::optional<sockaddr_in> to = ipv4_address(server->ip, server->port);
    if (!to) return KX_ERR_INVALID_PARAMETER;
    if (mode == KX_COMM_TCP) return connect_tcp(*to, out);
    client_side().set_peer(*to);
    return bind_udp(server->port, out);
}

KX_API uint32_t KxCommClientMulticast(KX_SOCKET32 sock, const char* group) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    std::optional<sockaddr_in> g = ipv4_address(group, 0);
    if (!g) return KX_ERR_INVALID_PARAMETER;
    ip_mreq join{};
    join.imr_multiaddr = g->sin_addr;
    join.imr_interface.s_addr = htonl(INADDR_ANY);
    unsigned char loop = 1;
    if (::setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0 ||
        ::setsockopt(sock, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        return last_error();
    g->sin_port = local.sin_port;
    client_side().set_peer(*g);
    return KX_OK;
}

KX_API uint32_t KxCommClientGetServerInfo(KX_SOCKET32 sock, KX_COMM_ADDR* info) {
    return peer_info(sock, info);
}

KX_API uint32_t KxCommClientSetParam(KX_SOCKET32 sock, int32_t id, const int32_t* seconds) {
    return set_timeout(sock, id, seconds);
}

KX_API uint32_t KxCommClientGetParam(KX_SOCKET32 sock, int32_t id, int32_t* seconds) {
    return get_timeout(sock, id, seconds);
}

KX_API uint32_t KxCommClientSendData(KX_SOCKET32 sock, const void* data, int32_t length) {
    return send_data(client_side(), sock, data, length);
}

KX_API uint32_t KxCommClientRecvData(KX_SOCKET32 sock, void* out, int32_t* length) {
    return recv_data(client_side(), sock, out, length);
}

KX_API uint32_t KxCommClientRelease(KX_SOCKET* sock) { return release(sock); }
