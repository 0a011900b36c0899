// The TCP channel on the loopback network: set-up and its refusals, the
// exchange both ways, the receive loop, timeouts, and closing.
#include <fcntl.h>
#include <signal.h>

#include <kxcommon.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "testutil.h"

namespace {

using namespace kxt::comm;

// A listener, a client connected to it, and the server's end of that
// connection.
struct Connection {
    Handle listener, client, server;
    uint16_t port = 0;

    void open() {
        KX_COMM_ADDR local = addr(nullptr, 0, 4);
        ASSERT_EQ(KX_OK, KxCommServerInit(KX_COMM_TCP, &local, listener.out()));
        port = local_port(listener.fd());
        KX_COMM_ADDR to = addr(kLoopback, port);
        ASSERT_EQ(KX_OK, KxCommClientInit(KX_COMM_TCP, &to, client.out()));
        ASSERT_EQ(KX_OK, KxCommServerWaitConnect(listener.fd(), server.out()));
        ASSERT_NE(KX_INVALID_SOCKET, server.s);
        // No receive of a test waits for ever.
        const int32_t limit = 5;
        ASSERT_EQ(KX_OK, KxCommServerSetParam(server.fd(), KX_COMM_RECV_TIMEOUT, &limit));
        ASSERT_EQ(KX_OK, KxCommClientSetParam(client.fd(), KX_COMM_RECV_TIMEOUT, &limit));
    }
};

std::string text_of(const std::vector<char>& b, int32_t n) {
    return std::string(b.data(), static_cast<size_t>(n));
}

TEST(CommTcp, InitRefusesBadArguments) {
    Handle h;
    KX_COMM_ADDR good = addr(kLoopback, 9);
    KX_COMM_ADDR notIpv4 = addr("localhost", 9);
    KX_COMM_ADDR outOfRange = addr("256.1.1.1", 9);
    KX_COMM_ADDR noText = addr(nullptr, 9);
    struct Case {
        const char* name;
        int32_t mode;
        const KX_COMM_ADDR* a;
        KX_SOCKET* out;
        bool serverToo;  // a TCP server does not read the address text
    } cases[] = {
        {"mode 2", 2, &good, h.out(), true},
        {"mode -1", -1, &good, h.out(), true},
        {"null address", KX_COMM_TCP, nullptr, h.out(), true},
        {"null output", KX_COMM_UDP, &good, nullptr, true},
        {"host name", KX_COMM_TCP, &notIpv4, h.out(), false},
        {"octet above 255", KX_COMM_UDP, &outOfRange, h.out(), true},
        {"no address text", KX_COMM_UDP, &noText, h.out(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommClientInit(c.mode, c.a, c.out));
        if (c.serverToo) {
            EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommServerInit(c.mode, c.a, c.out));
        }
    }
    EXPECT_EQ(KX_INVALID_SOCKET, h.s);
}

TEST(CommTcp, ExchangeBothWaysAndPeerInfo) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(c.open());

    ASSERT_EQ(KX_OK, KxCommClientSendData(c.client.fd(), "ping", 4));
    std::vector<char> buf(64);
    int32_t n = 4;
    ASSERT_EQ(KX_OK, KxCommServerRecvData(c.server.fd(), buf.data(), &n));
    EXPECT_EQ("ping", text_of(buf, n));

    ASSERT_EQ(KX_OK, KxCommServerSendData(c.server.fd(), "pong!", 5));
    ASSERT_TRUE(readable(c.client.fd()));
    n = 5;
    ASSERT_EQ(KX_OK, KxCommClientRecvData(c.client.fd(), buf.data(), &n));
    EXPECT_EQ("pong!", text_of(buf, n));

    char ip[KX_COMM_IP_TEXT_SIZE] = {};
    KX_COMM_ADDR info{ip, 0, 0};
    ASSERT_EQ(KX_OK, KxCommClientGetServerInfo(c.client.fd(), &info));
    EXPECT_STREQ(kLoopback, ip);
    EXPECT_EQ(c.port, info.port);
    std::memset(ip, 0, sizeof ip);
    ASSERT_EQ(KX_OK, KxCommServerGetClientInfo(c.server.fd(), &info));
    EXPECT_STREQ(kLoopback, ip);
    EXPECT_EQ(local_port(c.client.fd()), info.port);

