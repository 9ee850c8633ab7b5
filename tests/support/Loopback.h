#pragma once
// Loopback addresses and ports of a test's own, and UDP peers on them.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/Wait.h"

namespace tirv::test {

// Addresses are IPv4 numbers in host byte order.
inline constexpr std::uint32_t kLoopback = INADDR_LOOPBACK;

// 127.<from the pid>.<k>: no other process, and no other run of the suite,
// uses these addresses, so a test may bind the program's fixed ports there.
std::uint32_t OwnLoopback(int k);
// 127.<n>.0.0/16 with n from the pid (2 to 127, below every OwnLoopback
// address), for a run that needs many addresses of its own.
std::uint32_t OwnLoopbackBlock();

std::string Dotted(std::uint32_t address);
sockaddr_in Endpoint(std::uint32_t address, std::uint16_t port);
std::uint16_t LocalPort(int fd);

// A UDP socket bound to address:port; -1 when that fails.
int BoundUdpSocket(std::uint32_t address, std::uint16_t port);
// A port no UDP socket holds on any address right now; the tests use it on
// loopback addresses only.
std::uint16_t FreeLoopbackPort();
void SendDatagram(int fd, std::uint32_t address, std::uint16_t port, std::string_view bytes);

struct Datagram {
    std::string text;
    std::uint16_t sourcePort = 0;
    std::string source;  // the sender's address
};

// A UDP socket on a loopback address (127.0.0.1 unless told), at the given
// port or one the system picks. A failed bind is a test failure unless the
// caller only asks whether it could bind (Bound()).
class UdpPeer {
public:
    enum class OnFailure { Fail, Report };
    explicit UdpPeer(std::uint16_t port = 0, std::uint32_t address = kLoopback, OnFailure onFailure = OnFailure::Fail);
    UdpPeer(std::uint16_t port, const std::string& address);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool Bound() const { return fd_ >= 0; }
    std::uint16_t Port() const { return port_; }
    int Fd() const { return fd_; }

    void SendTo(std::uint16_t port, std::string_view bytes) const { SendTo(kLoopback, port, bytes); }
    // address: a loopback address, 127.x.y.z; anything else fails the test.
    void SendTo(std::uint32_t address, std::uint16_t port, std::string_view bytes) const;
    void SendTo(const std::string& address, std::uint16_t port, std::string_view bytes) const;

    // The next datagram, waiting up to waitMs for it.
    std::optional<Datagram> Receive(int waitMs = kPatienceMs) const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A device double: answers each datagram from a thread of its own with what
// answer returns, sent to the sender's address at replyPort; keeps every
// datagram it received.
class FakeDevice {
public:
    using Answer = std::function<std::vector<std::string>(const std::string& datagram, int index)>;

    FakeDevice(std::uint32_t address, std::uint16_t port, std::uint16_t replyPort, Answer answer);
    ~FakeDevice();
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    bool Bound() const { return fd_ >= 0; }
    // What came so far, after waiting (only against a hang) for at least
    // `expected` datagrams: a datagram sent just now may still be on its way.
    std::vector<std::string> Received(std::size_t expected = 0) const;

private:
    void Serve();

    int fd_;
    std::uint16_t replyPort_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::thread thread_;
};

}  // namespace tirv::test
