// bench_udpflood: floods a UDP echo listener on loopback with datagrams of
// 0 to 9000 bytes and checks every echo.
//
// Each datagram i is made from (--seed, i): random bytes with NUL, CR LF,
// bytes above 127 and quote characters, texts that look like the device's
// settings replies ("<1788#...>"), "GO" and a few other fixed texts. Sizes
// reach past 8192, and the listener must answer none of those. A payload of
// 12 bytes or more that is not a device-like text ends in a sequence tag
// (ESC "SEQ" and 8 hex digits), so its echo is matched by number; the rest
// are matched by content. Every echo must be exactly
//   Replied from <host name> to "<the datagram's bytes>"
// with the listener's host name (--host-name, default this computer's).
//
// Flow control: at most --window datagrams, taking at most --window-bytes of
// the listener's socket buffer as the kernel charges it, are in flight,
// counted from the newest datagram whose echo came back, so the listener's
// socket buffer is never simply overrun and every drop is a fault.
// A window that gets no echo for --stall-ms is taken as drained (its
// datagrams count as lost unless their echoes still come). --window 0 turns
// flow control off: drops at the receiver then count as lost; add
// --allow-loss. --rate N sends at most N datagrams a second.
//
// Against the running window on loopback: on the Work Socket page set the
// work port to, say, 6022, tick "Вкл. приём UDP", then
//   bench_udpflood --target 127.0.0.1:6022 --count 200000
// --smoke (used by scripts/bench-smoke) and --self-peer run their own echo
// listener (a TIdUDPServer on 127.0.0.1, port 0) in this process instead.
//
// Output: one summary line and one line of key=value figures. Exit 0 when
// all is well, 1 when an echo was mismatched or duplicated or a datagram
// lost (unless --allow-loss), 2 for bad arguments or a refused target.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <QCoreApplication>

#include "net/UdpServer.h"
#include "protocol/DeviceProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kMaxDelivered = 8192;  // the listener's buffer
constexpr std::size_t kMaxSize = 9000;
constexpr std::size_t kTagSize = 12;  // ESC "SEQ" + 8 hex digits
constexpr std::uint64_t kMaxCount = 0xFFFFFFFFull;

struct Options {
    in_addr target{};
    std::uint16_t port = 0;
    bool haveTarget = false;
    std::uint64_t count = 10000;
    bool countGiven = false;
    double rate = 0;  // datagrams a second; 0: as fast as the window lets
    std::uint64_t seed = 1;
    std::string hostName;
    bool allowLoss = false;
    bool selfPeer = false;
    std::size_t window = 64;
    std::size_t windowBytes = 128 * 1024;  // of the 208 KiB a socket has by default
    int timeoutMs = 2000;
    int stallMs = 250;
};

class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// splitmix64: the same stream for the same (seed, sequence number) on every run.
class Rng {
public:
    Rng(std::uint64_t seed, std::uint64_t sequence) : state_(seed * 0x9E3779B97F4A7C15ull ^ (sequence + 1)) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

private:
    std::uint64_t state_;
};

std::string Hex(std::uint64_t value, int digits, bool lower = false) {
    static constexpr char kUpper[] = "0123456789ABCDEF";
    static constexpr char kLower[] = "0123456789abcdef";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = (lower ? kLower : kUpper)[value & 15];
    return text;
}

// A byte that the listener's path must carry unchanged: NUL, CR, LF, quotes,
// the device's separators and bytes above 127 come often.
char RandomByte(Rng& rng) {
    switch (rng.Below(16)) {
        case 0: return '\0';
        case 1: return '\r';
        case 2: return '\n';
        case 3: case 4: case 5: case 6: return static_cast<char>(0x80 + rng.Below(128));
        case 7: return '"';
        case 8: return static_cast<char>("#<>."[rng.Below(4)]);
        default: return static_cast<char>(0x20 + rng.Below(95));
    }
}

// "<port#port#a.b.c.d#...#MAC>", sometimes lower case, sometimes with a NUL.
std::string SettingsLikeText(Rng& rng) {
    const bool lower = rng.Below(4) == 0;
    const auto hex = [&](std::size_t below) { return Hex(rng.Below(below), 1 + static_cast<int>(rng.Below(4)), lower); };
    // Appended piece by piece: gcc 12 at -O3 warns falsely about joined temporaries.
    std::string text = "<";
    text.append(hex(65536)).append("#").append(hex(65536));
    for (int address = 0; address < 4; ++address) {
        for (int octet = 0; octet < 4; ++octet) text.append(octet == 0 ? "#" : ".").append(hex(256));
    }
    text.append("#");
    for (int part = 0; part < 6; ++part) text.append(part == 0 ? "" : "-").append(Hex(rng.Below(256), 2));
    if (rng.Below(8) == 0) text.insert(text.size() - 3, 1, '\0');
    return text.append(">");
}

