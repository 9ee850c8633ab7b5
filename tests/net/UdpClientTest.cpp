/*
 * Checks how the UDP client turns a host text into an address, opens its socket and sends. Host
 * rules run against a fake resolver that records each lookup, while delivery is checked with real
 * datagrams to a peer on the loopback network. A send opens the socket if there is none, and the
 * socket keeps its source port until it is closed. A refused port or a failed lookup leaves the
 * client without a socket. Failures are compared by their full message.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <unistd.h>

#include "net/SocketErrors.h"
#include "net/UdpClient.h"
#include "support/FakeResolver.h"
#include "Checks.h"
#include "UdpTestSupport.h"

namespace tirv {
namespace {

using test::FakeResolver;
using test::Dotted;
using test::FailureMessage;
using test::LoopbackPeer;

void PointAt(TIdUDPClient& client, const LoopbackPeer& peer, const char* host = "127.0.0.1") {
    client.SetHost(host);
    client.SetPort(peer.Port());
}

struct HostCase {
    std::string host;
    const char* address;
    std::string lookedUp;  // the name handed to the resolver; empty: none
};

void PrintTo(const HostCase& c, std::ostream* out) { *out << '[' << c.host << ']'; }

class UdpHostResolution : public ::testing::TestWithParam<HostCase> {};

TEST_P(UdpHostResolution, FollowsTheClientsHostRules) {
    const HostCase& c = GetParam();
    FakeResolver resolver;
    if (!c.lookedUp.empty()) resolver.AddHost(c.lookedUp, "10.9.8.7");
    EXPECT_EQ(Dotted(ResolveUdpHost(c.host, resolver)), c.address);
    if (c.lookedUp.empty()) {
        // The right address is not enough: "localhost" and numeric texts must be settled without
        // asking the resolver at all.
        EXPECT_TRUE(resolver.LookedUp().empty());
    } else {
        EXPECT_EQ(resolver.LookedUp(), std::vector<std::string>{c.lookedUp});
    }
}

INSTANTIATE_TEST_SUITE_P(
    UdpClient, UdpHostResolution,
    ::testing::Values(HostCase{"LOCALHOST", "127.0.0.1", ""}, HostCase{"localhost", "127.0.0.1", ""},
                      HostCase{"LocalHost", "127.0.0.1", ""}, HostCase{"192.168.1.1", "192.168.1.1", ""},
                      HostCase{"0.0.0.0", "0.0.0.0", ""}, HostCase{" 127.0.0.1", "127.0.0.1", ""},
                      HostCase{"$7F.0.0.1", "127.0.0.1", ""}, HostCase{"0x7f.0.0.$FF", "127.0.0.255", ""},
                      HostCase{"+127.-0.0.1", "127.0.0.1", ""},
                      // Not four parts of 0..255: the resolver gets the whole text.
                      HostCase{"1.2.3.4.5", "10.9.8.7", "1.2.3.4.5"},
                      HostCase{"256.1.1.1", "10.9.8.7", "256.1.1.1"},
                      HostCase{"1.2.3.-1", "10.9.8.7", "1.2.3.-1"}, HostCase{"1.2.3", "10.9.8.7", "1.2.3"},
                      HostCase{"1..2.3", "10.9.8.7", "1..2.3"}, HostCase{"127.0.0.1 ", "10.9.8.7", "127.0.0.1 "},
                      HostCase{"localhost.", "10.9.8.7", "localhost."},
                      HostCase{"device.lan", "10.9.8.7", "device.lan"}));

TEST(UdpClient, EmptyHostLooksUpTheLocalComputer) {
    // The constructor's argument is the computer's own name, which stands in for the empty host
    // and is then looked up like any other name.
    FakeResolver resolver("BENCH-7");
    resolver.AddHost("BENCH-7", "10.9.8.7");
    EXPECT_EQ(Dotted(ResolveUdpHost("", resolver)), "10.9.8.7");
    EXPECT_EQ(resolver.LookedUp(), std::vector<std::string>{"BENCH-7"});
}

TEST(UdpClient, SendGoesToTheAddressItsResolverGives) {
    LoopbackPeer peer;
    FakeResolver resolver;
    // The name leads to the loopback peer through this entry, so the arrival of "GO" shows that
    // the client asked the resolver it was given.
    resolver.AddHost("device.lan", "127.0.0.1");
    TIdUDPClient client(resolver);
    client.SetHost("device.lan");
    client.SetPort(peer.Port());
    client.Send("GO");
    const auto got = peer.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, "GO");
}

TEST(UdpClient, StartsWithTheLayoutsPeerAndNoSocket) {
    const TIdUDPClient client;
    EXPECT_EQ(client.Host(), "192.168.13.41");
    EXPECT_EQ(client.Port(), 6104);
    EXPECT_EQ(client.BufferSize(), 8192);
    EXPECT_FALSE(client.BroadcastEnabled());
    EXPECT_FALSE(client.Active());
}

TEST(UdpClient, OpenCreatesAnUnboundSocketAndCloseDropsIt) {
    TIdUDPClient client;
    client.Open();
    EXPECT_TRUE(client.Active());
    // The socket exists but has no port yet; the system assigns one at the first send.
    EXPECT_EQ(client.LocalPort(), 0);
    client.SetActive(false);
    EXPECT_FALSE(client.Active());
    client.SetActive(true);
    EXPECT_TRUE(client.Active());
}

TEST(UdpClient, SendOpensASocketAndDeliversTheBytesUnchanged) {
    LoopbackPeer peer;
    TIdUDPClient client;
    PointAt(client, peer);
    // The length 6 is needed because the literal holds a NUL, where a plain conversion to
    // std::string would stop. The empty text must arrive as well, as a datagram of zero bytes.
    for (const std::string& text : {std::string("TEST"), std::string(), std::string("A\0B\r\n\xFF", 6)}) {
        client.Send(text);
        const auto got = peer.Receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->text, text);
        EXPECT_EQ(got->sourcePort, client.LocalPort());
    }
    EXPECT_TRUE(client.Active());
}

TEST(UdpClient, KeepsItsSourcePortUntilClosedAndRestartGivesANewOne) {
    LoopbackPeer peer;
    TIdUDPClient client;
    PointAt(client, peer, "localhost");
    client.Open();
    client.Send("one");
    client.Open();  // already open: the same socket
    client.Send("two");
    const auto first = peer.Receive();
    const auto second = peer.Receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->sourcePort, second->sourcePort);

    client.Close();
    // The old port is free again; holding it makes the new one differ for sure.
    const LoopbackPeer holder(first->sourcePort, htonl(INADDR_ANY));
    // Without a successful bind here, the system could give the client its old port again and the
    // last check would fail by chance.
    ASSERT_TRUE(holder.Bound());
    client.Open();
    client.Send("three");
    const auto third = peer.Receive();
    ASSERT_TRUE(third);
    EXPECT_NE(third->sourcePort, first->sourcePort);
}

// Only the low 16 bits of Port are the UDP port.
TEST(UdpClient, APortOutsideSixteenBitsIsRefusedAndNothingIsSent) {
    LoopbackPeer peer;
    TIdUDPClient client;
    client.SetHost("127.0.0.1");
    // Cut to 16 bits, the first two would reach the peer.
    for (const std::int32_t port : {peer.Port() + 65536, peer.Port() - 65536, -1, 70000}) {
        client.SetPort(port);
        EXPECT_EQ(client.Port(), port);
        EXPECT_EQ(FailureMessage([&] { client.Send("wrapped"); }),
                  "Port " + std::to_string(port) + " is not a port number (0 to 65535); nothing was sent");
        EXPECT_FALSE(client.Active());
    }
    EXPECT_FALSE(peer.TryReceive().has_value());
}

TEST(UdpClient, FailedLookupSendsNothingAndOpensNoSocket) {
    FakeResolver resolver;  // knows no device
    TIdUDPClient client(resolver);
    client.SetHost("no-such-device");
    EXPECT_EQ(FailureMessage([&] { client.Send("GO"); }), "Socket Error # 11001\r\nHost not found.");
    EXPECT_FALSE(client.Active());
}

TEST(UdpClient, TextLongerThanADatagramIsTooBigAndNotSent) {
    LoopbackPeer peer;
    TIdUDPClient client;
    PointAt(client, peer);
    EXPECT_EQ(FailureMessage([&] { client.Send(std::string(65508, 'x')); }), "Package Size Too Big.");
    // An IPv4 packet holds at most 65535 bytes; less 20 for the IP header and 8 for the UDP
    // header, 65507 are left for the text.
    client.Send(std::string(65507, 'y'));  // the largest that fits
    const auto got = peer.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text, std::string(65507, 'y'));  // and nothing came before it
}

// 127.255.255.255 is the loopback network's broadcast address: refused, and
// it could not leave the computer anyway.
TEST(UdpClient, BroadcastAddressIsAccessDenied) {
    TIdUDPClient client;
    client.SetHost("127.255.255.255");
    client.SetPort(test::FreeLoopbackPort());
    // The system refuses a broadcast address with EACCES on a socket without the broadcast option,
    // which this client has off by default.
    EXPECT_EQ(FailureMessage([&] { client.Send("GO"); }), "Socket Error # 10013\r\nAccess denied.");
}

TEST(UdpClient, NoSocketToGiveCannotAllocate) {
    TIdUDPClient client;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // Only the soft limit drops, so the process may raise it again without privileges. Descriptors
    // already open keep working, but no new one can be made.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    std::exception_ptr failure;
    try {
        client.Open();
    } catch (...) {
        failure = std::current_exception();
    }
    // Looked at only with descriptors again: the sanitizers' checks may need one.
    setrlimit(RLIMIT_NOFILE, &saved);
    // The stored exception is thrown again so that its message can be read like the others; if
    // Open did not fail, nothing is thrown and the comparison fails.
    EXPECT_EQ(FailureMessage([&] {
                  if (failure) std::rethrow_exception(failure);
              }),
              "Cannot allocate socket.");
    EXPECT_FALSE(client.Active());
}

}  // namespace
}  // namespace tirv