    KX_COMM_ADDR noBuffer{nullptr, 0, 0};
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommClientGetServerInfo(c.client.fd(), &noBuffer));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommServerGetClientInfo(c.server.fd(), nullptr));
    EXPECT_EQ(static_cast<uint32_t>(ENOTCONN), KxCommServerGetClientInfo(c.listener.fd(), &info));
}

// 100 bytes asked while the peer sends 60 and, a little later, 40: the
// receive waits for the rest, on the blocking server socket and on the
// non-blocking client socket alike.
TEST(CommTcp, ReceiveWaitsForAllWantedBytes) {
    for (bool serverReceives : {true, false}) {
        SCOPED_TRACE(serverReceives ? "server receives" : "client receives");
        Connection c;
        ASSERT_NO_FATAL_FAILURE(c.open());
        auto send = serverReceives ? KxCommClientSendData : KxCommServerSendData;
        auto recv = serverReceives ? KxCommServerRecvData : KxCommClientRecvData;
        int32_t from = serverReceives ? c.client.fd() : c.server.fd();
        int32_t to = serverReceives ? c.server.fd() : c.client.fd();

        std::vector<char> data(100);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
        ASSERT_EQ(KX_OK, send(from, data.data(), 60));
        ASSERT_TRUE(readable(to));
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(KX_OK, send(from, data.data() + 60, 40));
        });
        std::vector<char> got(128);
        int32_t n = 100;
        EXPECT_EQ(KX_OK, recv(to, got.data(), &n));
        later.join();
        EXPECT_EQ(100, n);
        EXPECT_EQ(0, std::memcmp(data.data(), got.data(), 100));
    }
}

TEST(CommTcp, ReceiveEndsWithWhatArrivedBeforeClose) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(c.open());
    std::vector<char> data(60, 'x');
    ASSERT_EQ(KX_OK, KxCommClientSendData(c.client.fd(), data.data(), 60));
    KxCommClientRelease(c.client.out());
    EXPECT_EQ(KX_INVALID_SOCKET, c.client.s);
    std::vector<char> got(100);
    int32_t n = 100;
    EXPECT_EQ(KX_OK, KxCommServerRecvData(c.server.fd(), got.data(), &n));
    EXPECT_EQ(60, n);
    // Sending into the closed connection fails with an error, not SIGPIPE.
    uint32_t rc = KX_OK;
    for (int i = 0; i < 20 && rc == KX_OK; ++i) rc = KxCommServerSendData(c.server.fd(), data.data(), 60);
    EXPECT_TRUE(rc == EPIPE || rc == ECONNRESET) << rc;
}

TEST(CommTcp, NonBlockingClientReportsWouldBlockAtOnce) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(c.open());
    EXPECT_NE(0, ::fcntl(c.client.fd(), F_GETFL) & O_NONBLOCK);
    char buf[16];
    int32_t n = 16;
    EXPECT_EQ(static_cast<uint32_t>(EAGAIN), KxCommClientRecvData(c.client.fd(), buf, &n));
    EXPECT_EQ(0, n);
}

TEST(CommTcp, ReceiveTimeoutOnTheBlockingSocket) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(c.open());
    const int32_t one = 1;
    ASSERT_EQ(KX_OK, KxCommServerSetParam(c.server.fd(), KX_COMM_RECV_TIMEOUT, &one));
    char buf[16];
    int32_t n = 16;
    EXPECT_EQ(static_cast<uint32_t>(ETIMEDOUT), KxCommServerRecvData(c.server.fd(), buf, &n));
    EXPECT_EQ(0, n);
}