// Roughly what a datagram takes of the receiver's socket buffer: the kernel
// charges its whole allocation (the payload rounded up to a power of two) and
// its bookkeeping, not just the payload.
std::uint64_t BufferCost(std::size_t size) { return std::bit_ceil(size + 512) + 512; }

std::optional<std::uint32_t> ReadTag(std::string_view payload) {
    if (payload.size() < kTagSize) return std::nullopt;
    const std::string_view tag = payload.substr(payload.size() - kTagSize);
    if (!tag.starts_with("\x1BSEQ")) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : tag.substr(4)) {
        const char* at = std::strchr("0123456789ABCDEF", c);
        if (c == '\0' || at == nullptr) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(at - "0123456789ABCDEF");
    }
    return value;
}

struct Payload {
    std::string bytes;
    bool tagged = false;
};

Payload MakePayload(std::uint64_t seed, std::uint32_t sequence) {
    Rng rng(seed, sequence);
    const std::size_t pick = rng.Below(100);
    if (pick < 5) {
        static const std::string kFixed[] = {"",
                                             "GO",
                                             "go",
                                             "\r\n",
                                             std::string(1, '\0'),
                                             "USTTIME<24*12*29*07*09*41*07>",
                                             "Replied from LAB-PC to \"GO\"",
                                             "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>"};
        return {kFixed[rng.Below(std::size(kFixed))], false};
    }
    if (pick < 20) return {SettingsLikeText(rng), false};

    std::size_t size = 0;
    if (pick < 60) {
        size = rng.Below(65);
    } else if (pick < 70) {
        // Around the largest delivered size, both sides.
        static constexpr std::size_t kEdges[] = {0, 1, kTagSize - 1, kTagSize, 8180, 8191, 8192, 8193, 8200, kMaxSize};
        size = kEdges[rng.Below(std::size(kEdges))];
    } else {
        size = rng.Below(kMaxSize + 1);
    }
    Payload payload;
    payload.bytes.resize(size);
    for (char& byte : payload.bytes) byte = RandomByte(rng);
    if (size >= kTagSize) {
        payload.bytes.replace(size - kTagSize, kTagSize, "\x1BSEQ" + Hex(sequence, 8));
        payload.tagged = true;
    }
    return payload;
}

// What became of every datagram sent, and every echo that came back.
class Ledger {
public:
    Ledger(std::uint64_t seed, const std::string& hostName)
        : seed_(seed), prefix_("Replied from " + hostName + " to \"") {}

    void Sent(std::uint32_t sequence, const Payload& payload) {
        const bool delivered = payload.bytes.size() <= kMaxDelivered;
        fate_.push_back(delivered ? Fate::Expected : Fate::Oversize);
        bytesSent_ += payload.bytes.size();
        bufferCost_.push_back(bufferCost_.back() + BufferCost(payload.bytes.size()));
        if (delivered) {
            lastExpected_ = fate_.size();
            ++pending_;
            if (!payload.tagged) untagged_[payload.bytes].pending.push_back(sequence);
        } else {
            ++oversize;
        }
    }

    void Echo(std::string_view echo) {
        if (echo.size() < prefix_.size() + 1 || !echo.starts_with(prefix_) || echo.back() != '"') {
            Mismatched();
            return;
        }
        const std::string_view payload = echo.substr(prefix_.size(), echo.size() - prefix_.size() - 1);
        if (const auto sequence = ReadTag(payload)) {
            EchoTagged(*sequence, payload);
        } else {
            EchoUntagged(payload);
        }
    }

    // The window's datagrams are taken as handled by the listener.
    void Forgive() { handledUpTo_ = fate_.size(); }

    std::size_t Sent() const { return fate_.size(); }
    std::uint64_t Pending() const { return pending_; }
    std::size_t InFlight() const { return fate_.size() - handledUpTo_; }
    std::uint64_t InFlightCost() const { return bufferCost_.back() - bufferCost_[handledUpTo_]; }
    // Only datagrams over the limit are in flight: no echo will confirm them,
    // but the echo of the next one will.
    bool OnlyOversizeInFlight() const { return lastExpected_ <= handledUpTo_; }
    std::uint64_t BytesSent() const { return bytesSent_; }

