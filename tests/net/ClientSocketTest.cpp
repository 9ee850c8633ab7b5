// The TCP client component against loopback peers that the tests make.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "net/ClientSocket.h"
#include "support/EventLoop.h"
#include "support/FakeResolver.h"
#include "support/Tcp.h"

namespace tirv {
namespace {

using test::SpinFor;
using test::SpinUntil;
using test::TcpConnection;
using test::TcpListener;

// True once the client has closed or reset the connection.
bool SeesEndOfStream(TcpConnection& link) { return test::ReceiveToEndWhileSpinning(link).has_value(); }

// A resolver whose look-ups wait until the test lets them answer, one at a
// time in the order they came.
class GatedResolver : public test::FakeResolver {
public:
    in_addr LookupHost(const std::string& name) const override {
        {
            std::unique_lock lock(gate_);
            ++arrived_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_ || released_ > 0; });
            if (!open_) --released_;
        }
        const in_addr address = FakeResolver::LookupHost(name);
        std::lock_guard lock(gate_);
        ++answered_;
        changed_.notify_all();
        return address;
    }
    // Lets the next waiting look-up answer, and waits until it has.
    void ReleaseOne() {
        std::unique_lock lock(gate_);
        const int target = answered_ + 1;
        ++released_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return answered_ >= target; });
    }
    // Lets every look-up answer from now on; needed before a socket with a
    // look-up waiting here goes, so that the look-up ends before this does.
    void Open() {
        std::lock_guard lock(gate_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until count look-ups have come to the gate.
    bool WaitForArrivals(int count) {
        std::unique_lock lock(gate_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= count; });
    }

private:
    mutable std::mutex gate_;
    mutable std::condition_variable changed_;
    mutable int arrived_ = 0;
    mutable int answered_ = 0;
    mutable int released_ = 0;
    bool open_ = false;
};

const char* const kErrorEventNames[] = {"eeGeneral",    "eeSend",   "eeReceive", "eeConnect",
                                        "eeDisconnect", "eeAccept", "eeLookup"};

// What a component did, with its state as each handler saw it.
struct Event {
    std::string what;  // "connect", "disconnect", "read" or "error <kind> <code>"
    bool connected;
    bool active;
    std::string remoteAddress;
};

struct Recorder {
    std::vector<Event> events;
    std::vector<std::string> reads;     // what ReceiveText gave inside each read event
    std::vector<std::string> failures;  // messages that reached the report
    bool handleErrors = true;

    void Attach(TClientSocket& client) {
        auto note = [this](const std::string& what, TClientSocket& sender, TCustomWinSocket& socket) {
            events.push_back({what, socket.Connected(), sender.Active(), socket.RemoteAddress()});
        };
        client.OnConnect = [note](TClientSocket& sender, TCustomWinSocket& socket) { note("connect", sender, socket); };
        client.OnDisconnect = [note](TClientSocket& sender, TCustomWinSocket& socket) {
            note("disconnect", sender, socket);
        };
        client.OnRead = [this, note](TClientSocket& sender, TCustomWinSocket& socket) {
            note("read", sender, socket);
            reads.push_back(socket.ReceiveText());
        };
        client.OnError = [this, note](TClientSocket& sender, TCustomWinSocket& socket, TErrorEvent kind, int& code) {
            note(std::string("error ") + kErrorEventNames[kind] + " " + std::to_string(code), sender, socket);
            if (handleErrors) code = 0;
        };
        client.OnUnhandledFailure = [this](const Failure& failure) { failures.push_back(failure.message()); };
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& event : events) names.push_back(event.what);
        return names;
    }

    bool Saw(const std::string& what) const {
        for (const auto& event : events) {
            if (event.what == what) return true;
        }
        return false;
    }
};

using Names = std::vector<std::string>;

class ClientSocketTest : public ::testing::Test {
protected:
    ClientSocketTest() : client(std::make_unique<TClientSocket>()) { recorder.Attach(*client); }