TEST(CommTcp, TimeoutParameters) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(c.open());
    struct Side {
        const char* name;
        decltype(&KxCommClientSetParam) set;
        decltype(&KxCommClientGetParam) get;
        int32_t sock;
    } sides[] = {{"client", KxCommClientSetParam, KxCommClientGetParam, c.client.fd()},
                 {"server", KxCommServerSetParam, KxCommServerGetParam, c.server.fd()}};
    for (const Side& s : sides) {
        SCOPED_TRACE(s.name);
        const int32_t three = 3, seven = 7, negative = -1;
        int32_t read = -5;
        EXPECT_EQ(KX_OK, s.set(s.sock, KX_COMM_RECV_TIMEOUT, &three));
        EXPECT_EQ(KX_OK, s.set(s.sock, KX_COMM_SEND_TIMEOUT, &seven));
        EXPECT_EQ(KX_OK, s.get(s.sock, KX_COMM_RECV_TIMEOUT, &read));
        EXPECT_EQ(3, read);
        EXPECT_EQ(KX_OK, s.get(s.sock, KX_COMM_SEND_TIMEOUT, &read));
        EXPECT_EQ(7, read);
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, s.set(s.sock, 3, &three));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, s.set(s.sock, KX_COMM_RECV_TIMEOUT, nullptr));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, s.set(s.sock, KX_COMM_RECV_TIMEOUT, &negative));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, s.get(s.sock, 0, &read));
        EXPECT_EQ(KX_ERR_INVALID_PARAMETER, s.get(s.sock, KX_COMM_SEND_TIMEOUT, nullptr));
    }
    const int32_t one = 1;
    EXPECT_EQ(static_cast<uint32_t>(EBADF), KxCommClientSetParam(-1, KX_COMM_RECV_TIMEOUT, &one));
}

TEST(CommTcp, TransferRefusals) {
    Connection c;
    ASSERT_NO_FATAL_FAILURE(c.open());
    char buf[8];
    int32_t n = 8;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommClientRecvData(0, buf, &n));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommServerRecvData(c.server.fd(), nullptr, &n));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommServerRecvData(c.server.fd(), buf, nullptr));
    n = -1;
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommServerRecvData(c.server.fd(), buf, &n));
    n = 0;
    EXPECT_EQ(KX_OK, KxCommServerRecvData(c.server.fd(), buf, &n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommClientSendData(c.client.fd(), nullptr, 4));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommClientSendData(c.client.fd(), buf, -1));
    EXPECT_EQ(KX_OK, KxCommClientSendData(c.client.fd(), buf, 0));
}

TEST(CommTcp, ReleaseAndWaitConnectFailures) {
    EXPECT_EQ(KX_OK, KxCommClientRelease(nullptr));
    EXPECT_EQ(KX_OK, KxCommServerRelease(nullptr));
    KX_SOCKET none = KX_INVALID_SOCKET;
    EXPECT_EQ(KX_OK, KxCommServerRelease(&none));
    // A zeroed handle does not close standard input.
    KX_SOCKET zero = 0;
    EXPECT_EQ(KX_OK, KxCommClientRelease(&zero));
    EXPECT_NE(-1, ::fcntl(0, F_GETFD));

    Handle notListening;
    PlainSocket udp(SOCK_DGRAM);
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommServerWaitConnect(udp.fd, nullptr));
    KX_SOCKET accepted = 5;
    EXPECT_EQ(KX_OK, KxCommServerWaitConnect(udp.fd, &accepted));
    EXPECT_EQ(KX_INVALID_SOCKET, accepted);
}

TEST(CommTcp, RefusedConnectionIsATimeout) {
    // A bound socket that does not listen refuses connections at once.
    PlainSocket closed(SOCK_STREAM);
    sockaddr_in a = address(kLoopback, 0);
    ASSERT_EQ(0, ::bind(closed.fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    Handle h;
    KX_COMM_ADDR to = addr(kLoopback, local_port(closed.fd));
    EXPECT_EQ(KX_ERR_TIMEOUT, KxCommClientInit(KX_COMM_TCP, &to, h.out()));
    EXPECT_EQ(KX_INVALID_SOCKET, h.s);
}

// The one test that waits for the 5-second limit: a listener with backlog 0
// and its queue full drops further connection requests, so the next
// connect cannot complete in time.
TEST(CommTcp, ConnectTimesOutWhenTheListenerQueueIsFull) {
    Handle listener;
    KX_COMM_ADDR local = addr(nullptr, 0, 0);
    ASSERT_EQ(KX_OK, KxCommServerInit(KX_COMM_TCP, &local, listener.out()));
    KX_COMM_ADDR to = addr(kLoopback, local_port(listener.fd()));
    Handle queued[4];
    uint32_t rc = KX_OK;
    for (Handle& h : queued) {
        rc = KxCommClientInit(KX_COMM_TCP, &to, h.out());
        if (rc != KX_OK) break;
    }
    EXPECT_EQ(KX_ERR_TIMEOUT, rc);
}

}  // namespace
