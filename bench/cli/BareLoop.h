#pragma once
// What the bare loops share: the yardsticks of the tirvctl figures, doing
// only what the protocol needs with the fewest system calls (sendmmsg and
// recvmmsg in batches of 1,024), no checks, no output but their count. One
// socket at the tool's address and the fleet's port, as tirvctl binds.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tirv::bench {

inline constexpr std::size_t kBareBatch = 1024;
inline constexpr std::size_t kBareReply = 512;

// --bind A --port P --first A --count N [--telemetry-port T], addresses in host order.
struct BareArgs {
    std::uint32_t bind = 0;
    std::uint16_t port = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    int telemetryPort = 7000;  // what the apply loop writes
};

inline std::uint32_t ParseDotted(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// --smoke (scripts/bench-smoke): nothing to do alone; bench_cli_scan and
// bench_cli_apply --smoke run the bare loops on their small fleets.
inline bool ReadBareArgs(int argc, char** argv, BareArgs& args) {
    if (argc == 2 && std::string_view(argv[1]) == "--smoke") {
        std::printf("smoke: run by bench_cli_scan and bench_cli_apply --smoke\n");
        std::exit(0);
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--bind") args.bind = ParseDotted(argv[i + 1]);
        else if (name == "--port") args.port = static_cast<std::uint16_t>(std::atoi(argv[i + 1]));
        else if (name == "--first") args.first = ParseDotted(argv[i + 1]);
        else if (name == "--count") args.count = static_cast<std::uint32_t>(std::atol(argv[i + 1]));
        else if (name == "--telemetry-port") args.telemetryPort = std::atoi(argv[i + 1]);
        else return false;
    }
    return args.bind != 0 && args.port != 0 && args.first != 0 && args.count != 0;
}

inline sockaddr_in BareAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

class BareSocket {
public:
    explicit BareSocket(const BareArgs& args) : port_(args.port), small_(kBareBatch * kBareReply) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int size = 8 << 20;
        if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        if (setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
            setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
        const sockaddr_in local = BareAddress(args.bind, args.port);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            std::perror("bind");
            std::exit(1);
        }
    }
    ~BareSocket() { close(fd_); }

    // Queues one datagram to address at the fleet's port; Flush() sends them.
    void Queue(std::uint32_t address, std::string bytes) {
        peers_.push_back(BareAddress(address, port_));
        bytes_.push_back(std::move(bytes));
    }
    // Sends what is queued, a batch at a time, until the socket's buffer is full.
    void Flush() {
        while (sent_ < bytes_.size()) {
            const std::size_t count = std::min(kBareBatch, bytes_.size() - sent_);
            for (std::size_t i = 0; i < count; ++i) {
                parts_[i] = iovec{bytes_[sent_ + i].data(), bytes_[sent_ + i].size()};
                headers_[i] = mmsghdr{};
                headers_[i].msg_hdr.msg_name = &peers_[sent_ + i];
                headers_[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                headers_[i].msg_hdr.msg_iov = &parts_[i];
                headers_[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = sendmmsg(fd_, headers_.data(), static_cast<unsigned>(count), 0);
            if (n <= 0) break;  // full: again on the next turn
            sent_ += static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) < count) break;
        }
        if (sent_ == bytes_.size()) {
            bytes_.clear();
            peers_.clear();
            sent_ = 0;
        }
    }
    bool Pending() const { return sent_ < bytes_.size(); }

    // Each waiting datagram to handle(address, port, text), a batch at a time; false when none waited.
    template <class Handle>
    bool Receive(Handle&& handle) {
        bool any = false;
        for (;;) {
            for (std::size_t i = 0; i < kBareBatch; ++i) {
                receiveParts_[i] = iovec{small_.data() + i * kBareReply, kBareReply};
                receiveHeaders_[i] = mmsghdr{};
                receiveHeaders_[i].msg_hdr.msg_name = &from_[i];
                receiveHeaders_[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                receiveHeaders_[i].msg_hdr.msg_iov = &receiveParts_[i];
                receiveHeaders_[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = recvmmsg(fd_, receiveHeaders_.data(), kBareBatch, MSG_DONTWAIT, nullptr);
            if (n <= 0) return any;
            any = true;
            for (int i = 0; i < n; ++i) {
                handle(ntohl(from_[i].sin_addr.s_addr), ntohs(from_[i].sin_port),
                       std::string_view(small_.data() + i * kBareReply, receiveHeaders_[i].msg_len));
            }
            if (static_cast<std::size_t>(n) < kBareBatch) return any;
        }
    }

    void Wait(std::chrono::milliseconds most) const {
        pollfd waitFor{fd_, POLLIN, 0};
        poll(&waitFor, 1, static_cast<int>(most.count()));
    }

private:
    int fd_ = -1;
    std::uint16_t port_;
    std::vector<std::string> bytes_;
    std::vector<sockaddr_in> peers_;
    std::size_t sent_ = 0;
    std::array<mmsghdr, kBareBatch> headers_{};
    std::array<iovec, kBareBatch> parts_{};
    std::vector<char> small_;
    std::array<mmsghdr, kBareBatch> receiveHeaders_{};
    std::array<iovec, kBareBatch> receiveParts_{};
    std::array<sockaddr_in, kBareBatch> from_{};
};

// The host name for the echo texts, read once.
inline std::string BareHostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

}  // namespace tirv::bench