    void Aim(std::uint16_t port, const std::string& host = "127.0.0.1") {
        client->SetHost(host);
        client->SetPort(port);
    }

    // Opens against the peer and waits for the connection on both sides;
    // the peer's end goes to link.
    void Connect(TcpListener& peer) {
        Aim(peer.Port());
        client->SetActive(true);
        ASSERT_TRUE(SpinUntil([&] { return recorder.Saw("connect"); }));
        link = peer.Accept();
        ASSERT_NE(link, nullptr);
    }

    ~ClientSocketTest() override { gated.Open(); }

    // A client whose look-ups wait for the test.
    void UseGatedLookups() {
        client = std::make_unique<TClientSocket>(gated);
        recorder.Attach(*client);
    }

    GatedResolver gated;
    Recorder recorder;
    std::unique_ptr<TClientSocket> client;
    std::unique_ptr<TcpConnection> link;  // the peer's end, once connected
};

struct Target {
    const char* host;
    const char* address;
};

TEST_F(ClientSocketTest, ConnectsAndClosesByHostOrAddress) {
    const Target targets[] = {
        {"127.0.0.1", ""}, {"localhost", ""}, {"", "127.0.0.1"}, {"127.0.0.1", "not an address"}};
    for (const auto& target : targets) {
        SCOPED_TRACE(std::string(target.host) + " / " + target.address);
        TcpListener peer;
        Recorder record;
        TClientSocket socket;
        record.Attach(socket);
        socket.SetHost(target.host);
        socket.SetAddress(target.address);
        socket.SetPort(peer.Port());

        socket.SetActive(true);
        EXPECT_FALSE(socket.Active());  // pending
        EXPECT_FALSE(socket.Socket().Connected());
        ASSERT_TRUE(SpinUntil([&] { return !record.events.empty(); }));
        ASSERT_EQ(record.Names(), Names{"connect"});
        EXPECT_TRUE(record.events[0].connected);
        EXPECT_TRUE(record.events[0].active);
        EXPECT_EQ(record.events[0].remoteAddress, "127.0.0.1");
        EXPECT_TRUE(socket.Active());
        const auto accepted = peer.Accept();
        ASSERT_NE(accepted, nullptr);

        socket.SetActive(false);
        ASSERT_EQ(record.Names(), (Names{"connect", "disconnect"}));
        EXPECT_TRUE(record.events[1].connected);  // still connected inside the close
        EXPECT_EQ(record.events[1].remoteAddress, "127.0.0.1");
        EXPECT_FALSE(socket.Active());
        EXPECT_FALSE(socket.Socket().Connected());
        EXPECT_EQ(socket.Socket().RemoteAddress(), "");
        EXPECT_TRUE(SeesEndOfStream(*accepted));
        EXPECT_TRUE(record.failures.empty());
    }
}

TEST_F(ClientSocketTest, PortUsesOnlyItsLow16Bits) {
    TcpListener peer;
    const std::int64_t highParts[] = {0x10000, -0x10000, 0x7FFF0000, -0x7FFF0000 - 0x10000};
    for (const auto high : highParts) {
        const auto port = static_cast<std::int32_t>(high + peer.Port());
        SCOPED_TRACE(port);
        Recorder record;
        TClientSocket socket;
        record.Attach(socket);
        socket.SetHost("127.0.0.1");
        socket.SetPort(port);
        socket.SetActive(true);
        ASSERT_TRUE(SpinUntil([&] { return !record.events.empty(); }));
        EXPECT_EQ(record.Names(), Names{"connect"});
        EXPECT_NE(peer.Accept(), nullptr);
    }
}

