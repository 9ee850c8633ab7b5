#pragma once
// Loopback helpers for the UDP tests: a plain peer socket on 127.0.0.1 and
// waiting while the Qt event loop runs the hand-overs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <arpa/inet.h>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace tirv::test {

// Generous: only a broken build runs into it.
inline constexpr int kWaitMs = 10000;

// Runs the event loop until done() or kWaitMs.
inline bool SpinUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWaitMs); }

// Runs every event that is already waiting, a few rounds.
inline void DrainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

inline sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

struct Datagram {
    std::string bytes;
    std::uint16_t sourcePort = 0;
};

// A UDP socket bound to 127.0.0.1 (port 0 unless told), non-blocking.
class LoopbackPeer {
public:
    explicit LoopbackPeer(std::uint16_t port = 0, in_addr_t address = htonl(INADDR_LOOPBACK)) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local = LoopbackAddress(port);
        local.sin_addr.s_addr = address;
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    ~LoopbackPeer() {
        if (fd_ >= 0) close(fd_);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool Bound() const { return bound_; }
    std::uint16_t Port() const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

    void SendTo(std::uint16_t port, std::string_view bytes) const { SendTo("127.0.0.1", port, bytes); }
    // To another loopback address, such as the test's own.
    void SendTo(const std::string& address, std::uint16_t port, std::string_view bytes) const {
        sockaddr_in to = LoopbackAddress(port);
        to.sin_addr.s_addr = inet_addr(address.c_str());
        ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()));
    }

    std::optional<Datagram> TryReceive() const {
        std::string buffer(70000, '\0');
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(got));
        return Datagram{buffer, ntohs(from.sin_port)};
    }

    // Waits for one datagram while the event loop runs.
    std::optional<Datagram> Receive() const {
        std::optional<Datagram> got;
        SpinUntil([&] { return (got = TryReceive()).has_value(); });
        return got;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// A port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t FreeLoopbackPort() {
    LoopbackPeer probe;
    return probe.Port();
}

}  // namespace tirv::test