    std::uint64_t echoed = 0;
    std::uint64_t oversize = 0;
    std::uint64_t duplicated = 0;
    std::uint64_t mismatched = 0;

private:
    enum class Fate : std::uint8_t { Expected, Oversize, Echoed };
    struct Untagged {
        std::deque<std::uint32_t> pending;  // oldest first
        std::uint64_t echoed = 0;
    };

    void EchoTagged(std::uint32_t sequence, std::string_view payload) {
        if (sequence >= fate_.size() || fate_[sequence] == Fate::Oversize ||
            MakePayload(seed_, sequence).bytes != payload) {
            Mismatched();
            return;
        }
        if (fate_[sequence] == Fate::Echoed) {
            ++duplicated;
            return;
        }
        Delivered(sequence);
    }

    void EchoUntagged(std::string_view payload) {
        const auto found = untagged_.find(std::string(payload));
        if (found == untagged_.end()) {
            Mismatched();
        } else if (found->second.pending.empty()) {
            ++duplicated;
        } else {
            // Equal texts are answered in the order they were sent.
            Delivered(found->second.pending.front());
            found->second.pending.pop_front();
            ++found->second.echoed;
        }
    }

    // Fits no datagram, but the listener did answer one more: the window moves
    // past the next datagram that expects an echo.
    void Mismatched() {
        ++mismatched;
        while (handledUpTo_ < fate_.size() && fate_[handledUpTo_] == Fate::Oversize) ++handledUpTo_;
        handledUpTo_ = std::min(handledUpTo_ + 1, fate_.size());
    }

    void Delivered(std::uint32_t sequence) {
        fate_[sequence] = Fate::Echoed;
        ++echoed;
        --pending_;
        // The listener reads one socket in order: everything before it is handled.
        handledUpTo_ = std::max<std::size_t>(handledUpTo_, sequence + 1);
    }

    std::uint64_t seed_;
    std::string prefix_;
    std::vector<Fate> fate_;
    std::uint64_t bytesSent_ = 0;
    std::vector<std::uint64_t> bufferCost_{0};  // buffer cost of the datagrams before i
    std::size_t lastExpected_ = 0;              // one past the newest datagram that expects an echo
    std::unordered_map<std::string, Untagged> untagged_;
    std::uint64_t pending_ = 0;
    std::size_t handledUpTo_ = 0;
};

std::string TargetText(const Options& options) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &options.target, text, sizeof text);
    return std::string(text) + ":" + std::to_string(options.port);
}

// A connected socket on 127.0.0.1, so only the target's answers arrive and a
// closed target port shows as ECONNREFUSED.
int OpenFloodSocket(const Options& options) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // Room for every echo of a full window; the forced size needs root.
    const int buffer = 8 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = options.target;
    peer.sin_port = htons(options.port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        const std::string why = std::strerror(errno);
        close(fd);
        throw std::runtime_error("cannot open the flood socket: " + why);
    }
    return fd;
}

struct Flood {
    const Options& options;
    int fd;
    Ledger ledger;
    std::string buffer = std::string(65536, '\0');
    std::uint64_t refused = 0;
    std::uint64_t stalls = 0;
    Clock::time_point lastEcho = Clock::now();