TEST_F(ClientSocketTest, Port70000IsPort4464) {
    // Seen at the connect call, so no fixed port has to be bound.
    std::uint16_t seenPort = 0;
    std::string seenAddress;
    client->SetTestSeams({[&](int, const sockaddr_in& peer) {
                              seenPort = ntohs(peer.sin_port);
                              char text[INET_ADDRSTRLEN];
                              seenAddress = inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
                              return ECONNREFUSED;
                          }});
    Aim(0);
    client->SetPort(70000);
    client->SetActive(true);
    ASSERT_TRUE(SpinUntil([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(seenPort, 4464);
    EXPECT_EQ(seenAddress, "127.0.0.1");
}

TEST_F(ClientSocketTest, RefusedAttemptIsAConnectErrorAlone) {
    struct Case {
        bool handled;
        Names failures;
    };
    const Case cases[] = {{true, {}}, {false, {"Asynchronous socket error 10061"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handled);
        TcpListener closedPort({.listening = false});  // bound, not listening: the stack refuses
        TcpListener later;
        Recorder record;
        record.handleErrors = c.handled;
        TClientSocket socket;
        record.Attach(socket);
        socket.SetHost("127.0.0.1");
        socket.SetPort(closedPort.Port());
        socket.SetActive(true);
        ASSERT_TRUE(SpinUntil([&] { return !record.events.empty(); }));
        SpinFor(50);
        EXPECT_EQ(record.Names(), Names{"error eeConnect 10061"});
        EXPECT_FALSE(record.events[0].connected);
        EXPECT_EQ(record.events[0].remoteAddress, "");
        EXPECT_EQ(record.failures, c.failures);
        EXPECT_FALSE(socket.Active());

        // A failed attempt leaves it ready for the next one.
        socket.SetPort(later.Port());
        socket.SetActive(true);
        ASSERT_TRUE(SpinUntil([&] { return record.Saw("connect"); }));
        EXPECT_NE(later.Accept(), nullptr);
    }
}

TEST_F(ClientSocketTest, RefusedAtOnceRunsDisconnectThenRaises) {
    client->SetTestSeams({[](int, const sockaddr_in&) { return ECONNREFUSED; }});
    Aim(1);
    client->SetActive(true);
    EXPECT_TRUE(recorder.events.empty());  // the look-up comes first, later
    ASSERT_TRUE(SpinUntil([&] { return !recorder.failures.empty(); }));
    EXPECT_EQ(recorder.Names(), Names{"disconnect"});
    EXPECT_EQ(recorder.failures, Names{"Windows socket error: Connection refused. (10061), on API 'connect'"});
    EXPECT_FALSE(client->Active());
    EXPECT_FALSE(client->Socket().Connected());
}

TEST_F(ClientSocketTest, PeerCloseIsADisconnect) {
    TcpListener peer;
    Connect(peer);
    link->Close();
    ASSERT_TRUE(SpinUntil([&] { return recorder.Saw("disconnect"); }));
    EXPECT_EQ(recorder.Names(), (Names{"connect", "disconnect"}));
    EXPECT_TRUE(recorder.events[1].connected);
    EXPECT_EQ(recorder.events[1].remoteAddress, "127.0.0.1");
    EXPECT_FALSE(client->Active());
    EXPECT_FALSE(client->Socket().Connected());
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ClientSocketTest, HandledResetLeavesTheConnectionCountedAsConnected) {
    TcpListener peer;
    Connect(peer);
    link->Reset();
    ASSERT_TRUE(SpinUntil([&] { return recorder.events.size() == 2; }));
    SpinFor(50);
    EXPECT_EQ(recorder.Names(), (Names{"connect", "error eeDisconnect 10054"}));
    EXPECT_TRUE(client->Socket().Connected());
    EXPECT_TRUE(client->Active());
    client->SetActive(true);  // already active: nothing
    EXPECT_TRUE(recorder.failures.empty());

    client->SetActive(false);
    EXPECT_EQ(recorder.Names(), (Names{"connect", "error eeDisconnect 10054", "disconnect"}));
    EXPECT_FALSE(client->Socket().Connected());
}

// The system forgets a reset connection's peer; the connection keeps the
// address it connected to for as long as it counts as connected.
TEST_F(ClientSocketTest, AfterAResetTheConnectionStillTellsItsPeersAddress) {
    for (const bool handled : {true, false}) {
        SCOPED_TRACE(handled);
        TcpListener peer;
        Recorder record;
        record.handleErrors = handled;
        TClientSocket socket;
        record.Attach(socket);
        socket.SetHost("localhost");
        socket.SetPort(peer.Port());
        socket.SetActive(true);
        ASSERT_TRUE(SpinUntil([&] { return record.Saw("connect"); }));
        const auto accepted = peer.Accept();
        ASSERT_NE(accepted, nullptr);
        accepted->Reset();
        ASSERT_TRUE(SpinUntil([&] { return record.Saw("error eeDisconnect 10054"); }));
        if (handled) {
            EXPECT_EQ(socket.Socket().RemoteAddress(), "127.0.0.1");
            socket.SetActive(false);
        }
        ASSERT_EQ(record.Names(), (Names{"connect", "error eeDisconnect 10054", "disconnect"}));
        for (const Event& event : record.events) EXPECT_EQ(event.remoteAddress, "127.0.0.1") << event.what;
        EXPECT_EQ(socket.Socket().RemoteAddress(), "") << "not connected any more";
    }
}

TEST_F(ClientSocketTest, UnhandledResetClosesAndRaises) {
    recorder.handleErrors = false;
    TcpListener peer;
    Connect(peer);
    link->Reset();
    ASSERT_TRUE(SpinUntil([&] { return !recorder.failures.empty(); }));
    EXPECT_EQ(recorder.Names(), (Names{"connect", "error eeDisconnect 10054", "disconnect"}));
    EXPECT_EQ(recorder.failures, Names{"Asynchronous socket error 10054"});
    EXPECT_FALSE(client->Active());
    EXPECT_FALSE(client->Socket().Connected());
}

TEST_F(ClientSocketTest, RefusedSendIsASendErrorThenADisconnect) {
    for (const bool handled : {true, false}) {
        SCOPED_TRACE(handled);
        TcpListener peer;
        Recorder record;
        TClientSocket socket;
        record.Attach(socket);
        socket.SetHost("127.0.0.1");
        socket.SetPort(peer.Port());
        socket.SetActive(true);
        ASSERT_TRUE(SpinUntil([&] { return record.Saw("connect"); }));
        const auto accepted = peer.Accept();
        ASSERT_NE(accepted, nullptr);
        accepted->Reset();  // handled, so the dead connection stays for the send
        ASSERT_TRUE(SpinUntil([&] { return record.events.size() == 2; }));

        record.handleErrors = handled;
        if (handled) {
            socket.Socket().SendText("after the reset");
        } else {
            try {
                socket.Socket().SendText("after the reset");
                ADD_FAILURE() << "no failure raised";
            } catch (const ESocketError& failure) {
                EXPECT_EQ(failure.message(), "Windows socket error: Connection reset by peer. (10054), on API 'send'");
            }
        }
        EXPECT_EQ(record.Names(), (Names{"connect", "error eeDisconnect 10054", "error eeSend 10054", "disconnect"}));
        EXPECT_FALSE(socket.Socket().Connected());
        EXPECT_TRUE(record.failures.empty());  // raised to the caller, not reported
    }
}

TEST_F(ClientSocketTest, SendWithoutConnectionDoesNothing) {
    client->Socket().SendText("never opened");
    UseGatedLookups();
    Aim(1);
    client->SetActive(true);
    client->Socket().SendText("attempt pending");
    SpinFor(20);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ClientSocketTest, EachReadGivesWhatIsPendingThen) {
    TcpListener peer;
    Connect(peer);
    EXPECT_EQ(client->Socket().ReceiveText(), "");  // nothing held yet
    const std::string pieces[] = {"GO", std::string("\0 NUL\xFF", 6), "two\r\nlines", std::string(4000, 'x')};
    for (const auto& piece : pieces) {
        const auto before = recorder.reads.size();
        link->Send(piece);
        ASSERT_TRUE(SpinUntil([&] { return recorder.reads.size() > before; }));
        std::string got;
        for (auto i = before; i < recorder.reads.size(); ++i) got += recorder.reads[i];
        EXPECT_EQ(got, piece);
    }
    for (const auto& event : recorder.events) {
        if (event.what == "read") {
            EXPECT_EQ(event.remoteAddress, "127.0.0.1");
        }
    }
}

TEST_F(ClientSocketTest, PeerThatDoesNotReadGetsEverySentByteInOrder) {
    TcpListener peer({.receiveBuffer = 4096});  // a small window, so most bytes wait on our side
    Connect(peer);
    std::string expected;
    for (int i = 0; i < 64; ++i) {
        std::string piece(1000 + i * 3000, '\0');
        for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<char>((i * 31 + k) % 251);
        client->Socket().SendText(piece);
        expected += piece;
        if (i % 8 == 7) QCoreApplication::processEvents();  // writes in between sends keep the order too
    }
    ASSERT_GT(expected.size(), 5u << 20);
    SpinFor(50);  // the peer still reads nothing; nothing may be lost meanwhile

    std::string received;
    ASSERT_TRUE(SpinUntil([&] {
        link->ReadAvailable(received);
        return received.size() >= expected.size();
    }));
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "bytes lost or out of order";
    EXPECT_EQ(recorder.Names(), Names{"connect"});
}

TEST_F(ClientSocketTest, FailedLookupIsALookupErrorThenADisconnect) {
    // Names the resolver refuses without asking a name server (empty label,
    // bad characters), so the test sends nothing off this computer.
    const Target targets[] = {{"no-such-host..invalid", ""}, {"bad name!", ""}, {"", "not-an-address"}};
    for (const bool handled : {true, false}) {
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(target.host) + " / " + target.address + (handled ? " handled" : ""));
            Recorder record;
            record.handleErrors = handled;
            TClientSocket socket;
            record.Attach(socket);
            socket.SetHost(target.host);
            socket.SetAddress(target.address);
            socket.SetActive(true);
            EXPECT_TRUE(record.events.empty());
            ASSERT_TRUE(SpinUntil([&] { return record.Saw("disconnect"); }));
            EXPECT_EQ(record.Names(), (Names{"error eeLookup 11001", "disconnect"}));
            const Names failures =
                handled ? Names{} : Names{"Windows socket error: Host not found. (11001), on API 'getaddrinfo'"};
            EXPECT_EQ(record.failures, failures);
            EXPECT_FALSE(socket.Active());
        }
    }
}

TEST_F(ClientSocketTest, NoHostAndNoAddressFailWithinTheOpen) {
    client->SetActive(true);
    EXPECT_EQ(recorder.Names(), (Names{"error eeLookup 10039", "disconnect"}));
    EXPECT_FALSE(client->Active());

    recorder.handleErrors = false;
    try {
        client->SetActive(true);
        ADD_FAILURE() << "no failure raised";
    } catch (const ESocketError& failure) {
        EXPECT_EQ(failure.message(), "No address specified");
    }
    EXPECT_EQ(recorder.events.size(), 4u);
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(ClientSocketTest, ClosingWhatIsNotActiveDoesNothing) {
    client->SetActive(false);
    TcpListener peer;
    Aim(peer.Port());
    client->SetActive(true);
    client->SetActive(false);  // pending: the attempt goes on
    ASSERT_TRUE(SpinUntil([&] { return !recorder.events.empty(); }));
    EXPECT_EQ(recorder.Names(), Names{"connect"});
    EXPECT_NE(peer.Accept(), nullptr);
}

TEST_F(ClientSocketTest, NewOpenWhilePendingDropsTheOldAttempt) {
    UseGatedLookups();
    TcpListener first, second;
    Aim(first.Port());
    client->SetActive(true);
    ASSERT_TRUE(gated.WaitForArrivals(1));
    Aim(second.Port());
    client->SetActive(true);  // still not active, so a new attempt
    gated.ReleaseOne();  // the old attempt's answer comes and is dropped
    SpinFor(50);
    EXPECT_TRUE(recorder.events.empty());
    ASSERT_TRUE(gated.WaitForArrivals(2));
    gated.ReleaseOne();
    ASSERT_TRUE(SpinUntil([&] { return !recorder.events.empty(); }));
    SpinFor(50);
    EXPECT_EQ(recorder.Names(), Names{"connect"});
    EXPECT_NE(second.Accept(), nullptr);
    EXPECT_FALSE(first.HasPendingConnection());
}

TEST_F(ClientSocketTest, FreeingAConnectedComponentRunsNoEvent) {
    TcpListener peer;
    Connect(peer);
    client->Socket().SendText(std::string(1 << 20, 'z'));  // may stay partly unsent: dropped
    client.reset();
    SpinFor(50);
    EXPECT_EQ(recorder.Names(), Names{"connect"});
    EXPECT_TRUE(SeesEndOfStream(*link));
}

TEST_F(ClientSocketTest, FreeingDuringALookupRunsNoEvent) {
    TcpListener peer;
    // The look-up ends after the free began, or has answered before it.
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered);
        GatedResolver resolver;
        Recorder record;
        auto socket = std::make_unique<TClientSocket>(resolver);
        record.Attach(*socket);
        socket->SetHost("127.0.0.1");
        socket->SetPort(peer.Port());
        socket->SetActive(true);
        ASSERT_TRUE(resolver.WaitForArrivals(1));
        if (answered) resolver.ReleaseOne();
        // The free waits a moment for a look-up in progress.
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            resolver.Open();
        });
        socket.reset();
        opener.join();
        SpinFor(50);
        EXPECT_TRUE(record.events.empty());
        EXPECT_FALSE(peer.HasPendingConnection());
    }

    // And with the look-up on its own thread, whenever it ends.
    Recorder record;
    auto socket = std::make_unique<TClientSocket>();
    record.Attach(*socket);
    socket->SetHost("localhost");
    socket->SetPort(peer.Port());
    socket->SetActive(true);
    socket.reset();
    SpinFor(200);
    EXPECT_TRUE(record.events.empty());
}

