/*
 * Makes loopback addresses from the process id and exchanges UDP datagrams on them. Addresses stay
 * in host byte order; Endpoint() swaps them for the socket calls, and the receiving code swaps
 * them back. A UdpPeer does its work in the caller's thread, while a FakeDevice runs Serve() in
 * its own thread and shares received_ with the test under mutex_. Both own their socket and close
 * it when they go.
 */
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tirv::test {

// The low 8 bits of the pid become the third octet, the next 7 the second, offset by 128. Pid 4660
// (0x1234) gives 127.146.52.k. k is not masked, so it must stay within 0 to 255.
std::uint32_t OwnLoopback(int k) {
    const auto pid = static_cast<std::uint32_t>(getpid());
    return (127u << 24) | ((128u + ((pid >> 8) & 127u)) << 16) | ((pid & 255u) << 8) | static_cast<std::uint32_t>(k);
}

std::uint32_t OwnLoopbackBlock() {
    const auto pid = static_cast<std::uint32_t>(getpid());
    // Pid 1000 leaves 118 modulo 126, which gives 127.120.0.0.
    return (127u << 24) | ((2u + pid % 126u) << 16);
}

std::string Dotted(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

sockaddr_in Endpoint(std::uint32_t address, std::uint16_t port) {
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_addr.s_addr = htonl(address);
    e.sin_port = htons(port);
    return e;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in e{};
    socklen_t length = sizeof e;
    // This is how a port the system picked for a bind to port 0 becomes known; 0 stands for
    // failure.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&e), &length) != 0) return 0;
    return ntohs(e.sin_port);
}

int BoundUdpSocket(std::uint32_t address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in e = Endpoint(address, port);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&e), sizeof e) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

std::uint16_t FreeLoopbackPort() {
    // Binding the wildcard address makes the system pick a port that is free on every address. The
    // socket is closed again so the caller can bind the port, which also means nothing reserves it
    // in between.
    const int fd = BoundUdpSocket(INADDR_ANY, 0);
    const std::uint16_t port = LocalPort(fd);
    close(fd);
    return port;
}

void SendDatagram(int fd, std::uint32_t address, std::uint16_t port, std::string_view bytes) {
    const sockaddr_in to = Endpoint(address, port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

namespace {

std::uint32_t ParseDotted(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) {
        ADD_FAILURE() << "not an IPv4 address: " << text;
        // In SendTo() this 0 then fails the loopback check as well, so nothing is sent for a
        // malformed address.
        return 0;
    }
    return ntohl(a.s_addr);
}

}  // namespace

UdpPeer::UdpPeer(std::uint16_t port, std::uint32_t address, OnFailure onFailure)
    : fd_(BoundUdpSocket(address, port)) {
    if (fd_ >= 0) {
        // Reads the port back because the one asked for may be 0; after a failed bind port_ stays
        // 0.
        port_ = LocalPort(fd_);
    } else if (onFailure == OnFailure::Fail) {
        ADD_FAILURE() << "cannot bind a UDP socket on " << Dotted(address) << ":" << port;
    }
}

UdpPeer::UdpPeer(std::uint16_t port, const std::string& address) : UdpPeer(port, ParseDotted(address)) {}

UdpPeer::~UdpPeer() {
    if (fd_ >= 0) close(fd_);
}

void UdpPeer::SendTo(std::uint32_t address, std::uint16_t port, std::string_view bytes) const {
    // A failed ASSERT returns from this method before anything is sent, but the calling test goes
    // on.
    ASSERT_EQ(address >> 24, 127u) << "loopback only: " << Dotted(address);
    const sockaddr_in to = Endpoint(address, port);
    ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(bytes.size()));
}

void UdpPeer::SendTo(const std::string& address, std::uint16_t port, std::string_view bytes) const {
    SendTo(ParseDotted(address), port, bytes);
}

std::optional<Datagram> UdpPeer::Receive(int waitMs) const {
    pollfd wait{fd_, POLLIN, 0};
    // A timeout gives 0 and an error -1; both come back as no datagram.
    if (poll(&wait, 1, waitMs) != 1) return std::nullopt;
    std::string buffer(65536, '\0');
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // poll() can report a datagram that the kernel then drops, for example for a bad checksum;
    // without MSG_DONTWAIT the call could then block beyond waitMs. The buffer exceeds the largest
    // UDP payload, so nothing is cut off, and an empty datagram still counts as received.
    const ssize_t size =
        recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
    if (size < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(size));
    return Datagram{buffer, ntohs(from.sin_port), Dotted(ntohl(from.sin_addr.s_addr))};
}

FakeDevice::FakeDevice(std::uint32_t address, std::uint16_t port, std::uint16_t replyPort, Answer answer)
    : fd_(BoundUdpSocket(address, port)), replyPort_(replyPort), answer_(std::move(answer)) {
    // The thread starts only once the other members are set, since Serve() uses them at once.
    // Without a socket there is no thread.
    if (fd_ >= 0) thread_ = std::thread([this] { Serve(); });
}

FakeDevice::~FakeDevice() {
    // Stop, join, then close: closing first would leave Serve() polling a descriptor number that
    // may already belong to something else.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
}

std::vector<std::string> FakeDevice::Received(std::size_t expected) const {
    // The lock is held for one check at a time, so Serve() can append in between. The outcome of
    // the wait is not looked at: after a timeout the caller gets fewer datagrams than expected.
    WaitUntil([&] {
        std::lock_guard lock(mutex_);
        return received_.size() >= expected;
    });
    std::lock_guard lock(mutex_);
    return received_;
}

void FakeDevice::Serve() {
    std::string buffer(65536, '\0');
    while (!stop_) {
        pollfd wait{fd_, POLLIN, 0};
        // The 20 ms limit bounds how long an idle thread takes to notice stop_.
        if (poll(&wait, 1, 20) != 1) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t size =
            recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 0) continue;
        const std::string datagram = buffer.substr(0, static_cast<std::size_t>(size));
        int index = 0;
        {
            // The lock ends before answer_ runs, so a slow answer does not hold up Received(), and
            // an answer that calls it does not deadlock. The index counts from 0.
            std::lock_guard lock(mutex_);
            received_.push_back(datagram);
            index = static_cast<int>(received_.size()) - 1;
        }
        for (const std::string& reply : answer_(datagram, index)) {
            SendDatagram(fd_, ntohl(from.sin_addr.s_addr), replyPort_, reply);
        }
    }
}

}  // namespace tirv::test
