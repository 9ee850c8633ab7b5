// Floods and faults at the component level, on loopback only: the UDP
// listener flooded while it is switched off and on, bindings added while it
// receives, TCP peers that reset,
// half-close, send or refuse to read 10 MB, and a thousand short connections.
// Every group leaves as many descriptors open as it found. Loops are bounded
// by a count and a deadline; nothing here depends on how fast things run.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "net/ClientSocket.h"
#include "net/UdpServer.h"
#include "UdpTestSupport.h"
#include "support/Tcp.h"

namespace tirv {
namespace {

using test::SpinUntil;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Only a broken build runs into this.
constexpr auto kDeadline = 60s;

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Owns one descriptor.
struct Fd {
    int fd = -1;
    explicit Fd(int value = -1) : fd(value) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

class ReliabilityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Whatever Qt opens on first use of notifiers and timers, opened once.
        { TIdUDPServer warmUp; }
        { TClientSocket warmUp; }
        SpinUntil([] { return true; });
        test::DrainEvents();
    }
    void SetUp() override {
        test::DrainEvents();
        descriptors = OpenDescriptors();
    }
    void ExpectDescriptorsBack(const char* group) {
        test::DrainEvents();
        EXPECT_EQ(OpenDescriptors(), descriptors) << "descriptors left open by " << group;
    }

