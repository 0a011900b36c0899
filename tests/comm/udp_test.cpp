// The UDP channel on the loopback network: each side's peer, the server
// answering the last sender, and multicast membership.
#include <net/if.h>
#include <net/route.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <kxcommon.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "testutil.h"

namespace {

using namespace kxt::comm;

// Receives one datagram on a plain socket; empty when none comes in time.
std::string plain_receive(int fd, sockaddr_in* from = nullptr) {
    if (!readable(fd)) return {};
    char buf[256];
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (from != nullptr) *from = a;
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string channel_receive(decltype(&KxCommClientRecvData) recv, int32_t sock) {
    std::vector<char> buf(KX_COMM_UDP_MAX);
    int32_t n = 0;
    if (!readable(sock) || recv(sock, buf.data(), &n) != KX_OK) return "<nothing>";
    return std::string(buf.data(), static_cast<size_t>(n));
}

// The client binds the port it is given; the server's unbound socket sends
// there first. Each receive makes its sender the receiving side's peer, so
// the server always answers whoever spoke last.
TEST(CommUdp, ServerAnswersTheLastSender) {
    const uint16_t port = free_port(SOCK_DGRAM);
    Handle client, server;
    KX_COMM_ADDR clientTo = addr(kLoopback, port);
    ASSERT_EQ(KX_OK, KxCommClientInit(KX_COMM_UDP, &clientTo, client.out()));
    EXPECT_EQ(port, local_port(client.fd()));

    // The peer's text is the caller's; the channel must not keep pointing at it.
    std::string* text = new std::string(kLoopback);
    KX_COMM_ADDR serverPeer = addr(text->c_str(), port);
    ASSERT_EQ(KX_OK, KxCommServerInit(KX_COMM_UDP, &serverPeer, server.out()));
    text->assign("999.999.999.999");
    delete text;

    ASSERT_EQ(KX_OK, KxCommServerSendData(server.fd(), "hello", 5));
    EXPECT_EQ("hello", channel_receive(KxCommClientRecvData, client.fd()));
    ASSERT_EQ(KX_OK, KxCommClientSendData(client.fd(), "reply", 5));
    EXPECT_EQ("reply", channel_receive(KxCommServerRecvData, server.fd()));

    // A third party at another loopback address speaks to the server ...
    PlainSocket third(SOCK_DGRAM);
    sockaddr_in thirdAt = address("127.0.0.5", 0);
    ASSERT_EQ(0, ::bind(third.fd, reinterpret_cast<sockaddr*>(&thirdAt), sizeof thirdAt));
    sockaddr_in serverAt = address(kLoopback, local_port(server.fd()));
    ASSERT_EQ(5, ::sendto(third.fd, "third", 5, 0, reinterpret_cast<sockaddr*>(&serverAt), sizeof serverAt));
    EXPECT_EQ("third", channel_receive(KxCommServerRecvData, server.fd()));
    // ... and the next answer goes to it, not to the client.
    ASSERT_EQ(KX_OK, KxCommServerSendData(server.fd(), "answer", 6));
    sockaddr_in from{};
    EXPECT_EQ("answer", plain_receive(third.fd, &from));
    EXPECT_EQ(local_port(server.fd()), ntohs(from.sin_port));
    EXPECT_FALSE(readable(client.fd(), 100));
}

TEST(CommUdp, ClientBindFailureIsTheSystemError) {
    // Taken without address reuse, the port cannot be bound a second time.
    PlainSocket holder(SOCK_DGRAM);
    sockaddr_in any = address("0.0.0.0", 0);
    ASSERT_EQ(0, ::bind(holder.fd, reinterpret_cast<sockaddr*>(&any), sizeof any));
    Handle client;
    KX_COMM_ADDR to = addr(kLoopback, local_port(holder.fd));
    EXPECT_EQ(static_cast<uint32_t>(EADDRINUSE), KxCommClientInit(KX_COMM_UDP, &to, client.out()));
    EXPECT_EQ(KX_INVALID_SOCKET, client.s);
}

// Runs body on a thread of its own network namespace whose only interface,
// loopback, is up and carries the multicast route, so that nothing leaves
// the host. Returns why it could not, or an empty text.
std::string in_private_loopback_network(const std::function<void()>& body) {
    std::string why;
    std::thread t([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            why = std::string("no private network namespace: ") + std::strerror(errno);
            return;
        }
        PlainSocket ctl(SOCK_DGRAM);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        rtentry route{};
        const sockaddr_in dst = address("224.0.0.0", 0), mask = address("240.0.0.0", 0);
        std::memcpy(&route.rt_dst, &dst, sizeof dst);
        std::memcpy(&route.rt_genmask, &mask, sizeof mask);
        route.rt_flags = RTF_UP;
        route.rt_dev = ifr.ifr_name;
        if (::ioctl(ctl.fd, SIOCGIFFLAGS, &ifr) != 0) {
            why = std::string("loopback flags: ") + std::strerror(errno);
            return;
        }
        ifr.ifr_flags |= IFF_UP | IFF_MULTICAST;
        if (::ioctl(ctl.fd, SIOCSIFFLAGS, &ifr) != 0 || ::ioctl(ctl.fd, SIOCADDRT, &route) != 0) {
            why = std::string("loopback multicast set-up: ") + std::strerror(errno);
            return;
        }
        body();
    });
    t.join();
    return why;
}

TEST(CommUdp, MulticastGroupOnLoopback) {
    const char* group = "239.255.42.99";
    const uint16_t port = 45454;  // the namespace is private: any port is free
    std::string skipped;
    std::string why = in_private_loopback_network([&] {
        Handle client;
        KX_COMM_ADDR to = addr(kLoopback, port);
        ASSERT_EQ(KX_OK, KxCommClientInit(KX_COMM_UDP, &to, client.out()));
        uint32_t rc = KxCommClientMulticast(client.fd(), group);
        if (rc != KX_OK) {
            skipped = std::string("joining a group: ") + std::strerror(static_cast<int>(rc));
            return;
        }
        // Sent to the group: another member on the same port hears it, and
        // so does the sender (loop-back).
        sockaddr_in from{};
        {
            PlainSocket member(SOCK_DGRAM);
            int on = 1;
            ::setsockopt(member.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in any = address("0.0.0.0", port);
            ASSERT_EQ(0, ::bind(member.fd, reinterpret_cast<sockaddr*>(&any), sizeof any));
            ip_mreq join{};
            ::inet_pton(AF_INET, group, &join.imr_multiaddr);
            ASSERT_EQ(0, ::setsockopt(member.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join));
            ASSERT_EQ(KX_OK, KxCommClientSendData(client.fd(), "announce", 8));
            EXPECT_EQ("announce", plain_receive(member.fd, &from));
        }
        EXPECT_EQ("announce", channel_receive(KxCommClientRecvData, client.fd()));
        // An answer to the announcer's address reaches the client.
        PlainSocket replier(SOCK_DGRAM);
        ASSERT_EQ(5, ::sendto(replier.fd, "reply", 5, 0, reinterpret_cast<sockaddr*>(&from), sizeof from));
        EXPECT_EQ("reply", channel_receive(KxCommClientRecvData, client.fd()));
    });
    if (!why.empty() || !skipped.empty())
        GTEST_SKIP() << "multicast on loopback not possible here, " << why << skipped;
}

TEST(CommUdp, MulticastRefusesBadGroups) {
    Handle client;
    KX_COMM_ADDR to = addr(kLoopback, free_port(SOCK_DGRAM));
    ASSERT_EQ(KX_OK, KxCommClientInit(KX_COMM_UDP, &to, client.out()));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommClientMulticast(client.fd(), nullptr));
    EXPECT_EQ(KX_ERR_INVALID_PARAMETER, KxCommClientMulticast(client.fd(), "not an address"));
    // A unicast address is no group.
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), KxCommClientMulticast(client.fd(), kLoopback));
}

}  // namespace
