// The server side of the socket channel: listening and accepting (TCP) or
// an unbound datagram socket that answers the last sender (UDP), and the
// shared operations with the server's mode and peer.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "comm/channel.h"

namespace kx::comm {
namespace {

uint32_t listen_tcp(uint16_t port, uint32_t backlog, KX_SOCKET* out) {
    int fd = new_socket(SOCK_STREAM);
    if (fd < 0) return last_error();
    int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, static_cast<int>(std::min<uint32_t>(backlog, INT_MAX))) != 0) {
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

KX_API uint32_t KxCommServerInit(int32_t mode, const KX_COMM_ADDR* local, KX_SOCKET* out) {
    if (local == nullptr || out == nullptr || (mode != KX_COMM_TCP && mode != KX_COMM_UDP))
        return KX_ERR_INVALID_PARAMETER;
    *out = KX_INVALID_SOCKET;
    server_side().set_mode(mode);
    if (mode == KX_COMM_TCP) return listen_tcp(local->port, local->backlog, out);
    std::optional<sockaddr_in> peer = ipv4_address(local->ip, local->port);
    if (!peer) return KX_ERR_INVALID_PARAMETER;
    server_side().set_peer(*peer);
    int fd = new_socket(SOCK_DGRAM);
    if (fd < 0) return last_error();
    *out = fd;
    return KX_OK;
}

KX_API uint32_t KxCommServerWaitConnect(KX_SOCKET32 listener, KX_SOCKET* out) {
    if (out == nullptr) return KX_ERR_INVALID_PARAMETER;
    int fd;
    do {
        fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    fd = keep_above_stdio(fd);
    *out = fd >= 0 ? fd : KX_INVALID_SOCKET;
    return KX_OK;
}

KX_API uint32_t KxCommServerGetClientInfo(KX_SOCKET32 sock, KX_COMM_ADDR* info) {
    return peer_info(sock, info);
}

KX_API uint32_t KxCommServerSetParam(KX_SOCKET32 sock, int32_t id, const int32_t* seconds) {
    return set_timeout(sock, id, seconds);
}

KX_API uint32_t KxCommServerGetParam(KX_SOCKET32 sock, int32_t id, int32_t* seconds) {
    return get_timeout(sock, id, seconds);
}

KX_API uint32_t KxCommServerSendData(KX_SOCKET32 sock, const void* data, int32_t length) {
    return send_data(server_side(), sock, data, length);
}

KX_API uint32_t KxCommServerRecvData(KX_SOCKET32 sock, void* out, int32_t* length) {
    return recv_data(server_side(), sock, out, length);
}

KX_API uint32_t KxCommServerRelease(KX_SOCKET* sock) { return release(sock); }
