#pragma once
// Loopback addresses and a port of this test's own, and a fake device: a UDP
// socket on one of those addresses that answers from a thread of its own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tirv::cli::test {

// 127.<from the pid>.<k>: no other process, and no other run of the suite,
// uses these addresses.
inline std::uint32_t OwnLoopback(int k) {
    const auto pid = static_cast<std::uint32_t>(getpid());
    return (127u << 24) | ((128u + ((pid >> 8) & 127u)) << 16) | ((pid & 255u) << 8) | static_cast<std::uint32_t>(k);
}

inline std::string Dotted(std::uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

inline sockaddr_in Endpoint(std::uint32_t address, std::uint16_t port) {
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_addr.s_addr = htonl(address);
    e.sin_port = htons(port);
    return e;
}

// A UDP socket bound to address:port; -1 when that fails.
inline int BoundSocket(std::uint32_t address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in e = Endpoint(address, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&e), sizeof e) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A port no socket holds on any address right now; the tests use it on their
// own loopback addresses only.
inline std::uint16_t FreePort() {
    const int fd = BoundSocket(INADDR_ANY, 0);
    sockaddr_in e{};
    socklen_t length = sizeof e;
    getsockname(fd, reinterpret_cast<sockaddr*>(&e), &length);
    close(fd);
    return ntohs(e.sin_port);
}

inline void SendTo(int fd, std::uint32_t address, std::uint16_t port, const std::string& bytes) {
    const sockaddr_in to = Endpoint(address, port);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Answers each datagram with what answer returns, sent to the sender's
// address at replyPort; keeps every datagram it received.
class FakeDevice {
public:
    using Answer = std::function<std::vector<std::string>(const std::string& datagram, int index)>;

    FakeDevice(std::uint32_t address, std::uint16_t port, std::uint16_t replyPort, Answer answer)
        : fd_(BoundSocket(address, port)), replyPort_(replyPort), answer_(std::move(answer)) {
        if (fd_ >= 0) thread_ = std::thread([this] { Serve(); });
    }
    ~FakeDevice() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    bool Bound() const { return fd_ >= 0; }
    // What came so far, after waiting (only against a hang) for at least
    // `expected` datagrams: a datagram sent just now may still be on its way.
    std::vector<std::string> Received(std::size_t expected = 0) const {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (received_.size() >= expected) return received_;
            }
            usleep(10000);
        }
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void Serve() {
        std::string buffer(65536, '\0');
        while (!stop_) {
            pollfd wait{fd_, POLLIN, 0};
            if (poll(&wait, 1, 20) != 1) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size =
                recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 0) continue;
            const std::string datagram = buffer.substr(0, static_cast<std::size_t>(size));
            int index = 0;
            {
                std::lock_guard lock(mutex_);
                received_.push_back(datagram);
                index = static_cast<int>(received_.size()) - 1;
            }
            for (const std::string& reply : answer_(datagram, index)) {
                SendTo(fd_, ntohl(from.sin_addr.s_addr), replyPort_, reply);
            }
        }
    }

    int fd_;
    std::uint16_t replyPort_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::thread thread_;
};

}  // namespace tirv::cli::test