// A look-up that waits on a name server that does not answer cannot be
// cancelled: freeing its socket waits for it only a moment, and its answer,
// when it comes, goes nowhere.
TEST_F(ClientSocketTest, FreeingDuringALookupThatDoesNotEndWaitsOnlyAMoment) {
    // The look-up's thread may outlive the test: its resolver lives as long as the program.
    static std::deque<GatedResolver> resolvers;
    GatedResolver& stuck = resolvers.emplace_back();
    TcpListener peer;
    Recorder record;
    auto socket = std::make_unique<TClientSocket>(stuck);
    record.Attach(*socket);
    socket->SetHost("127.0.0.1");
    socket->SetPort(peer.Port());
    socket->SetActive(true);
    ASSERT_TRUE(stuck.WaitForArrivals(1));

    // Should the free wait for the look-up after all, this lets it end, so the test fails instead of hanging.
    std::atomic<bool> freed{false};
    std::atomic<bool> gaveUp{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 1000 && !freed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!freed) {
            gaveUp = true;
            stuck.Open();
        }
    });
    socket.reset();
    freed = true;
    watchdog.join();
    EXPECT_FALSE(gaveUp) << "freeing the socket waited for its look-up";

    if (!gaveUp) stuck.ReleaseOne();  // the answer comes late, to nobody
    SpinFor(50);
    EXPECT_TRUE(record.events.empty());
    EXPECT_FALSE(peer.HasPendingConnection());
}

}  // namespace
}  // namespace tirv
