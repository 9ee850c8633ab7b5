#pragma once
// The load side of the echo measurements: one UDP socket on loopback keeps a
// bounded window of datagrams outstanding towards an echo server, times each
// round trip, and counts what comes back. The datagram carries its sequence
// number as text, so that the views of the window show every byte of it.

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tirv::bench {

using Clock = std::chrono::steady_clock;

struct LoadOptions {
    std::uint16_t port = 0;
    std::size_t size = 64;      // bytes per datagram, at least 16
    int window = 1;             // datagrams outstanding at most
    double seconds = 2.0;       // measured time
    double warmupSeconds = 0.3; // not measured
    // When not 0: sends this many datagrams, then waits for the last answers;
    // no warm-up, and seconds is not used.
    std::uint64_t count = 0;
};

struct LoadResult {
    double rate = 0;   // answered datagrams per second
    double p50Us = 0;  // round trip, microseconds
    double p99Us = 0;
    std::uint64_t sent = 0;
    std::uint64_t answered = 0;
    std::uint64_t lost = 0;  // given up after a silence
    // Between two answers in the measured time: the longest wait, and the 99th percentile.
    double maxGapMs = 0;
    double p99GapMs = 0;
};

inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    const auto k = static_cast<std::size_t>(std::lround(fraction * static_cast<double>(values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// The sequence number of an echo "... to \"<payload>\"" whose payload has
// the given size, or -1 when it is not one of ours.
inline long long SequenceOfEcho(const char* echo, std::size_t length, std::size_t size) {
    if (length < size + 19 || echo[length - 1] != '"') return -1;
    const char* payload = echo + (length - 1 - size);
    long long sequence = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = payload[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return -1;
        sequence = sequence * 16 + digit;
    }
    return sequence;
}

inline void WriteSequence(std::string& payload, std::uint64_t sequence) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(sequence));
    std::memcpy(payload.data(), digits, 16);
}

inline LoadResult RunLoad(const LoadOptions& options) {
    if (options.size < 16) throw std::invalid_argument("size below 16 bytes");
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    const int buffer = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(options.port);
    // Connected: only the server's answers arrive, and a refused port shows.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        throw std::runtime_error("connect");
    }

    std::string payload(options.size, 'x');
    const std::size_t ring = 1 << 16;  // far more than any window
    std::vector<Clock::time_point> sentAt(ring);
    std::vector<std::uint64_t> sentSeq(ring, ~0ULL);
    std::vector<double> rtts;
    rtts.reserve(1 << 20);
    std::vector<double> gaps;
    gaps.reserve(1 << 20);
    bool answeredBefore = false;  // in the measured time
    std::vector<char> echo(payload.size() + 1024);

    LoadResult result;
    std::uint64_t next = 0;
    int outstanding = 0;
    const bool counted = options.count > 0;
    const auto start = Clock::now();
    const auto measureFrom = counted ? start
                                     : start + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(options.warmupSeconds));
    const auto end = counted ? Clock::time_point::max()
                             : measureFrom + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(options.seconds));
    const auto allSent = [&] { return counted && next == options.count; };
    std::uint64_t answeredInWindow = 0;
    Clock::time_point lastAnswer = start;
    for (;;) {
        const auto now = Clock::now();
        if (now >= end || (allSent() && outstanding == 0)) break;
        while (outstanding < options.window && !allSent()) {
            WriteSequence(payload, next);
            sentAt[next % ring] = Clock::now();
            sentSeq[next % ring] = next;
            if (send(fd, payload.data(), payload.size(), 0) < 0) {
                if (errno == EINTR) continue;
                close(fd);
                throw std::runtime_error(std::string("send: ") + std::strerror(errno));
            }
            ++next;
            ++outstanding;
            if (now >= measureFrom) ++result.sent;
        }
        pollfd wait{fd, POLLIN, 0};
        const int ready = poll(&wait, 1, 200);
        if (ready < 0 && errno != EINTR) break;
        if (ready == 0) {
            // A silence: count the window as lost and fill it anew.
            result.lost += static_cast<std::uint64_t>(outstanding);
            for (std::uint64_t s = next - static_cast<std::uint64_t>(outstanding); s < next; ++s)
                sentSeq[s % ring] = ~0ULL;
            outstanding = 0;
            continue;
        }
        for (;;) {
            const ssize_t got = recv(fd, echo.data(), echo.size(), MSG_DONTWAIT);
            if (got < 0) {
                if (errno == EINTR) continue;
                if (errno == ECONNREFUSED) {
                    close(fd);
                    throw std::runtime_error("no server on the port");
                }
                break;
            }
            const auto arrived = Clock::now();
            const long long sequence = SequenceOfEcho(echo.data(), static_cast<std::size_t>(got), options.size);
            if (sequence < 0) continue;
            const auto slot = static_cast<std::size_t>(sequence) % ring;
            if (sentSeq[slot] != static_cast<std::uint64_t>(sequence)) continue;  // given up earlier
            sentSeq[slot] = ~0ULL;
            if (outstanding > 0) --outstanding;
            if (sentAt[slot] >= measureFrom && arrived < end) {
                ++answeredInWindow;
                rtts.push_back(std::chrono::duration<double, std::micro>(arrived - sentAt[slot]).count());
                if (answeredBefore) gaps.push_back(std::chrono::duration<double, std::milli>(arrived - lastAnswer).count());
                answeredBefore = true;
            }
            lastAnswer = arrived;
        }
    }
    close(fd);
    result.answered = answeredInWindow;
    const double seconds =
        counted ? std::chrono::duration<double>(lastAnswer - start).count() : options.seconds;
    result.rate = seconds > 0 ? static_cast<double>(answeredInWindow) / seconds : 0;
    result.p50Us = Percentile(rtts, 0.50);
    result.p99Us = Percentile(rtts, 0.99);
    result.maxGapMs = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    result.p99GapMs = Percentile(gaps, 0.99);
    return result;
}

inline void PrintResult(const LoadResult& r) {
    std::printf("rate=%.0f p50_us=%.1f p99_us=%.1f sent=%llu answered=%llu lost=%llu max_gap_ms=%.2f p99_gap_ms=%.3f\n",
                r.rate, r.p50Us, r.p99Us, static_cast<unsigned long long>(r.sent),
                static_cast<unsigned long long>(r.answered), static_cast<unsigned long long>(r.lost), r.maxGapMs,
                r.p99GapMs);
    std::fflush(stdout);
}

// A UDP port on 0.0.0.0 that was free a moment ago.
inline std::uint16_t FreeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    socklen_t length = sizeof any;
    getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length);
    close(fd);
    return ntohs(any.sin_port);
}

}  // namespace tirv::bench