    int descriptors = 0;
};

// ---------------------------------------------------------------------------
// The UDP listener under a flood

constexpr std::size_t kHeader = 9;  // the sender's digit and 8 hex digits of the sequence number
constexpr int kSenders = 2;
constexpr int kPerSender = 10000;
constexpr int kWindow = 48;  // datagrams a sender has ahead of the listener
constexpr int kBurst = 300;  // sent without waiting while the listener is switched off

std::uint64_t Mix(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Datagram number sequence of sender: 0 to 9000 bytes; from kHeader bytes on
// it starts with the sender and the number, the rest are bytes of every value.
std::string FloodPayload(int sender, int sequence) {
    std::uint64_t state = Mix(static_cast<std::uint64_t>(sender) << 32 | static_cast<std::uint32_t>(sequence));
    const std::size_t pick = state % 10;
    static constexpr std::size_t kEdges[] = {0, 1, kHeader - 1, kHeader, 8191, 8192, 8193, 9000};
    const std::size_t size = pick < 6   ? (state >> 8) % 200
                             : pick < 9 ? (state >> 8) % 9001
                                        : kEdges[(state >> 8) % std::size(kEdges)];
    if (size < kHeader) return std::string(size, '~');
    char header[kHeader + 1];
    std::snprintf(header, sizeof header, "%d%08X", sender, static_cast<unsigned>(sequence));
    std::string payload(header, kHeader);
    payload.resize(size);
    for (std::size_t i = kHeader; i < size; ++i) {
        if (i % 8 == kHeader % 8) state = Mix(state + i);
        payload[i] = static_cast<char>(state >> (8 * (i % 8)));
    }
    return payload;
}

struct FloodCounts {
    int handled = 0;
    int tiny = 0;          // shorter than a header, so not numbered
    int corrupt = 0;       // not exactly the datagram that was sent
    int outOfOrder = 0;    // a number not above the sender's last
    int afterStop = 0;     // handed over after the deactivation returned
};

// Senders with a small window over what the listener has handled, so most
// datagrams are handled rather than dropped; while the test switches the
// listener off they send a burst without waiting.
class FloodSenders {
public:
    FloodSenders() {
        for (auto& last : lastHandled_) last = -1;
    }
    ~FloodSenders() { Join(); }

    void Start() {
        for (int s = 0; s < kSenders; ++s) threads_.emplace_back([this, s] { Send(s); });
    }
    void Join() {
        for (auto& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
    }

    std::atomic<std::uint16_t> port{0};
    std::atomic<bool> freeRun{false};
    std::array<std::atomic<int>, kSenders> lastHandled_{};
    std::array<std::atomic<int>, kSenders> burst{};
    std::array<std::atomic<bool>, kSenders> finished{};

    bool AllFinished() const {
        return std::all_of(finished.begin(), finished.end(), [](const auto& done) { return done.load(); });
    }
    // Some sender still sending has sent fewer than count in this burst.
    bool BurstsUnder(int count) const {
        for (int s = 0; s < kSenders; ++s) {
            if (!finished[s] && burst[s] < count) return true;
        }
        return false;
    }

private:
    void Send(int s) {
        Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const auto deadline = Clock::now() + kDeadline;
        for (int i = 0; i < kPerSender && Clock::now() < deadline; ++i) {
            const auto waitFrom = Clock::now();
            for (;;) {
                if (freeRun) {
                    if (burst[s] < kBurst) {
                        ++burst[s];
                        break;
                    }
                } else if (i - lastHandled_[s] <= kWindow || Clock::now() - waitFrom > 20ms) {
                    // Past the wait the datagrams ahead are lost or too long: go on.
                    break;
                }
                if (Clock::now() > deadline) break;
                std::this_thread::sleep_for(100us);
            }
            const std::string payload = FloodPayload(s, i);
            const sockaddr_in to = test::LoopbackAddress(port);
            // Refused or dropped while the listener is off: the flood goes on.
            sendto(fd.fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        finished[s] = true;
    }

    std::vector<std::thread> threads_;
};

TEST_F(ReliabilityTest, ListenerFloodedWhileSwitchedOffAndOn) {
    {
        TIdUDPServer server;
        TIdSocketHandle& binding = server.AddBinding("127.0.0.1", 0);  // a new port at every activation
        FloodSenders senders;
        FloodCounts counts;
        std::array<int, kSenders> last{-1, -1};
        bool stopped = false;
        server.OnUDPRead = [&](const std::string& data, TIdSocketHandle&) {
            if (stopped) ++counts.afterStop;
            ++counts.handled;
            if (data.size() < kHeader) {
                ++counts.tiny;
                if (data != std::string(data.size(), '~')) ++counts.corrupt;
                return;
            }
            const int sender = data[0] - '0';
            const int sequence = static_cast<int>(std::strtol(data.substr(1, 8).c_str(), nullptr, 16));
            if (sender < 0 || sender >= kSenders || data != FloodPayload(sender, sequence)) {
                ++counts.corrupt;
                return;
            }
            if (sequence <= last[static_cast<std::size_t>(sender)]) ++counts.outOfOrder;
            last[static_cast<std::size_t>(sender)] = sequence;
            senders.lastHandled_[static_cast<std::size_t>(sender)] = sequence;
        };

        server.SetActive(true);
        senders.port = binding.LocalPort();
        senders.Start();
        std::vector<int> handledPerPhase;
        for (int cycle = 0; cycle < 3; ++cycle) {
            const int before = counts.handled;
            ASSERT_TRUE(SpinUntil([&] { return counts.handled >= before + 1500 || senders.AllFinished(); }));
            for (auto& sent : senders.burst) sent = 0;
            senders.freeRun = true;
            // Switched off while the burst arrives.
            ASSERT_TRUE(SpinUntil([&] { return !senders.BurstsUnder(kBurst / 4) || senders.AllFinished(); }));
            server.SetActive(false);
            stopped = true;
            EXPECT_FALSE(server.Active());
            EXPECT_FALSE(binding.HandleAllocated());
            ASSERT_TRUE(SpinUntil([&] { return !senders.BurstsUnder(kBurst) || senders.AllFinished(); }));
            test::DrainEvents();
            handledPerPhase.push_back(counts.handled - before);

            stopped = false;
            server.SetActive(true);
            ASSERT_TRUE(server.Active());
            senders.port = binding.LocalPort();
            senders.freeRun = false;
        }
        ASSERT_TRUE(SpinUntil([&] { return senders.AllFinished(); })) << "the senders did not finish";
        senders.Join();
        test::DrainEvents();
        server.SetActive(false);

        for (const int handled : handledPerPhase) EXPECT_GT(handled, 0);
        EXPECT_GT(counts.handled - counts.tiny, 1000);
        EXPECT_EQ(counts.corrupt, 0);
        EXPECT_EQ(counts.outOfOrder, 0);
        EXPECT_EQ(counts.afterStop, 0);
    }
    ExpectDescriptorsBack("the flood");
}

// Each added binding is opened at once, on an address of its own in
// 127.0.0.0/8 at a port the system gives, while a sender keeps the first busy.
TEST_F(ReliabilityTest, BindingsAddedWhileTheListenerReceives) {
    constexpr int kAdded = 400;
    constexpr int kDatagrams = 3000;
    {
        TIdUDPServer server;
        TIdSocketHandle& first = server.AddBinding("127.0.0.1", 0);
        std::atomic<int> handled{0};
        std::vector<std::uint16_t> answeredPorts;
        server.OnUDPRead = [&](const std::string&, TIdSocketHandle& binding) {
            ++handled;
            answeredPorts.push_back(binding.LocalPort());
        };
        server.SetActive(true);
        const std::uint16_t port = first.LocalPort();

        std::atomic<bool> sent{false};
        std::thread sender([&] {
            Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            const sockaddr_in to = test::LoopbackAddress(port);
            const auto deadline = Clock::now() + kDeadline;
            for (int i = 0; i < kDatagrams && Clock::now() < deadline; ++i) {
                while (i - handled > 32 && Clock::now() < deadline) std::this_thread::sleep_for(50us);
                sendto(fd.fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            sent = true;
        });
        for (int i = 1; i <= kAdded; ++i) {
            const std::string address = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
            ASSERT_TRUE(server.AddBinding(address, 0).HandleAllocated()) << address;
            if (i % 8 == 0) QCoreApplication::processEvents();
        }
        ASSERT_TRUE(SpinUntil([&] { return sent.load(); }));
        sender.join();
        test::DrainEvents();
        EXPECT_GT(handled, 0);
        EXPECT_EQ(&first, &server.Bindings().front());
        ASSERT_EQ(server.Bindings().size(), static_cast<std::size_t>(kAdded + 1));
        for (const std::uint16_t answered : answeredPorts) EXPECT_EQ(answered, port);

        answeredPorts.clear();
        const std::size_t targets[] = {0, 1, kAdded / 2, kAdded};
        for (const std::size_t i : targets) {
            const TIdSocketHandle& target = server.Bindings()[i];
            sockaddr_in to = test::LoopbackAddress(target.LocalPort());
            inet_pton(AF_INET, target.IP.c_str(), &to.sin_addr);
            Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            ASSERT_EQ(sendto(fd.fd, "late", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 4);
            ASSERT_TRUE(SpinUntil([&] { return answeredPorts.size() == 1; })) << target.IP;
            EXPECT_EQ(answeredPorts.front(), target.LocalPort());
            answeredPorts.clear();
        }
        server.SetActive(false);
        for (const auto& binding : server.Bindings()) EXPECT_FALSE(binding.HandleAllocated());
    }
    ExpectDescriptorsBack("the bindings");
}

// ---------------------------------------------------------------------------
// TCP faults

std::string Pattern(std::size_t size, unsigned salt) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + salt + (i >> 13)) % 256);
    return bytes;
}

// What one TClientSocket did: events in order and every byte its reads gave.
struct TcpRecord {
    std::vector<std::string> events;
    std::string received;
    std::vector<std::string> failures;
    bool handleErrors = true;

    void Attach(TClientSocket& client) {
        client.OnConnect = [this](TClientSocket&, TCustomWinSocket&) { events.push_back("connect"); };
        client.OnDisconnect = [this](TClientSocket&, TCustomWinSocket&) { events.push_back("disconnect"); };
        client.OnRead = [this](TClientSocket&, TCustomWinSocket& socket) { received += socket.ReceiveText(); };
        client.OnError = [this](TClientSocket&, TCustomWinSocket&, TErrorEvent kind, int& code) {
            events.push_back("error " + std::to_string(static_cast<int>(kind)) + " " + std::to_string(code));
            if (handleErrors) code = 0;
        };
        client.OnUnhandledFailure = [this](const Failure& failure) { failures.push_back(failure.message()); };
    }
    bool Saw(const std::string& what) const { return std::find(events.begin(), events.end(), what) != events.end(); }
    int Count(const std::string& what) const { return static_cast<int>(std::count(events.begin(), events.end(), what)); }
};

const std::string kResetError = "error " + std::to_string(eeDisconnect) + " 10054";
const std::string kSendResetError = "error " + std::to_string(eeSend) + " 10054";

bool StartsWith(const std::string& whole, const std::string& part) {
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

class TcpFaultTest : public ReliabilityTest {
protected:
    // Connects the client to the peer; the accepted end goes to connection.
    void Connect() {
        client = std::make_unique<TClientSocket>();
        record.Attach(*client);
        client->SetAddress("127.0.0.1");  // numeric: the look-up asks no resolver
        client->SetPort(peer.Port());
        client->SetActive(true);
        ASSERT_TRUE(SpinUntil([&] { return record.Saw("connect"); }));
        connection = peer.Accept(10000);
        ASSERT_TRUE(connection);
        // The peer's threads block on it, never for good.
        connection->SetBlockingTimeouts(10000);
    }

    void Finish(const char* group) {
        client.reset();
        connection.reset();
        ExpectDescriptorsBack(group);
    }

    test::TcpListener peer;
    std::unique_ptr<test::TcpConnection> connection;
    TcpRecord record;
    std::unique_ptr<TClientSocket> client;
};

TEST_F(TcpFaultTest, PeerResetsMidStream) {
    for (const bool handled : {true, false}) {
        SCOPED_TRACE(handled ? "handled" : "not handled");
        record = {};
        record.handleErrors = handled;
        Connect();
        const std::string sent = Pattern(4 << 20, 1);
        std::thread sender([&] {
            connection->SendAll(std::string_view(sent).substr(0, 1 << 20));
            connection->Reset();  // the rest is never sent
        });
        ASSERT_TRUE(SpinUntil([&] { return record.Saw(kResetError); }));
        sender.join();
        test::SpinFor(50);
        EXPECT_TRUE(StartsWith(sent, record.received)) << "bytes lost or out of order before the reset";
        EXPECT_LE(record.received.size(), std::size_t{1} << 20);
        if (handled) {
            EXPECT_EQ(record.events, (std::vector<std::string>{"connect", kResetError}));
            EXPECT_TRUE(record.failures.empty());
            client->SetActive(false);
        } else {
            EXPECT_EQ(record.failures, std::vector<std::string>{"Asynchronous socket error 10054"});
        }
        EXPECT_EQ(record.events, (std::vector<std::string>{"connect", kResetError, "disconnect"}));
        EXPECT_FALSE(client->Active());
    }
    Finish("the resets");
}

TEST_F(TcpFaultTest, PeerResetsWhileTheClientSends) {
    Connect();
    const std::string sent = Pattern(10 << 20, 2);
    client->Socket().SendText(sent);  // most of it waits on our side
    std::string got;
    std::thread reader([&] {
        connection->Read(got, 1 << 20);
        connection->Reset();
    });
    // Whichever of the writer and the reader meets the reset first reports it.
    ASSERT_TRUE(SpinUntil([&] { return record.Saw(kResetError) || record.Saw(kSendResetError); }));
    reader.join();
    test::SpinFor(50);
    EXPECT_TRUE(StartsWith(sent, got));
    EXPECT_EQ(record.Count(kResetError) + record.Count(kSendResetError), 1) << testing::PrintToString(record.events);
    client->SetActive(false);  // nothing when the send error closed it already
    EXPECT_EQ(record.Count("disconnect"), 1);
    EXPECT_EQ(record.events.back(), "disconnect");
    EXPECT_TRUE(record.failures.empty());
    Finish("the reset during a send");
}

TEST_F(TcpFaultTest, PeerClosesHalfWay) {
    Connect();
    const std::string fromClient = Pattern(256 << 10, 3);
    const std::string fromPeer = Pattern(1 << 20, 4);
    client->Socket().SendText(fromClient);
    std::string peerGot;
    int peerEnd = -1;
    std::thread peerSide([&] {
        connection->Read(peerGot, fromClient.size());
        connection->SendAll(fromPeer);
        connection->ShutdownSending();
        // Still reading: the client's own close ends this half.
        std::string after;
        peerEnd = connection->Read(after);
        peerGot += after;
    });
    ASSERT_TRUE(SpinUntil([&] { return record.Saw("disconnect"); }));
    peerSide.join();
    EXPECT_TRUE(record.received == fromPeer) << record.received.size() << " of " << fromPeer.size() << " bytes";
    EXPECT_TRUE(peerGot == fromClient) << peerGot.size() << " of " << fromClient.size() << " bytes";
    EXPECT_EQ(peerEnd, 0) << "the client's close was not a clean end of stream";
    EXPECT_EQ(record.events, (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_FALSE(client->Active());
    Finish("the half close");
}

TEST_F(TcpFaultTest, PeerSendsTenMegabytesAtOnce) {
    Connect();
    const std::string sent = Pattern(10 << 20, 5);
    bool allSent = false;
    std::thread sender([&] {
        allSent = connection->SendAll(sent);
        connection->Close();
    });
    ASSERT_TRUE(SpinUntil([&] { return record.Saw("disconnect"); }));
    sender.join();
    EXPECT_TRUE(allSent);
    EXPECT_EQ(record.received.size(), sent.size());
    EXPECT_TRUE(record.received == sent) << "bytes lost or out of order";
    EXPECT_EQ(record.events, (std::vector<std::string>{"connect", "disconnect"}));
    Finish("the 10 MB read");
}

TEST_F(TcpFaultTest, PeerThatDoesNotReadGetsTenMegabytesSentAtOnce) {
    Connect();
    const std::string sent = Pattern(10 << 20, 6);
    client->Socket().SendText(sent);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();  // the peer still reads nothing

    std::string got;
    ASSERT_TRUE(SpinUntil([&] {
        const bool open = connection->ReadAvailable(got);
        return got.size() >= sent.size() || !open;
    }));
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes lost or out of order";
    EXPECT_EQ(record.events, std::vector<std::string>{"connect"});

    client->SetActive(false);
    std::string after;
    EXPECT_EQ(connection->Read(after), 0);
    EXPECT_TRUE(after.empty());
    EXPECT_EQ(record.events, (std::vector<std::string>{"connect", "disconnect"}));
    Finish("the buffered send");
}

// Closed by the client, by the peer, or reset by the peer, in turn.
TEST_F(TcpFaultTest, ThousandConnectAndDisconnectCycles) {
    constexpr int kCycles = 1000;
    {
        TClientSocket socket;
        TcpRecord cycleRecord;
        cycleRecord.Attach(socket);
        socket.SetAddress("127.0.0.1");
        socket.SetPort(peer.Port());
        for (int i = 0; i < kCycles; ++i) {
            SCOPED_TRACE(i);
            cycleRecord.events.clear();
            socket.SetActive(true);
            ASSERT_TRUE(SpinUntil([&] { return !cycleRecord.events.empty(); }, 10000));
            ASSERT_EQ(cycleRecord.events, std::vector<std::string>{"connect"});
            const auto accepted = peer.Accept(10000);
            ASSERT_TRUE(accepted);
            switch (i % 3) {
                case 0:
                    socket.SetActive(false);
                    break;
                case 1:
                    accepted->Close();
                    ASSERT_TRUE(SpinUntil([&] { return cycleRecord.Saw("disconnect"); }, 10000));
                    break;
                default:
                    accepted->Reset();
                    ASSERT_TRUE(SpinUntil([&] { return cycleRecord.Saw(kResetError); }, 10000));
                    socket.SetActive(false);
                    break;
            }
            const std::vector<std::string> expected =
                i % 3 == 2 ? std::vector<std::string>{"connect", kResetError, "disconnect"}
                           : std::vector<std::string>{"connect", "disconnect"};
            ASSERT_EQ(cycleRecord.events, expected);
            ASSERT_FALSE(socket.Active());
        }
        EXPECT_TRUE(cycleRecord.failures.empty());
    }
    ExpectDescriptorsBack("the connect cycles");
}

}  // namespace
}  // namespace tirv