    // Reads every echo that has arrived.
    void Drain() {
        for (;;) {
            const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
            if (got >= 0) {
                ledger.Echo(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
                lastEcho = Clock::now();
            } else if (errno == ECONNREFUSED) {
                ++refused;  // an earlier datagram found no listener
            } else if (errno == EINTR) {
                continue;
            } else {
                return;
            }
        }
    }

    void Wait(Clock::time_point until) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, static_cast<int>(std::clamp<long long>(left, 0, 1000)));
        Drain();
    }

    void Send(const Payload& payload) {
        for (int attempt = 0;; ++attempt) {
            if (send(fd, payload.bytes.data(), payload.bytes.size(), 0) >= 0) return;
            if (errno == ECONNREFUSED) {
                ++refused;  // the error of an earlier datagram; this one was not sent
            } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
                pollfd wait{fd, POLLOUT, 0};
                poll(&wait, 1, 100);
                Drain();
            } else if (errno != EINTR) {
                throw std::runtime_error(std::string("send: ") + std::strerror(errno));
            }
            if (attempt > 1000) throw std::runtime_error("send: the socket stays full");
        }
    }

    bool WindowOpen(std::size_t nextSize) const {
        if (options.window == 0 || ledger.OnlyOversizeInFlight()) return true;
        return ledger.InFlight() < options.window &&
               ledger.InFlightCost() + BufferCost(nextSize) <= options.windowBytes;
    }

    void Run() {
        const auto start = Clock::now();
        // Since when the window has been full (or the last echo, if later).
        bool blocked = false;
        Clock::time_point blockedSince{};
        for (std::uint32_t next = 0; next < options.count;) {
            const Payload payload = MakePayload(options.seed, next);
            Drain();
            const auto due = options.rate > 0 ? start + std::chrono::duration_cast<Clock::duration>(
                                                            std::chrono::duration<double>(next / options.rate))
                                              : start;
            if (!WindowOpen(payload.bytes.size())) {
                if (!blocked) blockedSince = Clock::now();
                blocked = true;
                const auto since = std::max(blockedSince, lastEcho);
                if (Clock::now() - since >= milliseconds(options.stallMs)) {
                    ledger.Forgive();
                    ++stalls;
                    blocked = false;
                } else {
                    Wait(since + milliseconds(options.stallMs));
                }
                continue;
            }
            blocked = false;
            if (Clock::now() < due) {
                Wait(due);
                continue;
            }
            Send(payload);
            ledger.Sent(next, payload);
            ++next;
        }
        // The last echoes: until none is missing or none has come for the timeout.
        while (ledger.Pending() > 0 && Clock::now() - lastEcho < milliseconds(options.timeoutMs)) {
            Wait(lastEcho + milliseconds(options.timeoutMs));
        }
        // A short look for late duplicates.
        const auto linger = Clock::now() + milliseconds(std::min(options.timeoutMs, 100));
        while (Clock::now() < linger) Wait(linger);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }

    double seconds = 0;
};

int RunFlood(const Options& options) {
    Flood flood{options, OpenFloodSocket(options), Ledger(options.seed, options.hostName)};
    try {
        flood.Run();
    } catch (...) {
        close(flood.fd);
        throw;
    }
    close(flood.fd);

    const Ledger& l = flood.ledger;
    const std::uint64_t lost = l.Pending();
    std::printf("udpflood: %zu datagrams (%llu bytes) to %s in %.2f s (%.0f/s): %llu echoed, %llu over %zu bytes "
                "not echoed as expected, %llu lost, %llu duplicated, %llu mismatched\n",
                l.Sent(), static_cast<unsigned long long>(l.BytesSent()), TargetText(options).c_str(), flood.seconds,
                flood.seconds > 0 ? static_cast<double>(l.Sent()) / flood.seconds : 0.0,
                static_cast<unsigned long long>(l.echoed), static_cast<unsigned long long>(l.oversize),
                kMaxDelivered, static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(l.duplicated), static_cast<unsigned long long>(l.mismatched));
    std::printf("sent=%zu echoed=%llu oversize=%llu lost=%llu duplicated=%llu mismatched=%llu bytes=%llu "
                "seconds=%.3f stalls=%llu refused=%llu seed=%llu\n",
                l.Sent(), static_cast<unsigned long long>(l.echoed), static_cast<unsigned long long>(l.oversize),
                static_cast<unsigned long long>(lost), static_cast<unsigned long long>(l.duplicated),
                static_cast<unsigned long long>(l.mismatched), static_cast<unsigned long long>(l.BytesSent()),
                flood.seconds, static_cast<unsigned long long>(flood.stalls),
                static_cast<unsigned long long>(flood.refused), static_cast<unsigned long long>(options.seed));
    std::fflush(stdout);
    if (l.echoed == 0 && flood.refused > 0) {
        std::fprintf(stderr, "udpflood: nothing listens at %s\n", TargetText(options).c_str());
    } else if (l.mismatched > 0 && l.echoed == 0) {
        std::fprintf(stderr, "udpflood: no echo matched; is --host-name the listener's host name?\n");
    }
    const bool failed = l.mismatched > 0 || l.duplicated > 0 || (lost > 0 && !options.allowLoss);
    return failed ? 1 : 0;
}

