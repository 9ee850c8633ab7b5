// The real window flooded on loopback: a sender thread floods the work port
// while the test runs the event loop. Every datagram of up to 8192 bytes must
// be answered once with its exact echo, longer ones never; the event loop
// keeps running; programming mode beeps once per datagram; the listener is
// switched off and on under the flood; the window is closed mid-flood.
// Nothing here depends on how fast things run: the limits only catch a hang.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "DatagramWindow.h"
#include "net/UdpServer.h"

namespace tirv::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kDelivered = 8192;  // the listener's buffer
constexpr auto kNoEchoLimit = 10s;        // a sender that hears nothing this long gives up
constexpr auto kHangLimit = 90s;          // only a hang runs into it

std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::string Hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

// Datagram i of a flood, the same on every run: mostly short texts, some up
// to 9000 bytes, rich in NUL, CR LF, quotes and bytes above 127; texts that
// look like the device's settings replies; "GO" and the empty datagram. Only
// odd-numbered datagrams go over 8192 bytes, so two such never follow each
// other and the sender's window never waits on datagrams that get no echo.
std::string FloodDatagram(std::uint32_t i) {
    std::uint64_t state = Mix(i);
    const auto below = [&](std::uint64_t n) { return (state = Mix(state)) % n; };
    const std::uint64_t pick = below(100);
    if (pick < 4) return pick < 2 ? "GO" : "";
    if (pick < 20) {
        std::string text = "<" + Hex(below(65536)) + "#" + Hex(below(65536));
        for (int field = 0; field < 4; ++field) {
            text += "#";
            for (int octet = 0; octet < 4; ++octet) text += (octet ? "." : "") + Hex(below(256));
        }
        text += pick < 17 ? "#00-AC-6E-24-18-02>" : std::string("#00-AC\0-6E>", 11);
        return text;
    }
    std::size_t size = pick < 70 ? below(65) : pick < 80 ? std::size_t{8186} + below(14) : below(9001);
    if (i % 2 == 0) size = std::min(size, kDelivered);
    std::string bytes(size, ' ');
    for (char& c : bytes) {
        const std::uint64_t kind = below(12);
        c = kind == 0 ? '\0' : kind == 1 ? '\r' : kind == 2 ? '\n' : kind == 3 ? '"'
            : kind < 7 ? static_cast<char>(0x80 + below(128)) : static_cast<char>(0x20 + below(95));
    }
    return bytes;
}

// What a datagram takes of the listener's socket buffer, as the kernel charges it.
std::uint64_t BufferCost(std::size_t size) { return std::bit_ceil(size + 512) + 512; }

// A UDP socket on 127.0.0.1 connected to the window's port, with room for
// many echoes.
int OpenSenderSocket(std::uint16_t port) {
    const int fd = BoundUdpSocket(kLoopback, 0);
    if (fd < 0) return -1;
    const int room = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    const sockaddr_in peer = LoopbackAddress(port);
    if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0 || connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends one datagram; false once stop is asked for. A refusal reports an
// earlier datagram that met a closed port: this one is tried again.
bool SendWhole(int fd, const std::string& bytes, const std::atomic<bool>& stop) {
    while (!stop) {
        if (send(fd, bytes.data(), bytes.size(), 0) >= 0) return true;
        if (errno == EAGAIN || errno == ENOBUFS) {
            pollfd wait{fd, POLLOUT, 0};
            poll(&wait, 1, 10);
        } else if (errno != ECONNREFUSED && errno != EINTR) {
            return false;
        }
    }
    return false;
}

// Waits up to ms for a datagram and hands every one that came to take.
template <class Take>
void ReceiveAll(int fd, int ms, Take take) {
    pollfd wait{fd, POLLIN, 0};
    poll(&wait, 1, ms);
    std::string buffer(65536, '\0');
    for (;;) {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got >= 0) {
            take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        } else if (errno != EINTR && errno != ECONNREFUSED) {
            return;
        }
    }
}

