/*
 * Runs the UDP listener against real loopback sockets and checks what it hands to its handler,
 * what it answers and how it starts and stops. A test adds bindings, activates the server and
 * sends from a peer; the datagrams reach OnUDPRead on the test's own thread, and only while that
 * thread runs the event loop, which the waiting helpers do. The fixture's handler records each
 * datagram, calls the test's hook and then sends the echo. Failed activations, late bindings and
 * deactivation at awkward moments make up the rest.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "protocol/DeviceProtocol.h"
#include "net/SocketErrors.h"
#include "net/UdpServer.h"
#include "support/FakeResolver.h"
#include "Checks.h"
#include "UdpTestSupport.h"

namespace tirv {
namespace {

using test::LoopbackPeer;
using test::SpinUntil;

// A listener with one binding on 127.0.0.1 at a port the system gives, and an
// OnUDPRead that records each datagram and answers with the echo text.
class UdpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.OnUDPRead = [this](const std::string& data, TIdSocketHandle& binding) {
            EXPECT_EQ(std::this_thread::get_id(), uiThread);
            EXPECT_FALSE(inHandler) << "two datagrams handled at once";
            inHandler = true;
            // A shared_ptr calls its deleter even for a null pointer, so the flag is cleared on
            // each way out of the handler, a throwing hook included.
            const std::shared_ptr<void> leave(nullptr, [this](void*) { inHandler = false; });
            received.push_back(data);
            // The hook runs after the recording and before the answer: if it throws, the datagram
            // is in received but no echo is sent.
            if (onRead) onRead(data, binding);
            binding.SendToPeer(EchoText(host.HostName(), data));
        };
    }

    TIdSocketHandle& AddLoopbackBinding(std::int32_t port = 0) { return server.AddBinding("127.0.0.1", port); }

    std::string ActivationFailure() {
        return test::FailureMessage([&] { server.SetActive(true); });
    }

    bool WaitForReceived(std::size_t count) {
        return SpinUntil([&] { return received.size() >= count; });
    }

    test::FakeResolver host{"LAB-PC"};
    TIdUDPServer server;
    std::function<void(const std::string&, TIdSocketHandle&)> onRead;
    std::vector<std::string> received;
    bool inHandler = false;
    // Taken when the fixture is constructed, on the thread that also runs the test body and its
    // event loop.
    const std::thread::id uiThread = std::this_thread::get_id();
};

TEST_F(UdpServerTest, NewBindingsTakeTheDefaultPortAndStayPut) {
    EXPECT_EQ(server.DefaultPort(), 8090);
    EXPECT_EQ(server.BufferSize(), 8192);
    EXPECT_FALSE(server.Active());
    TIdSocketHandle& first = server.AddBinding();
    // Enough additions to make a container that moves its elements do so; callers hold references
    // to bindings, so the first must keep its address.
    for (int i = 0; i < 200; ++i) server.AddBinding("", 9000 + i);
    EXPECT_EQ(&first, &server.Bindings().front());
    EXPECT_EQ(server.Bindings().size(), 201u);
    EXPECT_EQ(first.IP, "");
    EXPECT_EQ(first.Port, 8090);
    EXPECT_FALSE(first.HandleAllocated());
}

// Equal means the same IP text and the same low 16 bits of the port, the
// port the socket binds.
TEST_F(UdpServerTest, AnEqualBindingIsTheOneAlreadyInTheList) {
    const std::uint16_t port = test::FreeLoopbackPort();
    TIdSocketHandle& first = AddLoopbackBinding(port);
    EXPECT_EQ(&AddLoopbackBinding(port), &first);
    EXPECT_EQ(&AddLoopbackBinding(port + 65536), &first);
    EXPECT_NE(&server.AddBinding("", port), &first);
    EXPECT_NE(&server.AddBinding("127.0.0.2", port), &first);
    EXPECT_EQ(server.Bindings().size(), 3u);
    // Adding an equal binding with port + 65536 returned the old entry and left its Port as first
    // given.
    EXPECT_EQ(first.Port, port);
}

TEST_F(UdpServerTest, AnswersEveryDatagramWithTheExactEcho) {
    TIdSocketHandle& binding = AddLoopbackBinding();
    server.SetActive(true);
    ASSERT_TRUE(server.Active());
    LoopbackPeer peer;
    std::string pattern(8192, '\0');
    // 7 is odd, so i * 7 runs through all 256 byte values before it repeats, NUL included. At 8192
    // bytes the pattern fills the server's buffer exactly.
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7);
    for (const std::string& data : {std::string(), std::string("GO"), std::string("A\0B\r\nC", 6), pattern}) {
        peer.SendTo(binding.LocalPort(), data);
        const auto echo = peer.Receive();
        ASSERT_TRUE(echo) << data.size();
        EXPECT_EQ(echo->text, EchoText("LAB-PC", data));
        EXPECT_EQ(echo->sourcePort, binding.LocalPort());
        ASSERT_FALSE(received.empty());
        // The handler records before it answers, so once the echo is here the datagram is in the
        // list too.
        EXPECT_EQ(received.back(), data);
        // The binding still knows the sender of its last datagram after the handler has returned.
        EXPECT_EQ(binding.PeerIP(), "127.0.0.1");
        EXPECT_EQ(binding.PeerPort(), peer.Port());
    }
}

TEST_F(UdpServerTest, DatagramOverTheBufferIsLostWithoutAReport) {
    TIdSocketHandle& binding = AddLoopbackBinding();
    server.SetActive(true);
    LoopbackPeer peer;
    // One byte over the buffer size of 8192. The short datagram behind it serves as a marker: its
    // echo arriving first shows that the long one got no answer.
    peer.SendTo(binding.LocalPort(), std::string(8193, 'x'));
    peer.SendTo(binding.LocalPort(), "after");
    const auto echo = peer.Receive();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->text, EchoText("LAB-PC", "after"));
    EXPECT_EQ(received, std::vector<std::string>{"after"});
}

TEST_F(UdpServerTest, HandlesDatagramsOneAtATimeInOrder) {
    TIdSocketHandle& binding = AddLoopbackBinding();
    server.SetActive(true);
    LoopbackPeer peer;
    std::vector<std::string> sent;
    for (int i = 0; i < 50; ++i) {
        sent.push_back(std::to_string(i));
        peer.SendTo(binding.LocalPort(), sent.back());
    }
    ASSERT_TRUE(WaitForReceived(sent.size()));
    EXPECT_EQ(received, sent);
}

// The burst's end comes after the handlers of all the datagrams read with it,
// never inside one, and once per return to the event loop; a failing hook or
// a deactivation inside a handler does not keep it from running.
TEST_F(UdpServerTest, TheBurstEndFollowsTheDatagramsReadTogether) {
    TIdSocketHandle& binding = AddLoopbackBinding();
    // How many datagrams had been handled at each burst end; {3, 20} would mean a burst of 3 and
    // then one of 17. The split depends on timing, so only the last value and the order are
    // checked.
    std::vector<std::size_t> handledAtEnds;
    server.OnBurstEnd = [&] {
        EXPECT_FALSE(inHandler);
        handledAtEnds.push_back(received.size());
        throw Failure("dropped");
    };
    server.SetActive(true);
    LoopbackPeer peer;
    for (int i = 0; i < 20; ++i) peer.SendTo(binding.LocalPort(), std::to_string(i));
    ASSERT_TRUE(SpinUntil([&] { return !handledAtEnds.empty() && handledAtEnds.back() == 20; }));
    // Strictly rising, because a burst end with no new datagram before it would repeat the last
    // count.
    for (std::size_t i = 1; i < handledAtEnds.size(); ++i) EXPECT_LT(handledAtEnds[i - 1], handledAtEnds[i]);
    EXPECT_GE(handledAtEnds.front(), 1u);

    onRead = [this](const std::string&, TIdSocketHandle&) { server.SetActive(false); };
    peer.SendTo(binding.LocalPort(), "stop");
    // The 20 from before and "stop" itself make 21: the burst end still runs although the handler
    // has switched the server off.
    ASSERT_TRUE(SpinUntil([&] { return handledAtEnds.back() == 21; }));
    EXPECT_FALSE(server.Active());
}

TEST_F(UdpServerTest, FailingHandlerIsDroppedSilentlyAndTheNextDatagramHandled) {
    TIdSocketHandle& binding = AddLoopbackBinding();
    onRead = [](const std::string& data, TIdSocketHandle&) {
        if (data == "fail") throw Failure("Socket Error # 10065\r\nNo route to host.");
        // An int is no std::exception, so the server has to catch everything that comes out of a
        // handler, not just the usual types.
        if (data == "throw") throw 42;
    };
    server.SetActive(true);
    LoopbackPeer peer;
    for (const char* data : {"fail", "throw", "good"}) peer.SendTo(binding.LocalPort(), data);
    const auto echo = peer.Receive();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->text, EchoText("LAB-PC", "good"));  // none for the two that failed
    EXPECT_EQ(received, (std::vector<std::string>{"fail", "throw", "good"}));
}

// All addresses and one of them on the same port: the system refuses the second.
TEST_F(UdpServerTest, OverlappingBindingsMakeEveryActivationFail) {
    const std::uint16_t port = test::FreeLoopbackPort();
    TIdSocketHandle& first = server.AddBinding("", port);
    TIdSocketHandle& second = AddLoopbackBinding(port);
    // From the second attempt on, the first binding is still open from the one before; the repeats
    // show that this leftover changes neither the message nor the outcome.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(ActivationFailure(), "Could not bind socket. Address and port are already in use.");
        EXPECT_FALSE(server.Active());
        EXPECT_TRUE(first.HandleAllocated());  // left open, the thread not started
        EXPECT_EQ(first.LocalPort(), port);
        EXPECT_FALSE(second.HandleAllocated());
    }
}

TEST_F(UdpServerTest, NextActivationReopensWhatAFailedOneLeftOpen) {
    TIdSocketHandle& first = AddLoopbackBinding();
    // Held by pointer so that the port can be freed in the middle of the test.
    auto holder = std::make_unique<LoopbackPeer>();  // another program on the second port
    TIdSocketHandle& second = AddLoopbackBinding(holder->Port());
    EXPECT_EQ(ActivationFailure(), "Could not bind socket. Address and port are already in use.");
    ASSERT_TRUE(first.HandleAllocated());

    holder.reset();
    server.SetActive(true);
    ASSERT_TRUE(server.Active());
    LoopbackPeer peer;
    peer.SendTo(first.LocalPort(), "one");
    peer.SendTo(second.LocalPort(), "two");
    ASSERT_TRUE(WaitForReceived(2));
    EXPECT_EQ(received, (std::vector<std::string>{"one", "two"}));
}

// Binding sends nothing, so any address that is not this computer's will do.
TEST_F(UdpServerTest, AddressOfAnotherComputerCannotBeAssigned) {
    TIdSocketHandle& binding = server.AddBinding("10.255.255.1", 0);
    EXPECT_EQ(ActivationFailure(), "Socket Error # 10049\r\nCannot assign requested address.");
    EXPECT_FALSE(server.Active());
    EXPECT_FALSE(binding.HandleAllocated());
}

TEST_F(UdpServerTest, BindingAddedWhileActiveIsOpenedAtOnce) {
    TIdSocketHandle& first = AddLoopbackBinding();
    server.SetActive(true);
    // A fixed port, unlike the 0 of the first binding, stays the same when the server is switched
    // off and on, so the test can add this binding again by its number.
    const std::uint16_t latePort = test::FreeLoopbackPort();
    TIdSocketHandle& late = AddLoopbackBinding(latePort);
    ASSERT_TRUE(late.HandleAllocated());
    LoopbackPeer peer;
    peer.SendTo(late.LocalPort(), "late");
    peer.SendTo(first.LocalPort(), "first");
    ASSERT_TRUE(WaitForReceived(2));
    // Compared as sets, since nothing fixes the order between datagrams on two different sockets.
    EXPECT_EQ(std::set<std::string>(received.begin(), received.end()), (std::set<std::string>{"late", "first"}));

    // Off and on again: both open, neither twice in the list.
    server.SetActive(false);
    EXPECT_FALSE(late.HandleAllocated());
    server.SetActive(true);
    EXPECT_EQ(&AddLoopbackBinding(latePort), &late);
    EXPECT_EQ(server.Bindings().size(), 2u);
    ASSERT_TRUE(first.HandleAllocated() && late.HandleAllocated());
    peer.SendTo(late.LocalPort(), "again");
    ASSERT_TRUE(WaitForReceived(3));
    EXPECT_EQ(received.back(), "again");
}

// Reported as an activation's failure; the listener goes on with the rest,
// and the binding is opened once its port is free and it is added again.
TEST_F(UdpServerTest, BindingThatCannotBeOpenedWhileActiveFailsAndTheRestGoOn) {
    TIdSocketHandle& first = AddLoopbackBinding();
    server.SetActive(true);
    auto holder = std::make_unique<LoopbackPeer>();  // another program on that port
    const std::uint16_t taken = holder->Port();
    // Caught by type rather than through the message helper, because the type of the failure is
    // part of the check.
    try {
        AddLoopbackBinding(taken);
        ADD_FAILURE() << "no failure";
    } catch (const ESocketError& failure) {
        EXPECT_EQ(failure.message(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_TRUE(server.Active());
    ASSERT_EQ(server.Bindings().size(), 2u);
    // The binding stays in the list although it could not be opened. That is why adding it again
    // below finds this entry and opens it instead of making a third.
    EXPECT_FALSE(server.Bindings()[1].HandleAllocated());
    LoopbackPeer peer;
    peer.SendTo(first.LocalPort(), "still listening");
    ASSERT_TRUE(peer.Receive());

    holder.reset();
    TIdSocketHandle& late = AddLoopbackBinding(taken);
    EXPECT_EQ(&late, &server.Bindings()[1]);
    ASSERT_TRUE(late.HandleAllocated());
    peer.SendTo(taken, "late");
    ASSERT_TRUE(WaitForReceived(2));
    EXPECT_EQ(received.back(), "late");
}

TEST_F(UdpServerTest, UsesTheLowSixteenBitsOfTheBindingsPort) {
    const std::uint16_t port = test::FreeLoopbackPort();
    // Port 40000, for example, is given as 105536, whose low 16 bits are 40000 again.
    TIdSocketHandle& binding = AddLoopbackBinding(port + 65536);
    server.SetActive(true);
    EXPECT_EQ(binding.LocalPort(), port);
}

// A sender floods the binding while the user-interface thread deactivates:
// neither blocks the other, and nothing is handed over afterwards.
TEST_F(UdpServerTest, DeactivationWhileDatagramsArrive) {
    for (int round = 0; round < 5; ++round) {
        // The same IP and port 0 equal the entry of the round before, so all rounds share one
        // binding. Its real port is known only after activation.
        TIdSocketHandle& binding = AddLoopbackBinding();
        server.SetActive(true);
        const std::uint16_t port = binding.LocalPort();
        // Atomic because this thread clears it while the sender's loop reads it.
        std::atomic<bool> sending = true;
        std::thread sender([&] {
            LoopbackPeer flood;
            for (int i = 0; sending; ++i) flood.SendTo(port, std::to_string(i));
        });
        const std::size_t before = received.size();
        // Not an ASSERT: that would return from the test with the sender still joinable, and
        // destroying such a thread ends the program.
        EXPECT_TRUE(WaitForReceived(before + 3));
        server.SetActive(false);
        EXPECT_FALSE(server.Active());
        const std::size_t handled = received.size();
        // Runs whatever was queued before the deactivation while the sender is still flooding, so
        // a datagram handed over late would raise the count.
        test::DrainEvents();
        sending = false;
        sender.join();
        EXPECT_EQ(received.size(), handled) << "handed over after deactivation";
        // Each round numbers its datagrams from 0, so only those of this round are compared. A
        // flood may lose some, hence rising numbers and not consecutive ones.
        for (std::size_t i = before + 1; i < received.size(); ++i) {
            EXPECT_LT(std::stoi(received[i - 1]), std::stoi(received[i]));
        }
    }
}

TEST_F(UdpServerTest, DeactivationFromInsideTheHandler) {
    TIdSocketHandle& binding = AddLoopbackBinding();
    onRead = [this](const std::string&, TIdSocketHandle&) { server.SetActive(false); };
    server.SetActive(true);
    LoopbackPeer peer;
    peer.SendTo(binding.LocalPort(), "stop");
    // Both are sent before the event loop runs, so this one may already be waiting when the
    // handler of "stop" switches the server off.
    peer.SendTo(binding.LocalPort(), "never");
    ASSERT_TRUE(WaitForReceived(1));
    EXPECT_FALSE(server.Active());
    test::DrainEvents();
    EXPECT_EQ(received, std::vector<std::string>{"stop"});
}

TEST(UdpServer, DestructionWhileActiveAndReceiving) {
    LoopbackPeer peer;
    std::uint16_t port = 0;
    // Declared outside the block, as the handler's counter has to outlive the server to be read
    // after its destruction.
    std::size_t handled = 0;
    {
        TIdUDPServer server;
        TIdSocketHandle& binding = server.AddBinding("127.0.0.1", 0);
        server.OnUDPRead = [&](const std::string&, TIdSocketHandle&) { ++handled; };
        server.SetActive(true);
        port = binding.LocalPort();
        for (int i = 0; i < 20; ++i) peer.SendTo(port, "x");
        ASSERT_TRUE(SpinUntil([&] { return handled > 0; }));
    }
    const std::size_t atEnd = handled;
    // An event left over from the destroyed server would run here and show as a higher count or a
    // crash.
    test::DrainEvents();
    EXPECT_EQ(handled, atEnd);
    // The port is free again: every socket was closed.
    EXPECT_TRUE(LoopbackPeer(port).Bound());
}

}  // namespace
}  // namespace tirv