// The smoke run's echo listener: answers as the window does, on this
// thread's event loop, while the flood runs on a thread of its own.
int RunWithSelfPeer(Options options, int& argc, char** argv) {
    QCoreApplication application(argc, argv);
    tirv::TIdUDPServer server;
    tirv::TIdSocketHandle& binding = server.AddBinding("127.0.0.1", 0);
    std::uint64_t handled = 0;
    const std::string hostName = options.hostName;
    server.OnUDPRead = [&](const std::string& data, tirv::TIdSocketHandle& from) {
        ++handled;
        from.SendToPeer(tirv::EchoText(hostName, data));
    };
    server.SetActive(true);
    inet_pton(AF_INET, "127.0.0.1", &options.target);
    options.port = binding.LocalPort();

    int result = 1;
    std::string failure;
    std::thread flood([&] {
        try {
            result = RunFlood(options);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        QMetaObject::invokeMethod(&application, [&] { application.quit(); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    flood.join();
    server.SetActive(false);
    if (!failure.empty()) throw std::runtime_error(failure);
    std::printf("udpflood: the in-process listener handled %llu datagrams\n", static_cast<unsigned long long>(handled));
    return result;
}

std::uint64_t ReadNumber(const std::string& option, const std::string& text, std::uint64_t max) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    if (text.empty() || used != text.size() || text[0] == '-' || value > max) {
        throw UsageError(option + " wants a whole number up to " + std::to_string(max) + ", not '" + text + "'");
    }
    return value;
}

// Loopback only: nothing else may be flooded.
void ReadTarget(const std::string& text, Options& options) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) throw UsageError("--target wants ADDRESS:PORT, not '" + text + "'");
    std::string address = text.substr(0, colon);
    if (address == "localhost") address = "127.0.0.1";
    if (inet_pton(AF_INET, address.c_str(), &options.target) != 1) {
        throw UsageError("--target wants a dotted IPv4 loopback address, not '" + address + "'");
    }
    if ((ntohl(options.target.s_addr) >> 24) != 127) {
        throw UsageError("refusing to flood " + address + ": only loopback addresses (127.0.0.0/8) are allowed");
    }
    options.port = static_cast<std::uint16_t>(ReadNumber("--target port", text.substr(colon + 1), 65535));
    if (options.port == 0) throw UsageError("--target wants a port from 1 to 65535");
    options.haveTarget = true;
}

std::string LocalHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

constexpr const char kUsage[] =
    "usage: bench_udpflood --target 127.0.0.1:PORT [--count N] [--rate PER_SECOND] [--seed N]\n"
    "                      [--host-name NAME] [--window N] [--window-bytes N] [--timeout MS]\n"
    "                      [--stall-ms MS] [--allow-loss]\n"
    "       bench_udpflood --self-peer [options]   (its own echo listener on 127.0.0.1)\n"
    "       bench_udpflood --smoke                 (--self-peer with 5000 datagrams)\n";

Options ReadOptions(int argc, char** argv) {
    Options options;
    bool smoke = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError(option + " wants a value");
            return argv[++i];
        };
        if (option == "--target") {
            ReadTarget(value(), options);
        } else if (option == "--count") {
            options.count = ReadNumber(option, value(), kMaxCount);
            options.countGiven = true;
        } else if (option == "--rate") {
            options.rate = static_cast<double>(ReadNumber(option, value(), 100000000));
        } else if (option == "--seed") {
            options.seed = ReadNumber(option, value(), UINT64_MAX);
        } else if (option == "--host-name") {
            options.hostName = value();
        } else if (option == "--window") {
            options.window = ReadNumber(option, value(), 1 << 20);
        } else if (option == "--window-bytes") {
            options.windowBytes = ReadNumber(option, value(), 1u << 30);
        } else if (option == "--timeout") {
            options.timeoutMs = static_cast<int>(ReadNumber(option, value(), 600000));
        } else if (option == "--stall-ms") {
            options.stallMs = static_cast<int>(ReadNumber(option, value(), 600000));
        } else if (option == "--allow-loss") {
            options.allowLoss = true;
        } else if (option == "--self-peer") {
            options.selfPeer = true;
        } else if (option == "--smoke") {
            smoke = true;
        } else if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else {
            throw UsageError("unknown option '" + option + "'");
        }
    }
    if (smoke) {
        options.selfPeer = true;
        if (!options.countGiven) options.count = 5000;
    }
    if (options.selfPeer && options.haveTarget) throw UsageError("--target and --self-peer/--smoke exclude each other");
    if (!options.selfPeer && !options.haveTarget) throw UsageError("--target 127.0.0.1:PORT is needed");
    if (options.hostName.empty()) options.hostName = LocalHostName();
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = ReadOptions(argc, argv);
        return options.selfPeer ? RunWithSelfPeer(options, argc, argv) : RunFlood(options);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "bench_udpflood: %s\n%s", error.what(), kUsage);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_udpflood: %s\n", error.what());
        return 1;
    }
}