// A bounded flood of FloodDatagram(0..count-1) with flow control by the
// echoes: at most 32 datagrams and 96 KiB of the listener's 208 KiB socket
// buffer are in flight, counted from the newest datagram answered. The window
// reads one socket in order, so the echoes come in the order sent and each
// is checked against the oldest datagram still waiting for one.
class Flood {
public:
    Flood(std::uint16_t port, std::uint32_t count, const std::string& hostName)
        : fd_(OpenSenderSocket(port)), count_(count), prefix_("Replied from " + hostName + " to \"") {}
    ~Flood() {
        Stop();
        if (fd_ >= 0) close(fd_);
    }

    void Start() {
        started_ = Clock::now();
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool Done() const { return done_; }
    std::uint32_t Echoed() const { return echoed_; }
    double Seconds() const { return std::chrono::duration<double>(finished_ - started_).count(); }

    // After Stop(): what the flood found.
    bool opened() const { return fd_ >= 0; }
    std::uint32_t sent = 0;
    std::uint32_t expected = 0;  // sent and of up to 8192 bytes
    std::uint32_t oversize = 0;
    std::uint32_t mismatched = 0;
    std::uint32_t unasked = 0;  // echoes with no datagram waiting for one
    bool stalled = false;
    std::string firstMismatch;

private:
    struct Waiting {
        std::uint32_t index;
        std::string bytes;
    };

    void Echo(std::string_view echo) {
        lastEcho_ = Clock::now();
        if (waiting_.empty()) {
            ++unasked;
            return;
        }
        const Waiting oldest = std::move(waiting_.front());
        waiting_.pop_front();
        readUpTo_ = oldest.index + 1;
        if (echo == prefix_ + oldest.bytes + "\"") {
            ++echoed_;
        } else if (mismatched++ == 0) {
            firstMismatch = "datagram " + std::to_string(oldest.index) + " of " +
                            std::to_string(oldest.bytes.size()) + " bytes got an echo of " +
                            std::to_string(echo.size()) + " bytes";
        }
    }

    bool WindowOpen(std::size_t nextSize) const {
        if (waiting_.empty()) return true;  // at most one datagram over 8192 bytes in flight
        return sent - readUpTo_ < 32 && cost_[sent] - cost_[readUpTo_] + BufferCost(nextSize) <= 96 * 1024;
    }

    void Run() {
        lastEcho_ = Clock::now();
        const auto take = [this](std::string_view echo) { Echo(echo); };
        for (std::uint32_t i = 0; i < count_ && !stop_ && !stalled && fd_ >= 0; ++i) {
            std::string bytes = FloodDatagram(i);
            while (!WindowOpen(bytes.size()) && !stop_ && !(stalled = Clock::now() - lastEcho_ > kNoEchoLimit)) {
                ReceiveAll(fd_, 50, take);
            }
            if (stop_ || stalled || !SendWhole(fd_, bytes, stop_)) break;
            ++sent;
            cost_.push_back(cost_.back() + BufferCost(bytes.size()));
            if (bytes.size() <= kDelivered) {
                ++expected;
                waiting_.push_back({i, std::move(bytes)});
            } else {
                ++oversize;
            }
            ReceiveAll(fd_, 0, take);
        }
        // The last echoes, then a short look for any that should not come.
        while (!waiting_.empty() && !stop_ && Clock::now() - lastEcho_ < kNoEchoLimit) ReceiveAll(fd_, 50, take);
        for (int look = 0; look < 4 && !stop_; ++look) ReceiveAll(fd_, 25, take);
        finished_ = Clock::now();
        done_ = true;
    }

    int fd_;
    std::uint32_t count_;
    std::string prefix_;
    std::deque<Waiting> waiting_;
    std::vector<std::uint64_t> cost_{0};  // buffer cost of the datagrams before i
    std::uint32_t readUpTo_ = 0;          // one past the newest datagram answered
    Clock::time_point lastEcho_;
    Clock::time_point started_;
    Clock::time_point finished_;
    std::atomic<std::uint32_t> echoed_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Runs on the event loop every 10 ms: how often it ran and its longest wait.
class Probe {
public:
    Probe() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (runs_++ > 0) longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start(10);
    }
    int Runs() const { return runs_; }
    double LongestGapMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

private:
    QTimer timer_;
    int runs_ = 0;
    Clock::time_point last_;
    Clock::duration longest_{};
};

// Runs the event loop until done() or a hang's limit; a tick wakes it to ask again.
bool RunEventsUntil(const std::function<bool()>& done) {
    QTimer tick;
    tick.start(10);
    const auto end = Clock::now() + kHangLimit;
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class FloodWindow : public DatagramWindowTest {
protected:
    std::uint16_t workPort = 0;
    int handedOver = 0;  // datagrams the listener handed to the window

    void SetUp() override {
        Start();
        workPort = FreeLoopbackPort();
        Type(form->ui.Edit3, QString::number(workPort));
        Click(form->ui.CheckBox1);
        ASSERT_TRUE(form->UDPServer.Active()) << ::testing::PrintToString(platform.Errors());
        auto window = form->UDPServer.OnUDPRead;
        form->UDPServer.OnUDPRead = [this, window](const std::string& data, TIdSocketHandle& binding) {
            ++handedOver;
            window(data, binding);
        };
    }

    // Floods count datagrams and checks every echo; prints what the probe saw.
    void FloodAndCheck(std::uint32_t count) {
        Probe probe;
        Flood flood(workPort, count, "LAB-PC");
        ASSERT_TRUE(flood.opened());
        flood.Start();
        ASSERT_TRUE(RunEventsUntil([&] { return flood.Done(); }));
        flood.Stop();
        std::printf("flood of %u datagrams: %.2f s, event loop probe ran %d times, longest gap %.1f ms\n",
                    flood.sent, flood.Seconds(), probe.Runs(), probe.LongestGapMs());
        EXPECT_FALSE(flood.stalled);
        EXPECT_EQ(flood.sent, count);
        EXPECT_GT(flood.oversize, 0u);
        EXPECT_EQ(flood.Echoed(), flood.expected) << flood.firstMismatch;
        EXPECT_EQ(flood.mismatched, 0u) << flood.firstMismatch;
        EXPECT_EQ(flood.unasked, 0u);
        EXPECT_EQ(handedOver, static_cast<int>(flood.expected));
        // A loop frozen for the flood would run once or not at all.
        EXPECT_GT(probe.Runs(), static_cast<int>(flood.Seconds()));
        EXPECT_TRUE(platform.Errors().empty()) << ::testing::PrintToString(platform.Errors());
    }
};

TEST_F(FloodWindow, EveryDeliveredDatagramIsEchoedOnceAndTheEventLoopKeepsRunning) {
    FloodAndCheck(20000);
    EXPECT_TRUE(platform.Log().empty());
}

// The flood comes from no device read: every datagram is answered, none decoded.
TEST_F(FloodWindow, InProgrammingModeAFloodFromNoDeviceReadIsEchoedAndNeverDecoded) {
    Click(form->ui.CheckBox3);
    platform.ClearLog();
    const std::vector<QString> before = CurrentValues();
    FloodAndCheck(5000);
    EXPECT_EQ(CurrentValues(), before);
    EXPECT_TRUE(platform.Log().empty());
}

// Short numbered datagrams, one at a time with a short wait for echoes, sent
// whether or not the listener is on; every echo is checked to answer a
// datagram sent, in order.
class Trickle {
public:
    explicit Trickle(std::uint16_t port) : fd_(OpenSenderSocket(port)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Trickle() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    static std::string Datagram(std::uint32_t i) { return "D" + Hex(i); }

    std::atomic<std::uint32_t> sent{0};
    std::atomic<std::uint32_t> echoes{0};
    std::atomic<std::uint32_t> wrong{0};  // answering no datagram, or out of order

private:
    void Run() {
        std::uint32_t next = 0;  // the lowest datagram that an echo may answer
        const auto take = [&](std::string_view echo) {
            ++echoes;
            bool matched = false;
            for (std::uint32_t i = next; i < sent && !matched; ++i) {
                if (echo == "Replied from LAB-PC to \"" + Datagram(i) + "\"") {
                    matched = true;
                    next = i + 1;
                }
            }
            if (!matched) ++wrong;
        };
        while (!stop_ && fd_ >= 0) {
            if (!SendWhole(fd_, Datagram(sent), stop_)) break;
            ++sent;
            ReceiveAll(fd_, 1, take);
        }
    }

    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(FloodWindow, SwitchedOffAndOnUnderAFloodTheListenerAnswersOnlyWhileOn) {
    Trickle trickle(workPort);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::uint32_t echoesBefore = trickle.echoes;
        ASSERT_TRUE(RunEventsUntil([&] { return trickle.echoes >= echoesBefore + 20; }));

        form->UDPServer.SetActive(false);
        const int handedAtStop = handedOver;
        // Every echo sent before the stop arrives, then the sender goes on
        // sending to the switched-off listener for a while.
        ASSERT_TRUE(RunEventsUntil([&] { return trickle.echoes >= static_cast<std::uint32_t>(handedAtStop); }));
        const std::uint32_t sentAtStop = trickle.sent;
        ASSERT_TRUE(RunEventsUntil([&] { return trickle.sent >= sentAtStop + 50; }));
        DrainEvents();
        EXPECT_EQ(handedOver, handedAtStop);
        EXPECT_EQ(trickle.echoes, static_cast<std::uint32_t>(handedAtStop));

        form->UDPServer.SetActive(true);
        ASSERT_TRUE(form->UDPServer.Active());
    }
    EXPECT_EQ(trickle.wrong, 0u);
    EXPECT_TRUE(platform.Errors().empty()) << ::testing::PrintToString(platform.Errors());
}

// Ends the test program if the window's shut-down hangs.
class Watchdog {
public:
    explicit Watchdog(const char* what) : thread_([this, what] {
        std::unique_lock lock(mutex_);
        if (!done_.wait_for(lock, kHangLimit, [this] { return finished_; })) {
            std::fprintf(stderr, "hang: %s\n", what);
            std::abort();
        }
    }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

TEST_F(FloodWindow, ClosedMidFloodTheWindowShutsDownAndWritesItsWholeHistory) {
    // A history of this run, and the address a fresh lookup finds at shut-down.
    form->IdIPWatch1.AddToIPHistory("10.1.2.3");
    form->IdIPWatch1.AddToIPHistory("10.1.2.4");
    host.SetAddresses({"10.9.8.7", "127.0.0.254"});

    Flood flood(workPort, 1000000, "LAB-PC");
    ASSERT_TRUE(flood.opened());
    flood.Start();
    ASSERT_TRUE(RunEventsUntil([&] { return flood.Echoed() >= 3000 || flood.Done(); }));
    ASSERT_FALSE(flood.Done());
    {
        Watchdog watchdog("the window's shut-down under a flood");
        form.reset();
    }
    flood.Stop();
    EXPECT_EQ(flood.mismatched, 0u) << flood.firstMismatch;
    EXPECT_EQ(flood.unasked, 0u);

    QFile history(QString::fromStdString(HistoryPath()));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_EQ(history.readAll().toStdString(), "10.1.2.3\r\n10.1.2.4\r\n10.9.8.7\r\n");
    EXPECT_TRUE(platform.Errors().empty()) << ::testing::PrintToString(platform.Errors());
}

}  // namespace
}  // namespace tirv::test
