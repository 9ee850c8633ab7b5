// The window's side of the UDP link: where the client's peer comes from, the
// listener switch and its bindings, sends of the text to send, and what the
// window does with every datagram it receives.

#include <QCheckBox>
#include <QLabel>

#include "DatagramWindow.h"

namespace tirv::test {
namespace {

using namespace std::string_literals;

class UdpLinkWindow : public DatagramWindowTest {
protected:
    std::uint16_t workPort = 0;

    void SetUp() override { Start(); }

    // "Вкл. приём UDP" ticked with a free work port; 8090 on the first local
    // address (the test's own loopback address in the fake host information).
    void StartListener() {
        workPort = FreeLoopbackPort();
        Type(form->ui.Edit3, QString::number(workPort));
        Click(form->ui.CheckBox1);
        ASSERT_TRUE(form->UDPServer.Active()) << ::testing::PrintToString(platform.Errors());
    }

    // Sends from the peer and returns the echo, which the window sends last.
    std::optional<Datagram> Exchange(const LoopbackPeer& peer, std::uint16_t port, const std::string& bytes,
                                     const std::string& address = "127.0.0.1") {
        peer.SendTo(address, port, bytes);
        return peer.Receive();
    }

    std::string StreamLog() const { return form->Memo2.Text(); }

    // "Получить данные", then the device's settings reply to the device
    // command port, as the device sends it; true when its echo comes back,
    // so the listener read it. On loopback the read request itself goes to
    // that same port, so the window's own listener gets it.
    bool ReadThrough(std::uint16_t commandPort) {
        Click(form->ui.Button4);
        const LoopbackPeer device;
        const auto echo = Exchange(device, commandPort, kSampleReply);
        return echo && echo->text == "Replied from LAB-PC to \"" + kSampleReply + "\"";
    }
    // A datagram to the work port is answered.
    bool WorkPortAnswers() {
        const LoopbackPeer peer;
        const auto echo = Exchange(peer, workPort, "ping");
        return echo && echo->text == "Replied from LAB-PC to \"ping\"";
    }
};

TEST_F(UdpLinkWindow, RightAfterStartTheClientKeepsItsOwnPeer) {
    EXPECT_EQ(form->ui.Edit2->text(), "192.168.119.141");
    EXPECT_EQ(form->ui.Edit3->text(), "6022");
    EXPECT_EQ(form->UDPClient.Host(), "192.168.13.41");
    EXPECT_EQ(form->UDPClient.Port(), 6104);
    EXPECT_EQ(form->ui.PortLabel->text(), "6104");
    // Opened by the show handler but never used: no source port yet.
    EXPECT_TRUE(form->UDPClient.Active());
    EXPECT_EQ(form->UDPClient.LocalPort(), 0);
}

TEST_F(UdpLinkWindow, TypingTheDeviceCommandPortReadsTheWorkPort) {
    Click(form->ui.CheckBox2);
    Type(form->ui.Edit5, "4001");
    EXPECT_EQ(form->UDPClient.Port(), 6022);
    EXPECT_EQ(form->ui.PortLabel->text(), "6022");
    EXPECT_EQ(form->UDPClient.Host(), "192.168.13.41");
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(UdpLinkWindow, EmptyingTheWorkPortChangesNothing) {
    Type(form->ui.Edit3, "5001");
    Type(form->ui.Edit3, "");
    EXPECT_EQ(form->UDPClient.Port(), 5001);
    EXPECT_EQ(form->ui.PortLabel->text(), "5001");
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(UdpLinkWindow, AWorkPortThatIsNoIntegerIsReportedAndKeepsThePort) {
    Type(form->ui.Edit3, "60a");
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"'60a' is not a valid integer value."});
    EXPECT_EQ(form->ui.PortLabel->text(), "60a");
    EXPECT_EQ(form->UDPClient.Port(), 60);  // from the keystroke before
}

TEST_F(UdpLinkWindow, AWorkPortOutsideSixteenBitsIsReportedAndNothingIsSentToIt) {
    const LoopbackPeer peer;
    Type(form->ui.Edit2, "127.0.0.1");
    // The first would reach the peer if it were cut to 16 bits.
    for (const std::int32_t port : {peer.Port() + 65536, -1, 99999}) {
        const QString text = QString::number(port);
        SCOPED_TRACE(text.toStdString());
        platform.ClearLog();
        form->ui.Edit3->setText(text);
        EXPECT_EQ(form->UDPClient.Port(), port);
        Click(form->ui.Button1);
        EXPECT_EQ(platform.Errors(),
                  (std::vector<std::string>{"'" + text.toStdString() + "' is not a port number (0 to 65535)",
                                            "Port " + text.toStdString() +
                                                " is not a port number (0 to 65535); nothing was sent."}));
        // Nor does the listener take it: "Вкл. приём UDP" refuses the work port.
        platform.ClearLog();
        Click(form->ui.CheckBox1);
        EXPECT_EQ(platform.Errors(),
                  std::vector<std::string>{"'" + text.toStdString() + "' is not a port number (0 to 65535)"});
        EXPECT_FALSE(form->UDPServer.Active());
        Click(form->ui.CheckBox1);
    }
    EXPECT_FALSE(peer.TryReceive().has_value());
}

TEST_F(UdpLinkWindow, TheTextToSendTakesAnyLength) {
    const LoopbackPeer peer;
    AimClientAt(peer.Port());
    // Longer than the 32,767 characters an edit box takes by default.
    const std::string text(40000, 'x');
    form->ui.Edit1->setText(QString::fromStdString(text));
    EXPECT_EQ(form->ui.Edit1->text().size(), 40000);
    Click(form->ui.Button1);
    const auto got = peer.Receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->text, text);
    // Over the largest datagram it is still too big, and not cut to fit.
    form->ui.Edit1->setText(QString(70000, u'y'));
    EXPECT_EQ(form->ui.Edit1->text().size(), 70000);
    platform.ClearLog();
    Click(form->ui.Button1);
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"Package Size Too Big."});
    EXPECT_FALSE(peer.TryReceive().has_value());
}

TEST_F(UdpLinkWindow, SendTransmitsTheTextToSendAsItsBytes) {
    const LoopbackPeer peer;
    AimClientAt(peer.Port());
    Type(form->ui.Edit1, QString::fromUtf8("Привет, #1>"));
    Click(form->ui.Button1);
    const auto got = peer.Receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->text, Cp("Привет, #1>"));
    EXPECT_EQ(got->sourcePort, form->UDPClient.LocalPort());
}

TEST_F(UdpLinkWindow, TheListenerSwitchWorksEveryTimeItIsTicked) {
    ASSERT_NO_FATAL_FAILURE(StartListener());
    const auto& bindings = form->UDPServer.Bindings();
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].IP, localAddress);
    EXPECT_EQ(bindings[0].Port, 8090);
    EXPECT_EQ(bindings[0].LocalPort(), 8090);
    EXPECT_EQ(bindings[1].IP, "");
    EXPECT_EQ(bindings[1].Port, workPort);
    EXPECT_EQ(bindings[1].LocalPort(), workPort);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Click(form->ui.CheckBox1);
        EXPECT_FALSE(form->UDPServer.Active());
        EXPECT_FALSE(bindings[0].HandleAllocated());
        EXPECT_FALSE(bindings[1].HandleAllocated());
        Click(form->ui.CheckBox1);
        EXPECT_TRUE(form->UDPServer.Active());
        EXPECT_EQ(bindings.size(), 2u) << "the same two bindings, not added again";
        EXPECT_TRUE(WorkPortAnswers());
    }
    EXPECT_TRUE(platform.Log().empty()) << ::testing::PrintToString(platform.Errors());
}

// Both pages, in either order, any number of times: each opens its bindings
// at once, also while the other has the listener on.
TEST_F(UdpLinkWindow, TheListenerSwitchAndTheDeviceReadWorkInEitherOrder) {
    const std::uint16_t commandPort = FreeLoopbackPort();
    Click(form->ui.CheckBox3);
    AimDeviceAt("127.0.0.1", commandPort);

    ASSERT_NO_FATAL_FAILURE(StartListener());
    EXPECT_TRUE(ReadThrough(commandPort)) << "the read after the switch";
    EXPECT_EQ(CurrentValues(), kSampleValues);
    EXPECT_EQ(form->UDPServer.Bindings().size(), 3u);

    Click(form->ui.CheckBox1);  // off, also for the device command port
    EXPECT_FALSE(form->UDPServer.Active());
    EXPECT_TRUE(ReadThrough(commandPort)) << "the read switches it on again";
    Click(form->ui.CheckBox1);
    EXPECT_TRUE(form->UDPServer.Active());
    EXPECT_TRUE(WorkPortAnswers()) << "the switch after the read";
    EXPECT_TRUE(ReadThrough(commandPort)) << "and the read again";
    EXPECT_EQ(form->UDPServer.Bindings().size(), 3u);
    EXPECT_TRUE(platform.Errors().empty()) << ::testing::PrintToString(platform.Errors());
}

// The listener on, a binding that another program holds: reported as an
// activation's failure, and the listener goes on with its other bindings.
TEST_F(UdpLinkWindow, ABindingTakenByAnotherProgramIsReportedAndTheRestGoOn) {
    ASSERT_NO_FATAL_FAILURE(StartListener());
    const LoopbackPeer holder(0, htonl(INADDR_ANY));
    Click(form->ui.CheckBox3);
    AimDeviceAt("127.0.0.1", holder.Port());
    platform.ClearLog();
    Click(form->ui.Button4);
    EXPECT_EQ(platform.Errors(),
              std::vector<std::string>{"Could not bind socket. Address and port are already in use."});
    EXPECT_TRUE(form->UDPServer.Active());
    EXPECT_TRUE(WorkPortAnswers());
}

TEST_F(UdpLinkWindow, WithoutAFirstLocalAddressTheListenerSwitchAddsNothing) {
    host.FailWith(WSAHOST_NOT_FOUND);
    Click(form->ui.CheckBox1);
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"Socket Error # 11001\r\nHost not found."});
    EXPECT_TRUE(form->UDPServer.Bindings().empty());
    EXPECT_FALSE(form->UDPServer.Active());
}

TEST_F(UdpLinkWindow, AWorkPortThatIsNoIntegerStopsTheListenerSwitchAtTheFirstBinding) {
    form->ui.Edit3->setText("60a");
    platform.ClearLog();
    Click(form->ui.CheckBox1);
    EXPECT_EQ(platform.Errors(), std::vector<std::string>{"'60a' is not a valid integer value."});
    const auto& bindings = form->UDPServer.Bindings();
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].IP, localAddress);
    EXPECT_EQ(bindings[0].Port, 8090);
    EXPECT_FALSE(bindings[0].HandleAllocated());
    EXPECT_FALSE(form->UDPServer.Active());
}

TEST_F(UdpLinkWindow, TheRunTimeSwitchStopsAListenerTheSettingsPageStarted) {
    Click(form->ui.CheckBox3);
    AimDeviceAt("127.0.0.1", FreeLoopbackPort());
    Click(form->ui.Button4);
    ASSERT_TRUE(form->UDPServer.Active()) << ::testing::PrintToString(platform.Errors());
    Click(form->ui.CheckBox6);
    EXPECT_TRUE(form->ui.CheckBox6->isChecked());
    EXPECT_FALSE(form->ui.CheckBox1->isChecked());
    EXPECT_FALSE(form->UDPServer.Active());
    ASSERT_EQ(form->UDPServer.Bindings().size(), 1u);
    EXPECT_FALSE(form->UDPServer.Bindings()[0].HandleAllocated());
}

TEST_F(UdpLinkWindow, EveryDatagramIsShownLoggedAndEchoedWhole) {
    ASSERT_NO_FATAL_FAILURE(StartListener());
    const struct {
        const char* name;
        std::string data;
        std::string shown;  // the reply view's whole text, and the stream log's new lines
        int lines;
    } cases[] = {
        {"a text", "hello", "hello\r\n", 1},
        {"0 bytes", "", "\r\n", 1},
        {"a NUL inside", "ab\0cd\r\nef"s, "ab\r\n", 1},
        {"a NUL first", "\0x"s, "\r\n", 1},
        {"CR LF inside", "one\r\ntwo\r\nthree", "one\r\ntwo\r\nthree\r\n", 3},
        {"code-page bytes", "\xC4\xE0\xED\xED\xFB\xE5 \xFF", "\xC4\xE0\xED\xED\xFB\xE5 \xFF\r\n", 1},
        {"8192 bytes", std::string(8192, 'x'), std::string(8192, 'x') + "\r\n", 1},
    };
    const LoopbackPeer peer;
    const struct {
        std::string address;
        std::uint16_t port;
    } bindings[] = {{"127.0.0.1", workPort}, {localAddress, 8090}};
    for (const auto& [address, port] : bindings) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " to port " + std::to_string(port));
            const std::string logBefore = StreamLog();
            const auto echo = Exchange(peer, port, c.data, address);
            ASSERT_TRUE(echo.has_value());
            EXPECT_EQ(echo->text, "Replied from LAB-PC to \"" + c.data + "\"");
            EXPECT_EQ(echo->sourcePort, port);
            EXPECT_EQ(form->Memo1.Text(), c.shown);
            EXPECT_EQ(form->Memo1.Count(), c.lines);
            EXPECT_EQ(StreamLog(), logBefore + c.shown);
        }
    }
    EXPECT_TRUE(StreamLog().starts_with(Cp("Данные от сервера:") + "\r\n"));
    EXPECT_TRUE(platform.Log().empty());
}

TEST_F(UdpLinkWindow, TheEchoNamesTheHostAsItIsNamedNow) {
    ASSERT_NO_FATAL_FAILURE(StartListener());
    const LoopbackPeer peer;
    host.SetHostName("BENCH-2");
    const auto echo = Exchange(peer, workPort, "GO");
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->text, "Replied from BENCH-2 to \"GO\"");
}

TEST_F(UdpLinkWindow, ADatagramOverTheBufferIsLostWithoutAWord) {
    ASSERT_NO_FATAL_FAILURE(StartListener());
    const LoopbackPeer peer;
    const std::string logBefore = StreamLog();
    peer.SendTo(workPort, std::string(8193, 'y'));
    // The next datagram's echo is the first that comes back.
    const auto echo = Exchange(peer, workPort, "after");
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->text, "Replied from LAB-PC to \"after\"");
    EXPECT_EQ(StreamLog(), logBefore + "after\r\n");
    EXPECT_EQ(form->Memo1.Text(), "after\r\n");
    EXPECT_TRUE(platform.Log().empty());
}

// No device has been read: a datagram to the work port, reply-shaped or not,
// is shown and answered but speaks for no device.
TEST_F(UdpLinkWindow, InProgrammingModeADatagramFromNoDeviceReadIsShownButNotDecoded) {
    ASSERT_NO_FATAL_FAILURE(StartListener());
    const LoopbackPeer peer;
    Click(form->ui.CheckBox3);
    platform.ClearLog();
    const std::vector<QString> before = CurrentValues();
    for (const std::string& text : {kSampleReply, std::string("GO"), std::string("status?")}) {
        SCOPED_TRACE(text);
        const auto echo = Exchange(peer, workPort, text);
        ASSERT_TRUE(echo.has_value());
        EXPECT_EQ(echo->text, "Replied from LAB-PC to \"" + text + "\"");
        EXPECT_EQ(form->Memo1.Text(), text + "\r\n");
        EXPECT_TRUE(StreamLog().ends_with(text + "\r\n"));
        EXPECT_EQ(CurrentValues(), before);
    }
    EXPECT_TRUE(platform.Log().empty());
}

// A binding that cannot be opened: the box goes back to unticked, nothing
// that tick opened listens, and the message names the binding.
TEST_F(UdpLinkWindow, AListenerThatCannotStartUnticksItsBoxAndNamesTheBinding) {
    const std::uint16_t taken = FreeLoopbackPort();
    const struct {
        const char* name;
        bool eightyNinetyTaken;  // else the work port is
        std::string endpoint;
    } cases[] = {
        {"the work port", false, "0.0.0.0:" + std::to_string(taken)},
        {"8090 on the first local address", true, localAddress + ":8090"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoopbackPeer holder = c.eightyNinetyTaken ? LoopbackPeer(8090, htonl(OwnLoopback(1)))
                                                        : LoopbackPeer(taken, htonl(INADDR_ANY));
        ASSERT_TRUE(holder.Bound());
        Type(form->ui.Edit3, QString::number(taken));
        platform.ClearLog();
        Click(form->ui.CheckBox1);
        EXPECT_EQ(platform.Errors(), std::vector<std::string>{"Could not bind socket. Address and port are already "
                                                              "in use. (" + c.endpoint + ")"});
        EXPECT_FALSE(form->ui.CheckBox1->isChecked());
        EXPECT_FALSE(form->UDPServer.Active());
        for (const TIdSocketHandle& binding : form->UDPServer.Bindings())
            EXPECT_FALSE(binding.HandleAllocated()) << binding.Endpoint();
        // Nothing listens on 8090 or the work port: both can be bound again.
        if (c.eightyNinetyTaken) {
            EXPECT_TRUE(LoopbackPeer(taken, htonl(INADDR_ANY)).Bound());
        } else {
            EXPECT_TRUE(LoopbackPeer(8090, htonl(OwnLoopback(1))).Bound());
        }
    }
    // Freed, the next tick starts the listener.
    Click(form->ui.CheckBox1);
    EXPECT_TRUE(form->ui.CheckBox1->isChecked());
    EXPECT_TRUE(form->UDPServer.Active()) << ::testing::PrintToString(platform.Errors());
}

// Started by "Получить данные", the listener keeps that binding when the
// tick fails: only what the tick opened is closed again.
TEST_F(UdpLinkWindow, AFailedTickKeepsTheBindingsOpenedBeforeIt) {
    Click(form->ui.CheckBox3);
    const std::uint16_t commandPort = FreeLoopbackPort();
    AimDeviceAt("127.0.0.1", commandPort);
    Click(form->ui.Button4);
    ASSERT_TRUE(form->UDPServer.Active());
    const std::uint16_t taken = FreeLoopbackPort();
    const LoopbackPeer holder(taken, htonl(INADDR_ANY));
    Type(form->ui.Edit3, QString::number(taken));
    platform.ClearLog();
    Click(form->ui.CheckBox1);
    EXPECT_EQ(platform.Errors().size(), 1u);
    EXPECT_FALSE(form->ui.CheckBox1->isChecked());
    for (const TIdSocketHandle& binding : form->UDPServer.Bindings())
        EXPECT_EQ(binding.HandleAllocated(), binding.Port == commandPort) << binding.Endpoint();
    EXPECT_TRUE(form->UDPServer.Active());
}

// A datagram from one of the listener's own sockets (forged, or a loop) is
// shown and logged but gets no echo: echoes would bounce between them.
TEST_F(UdpLinkWindow, NoEchoGoesToTheListenersOwnBindings) {
    ASSERT_NO_FATAL_FAILURE(StartListener());
    // From another loopback address of the test's own, port 8090 is the port
    // of the listener's binding on the first local address.
    const LoopbackPeer forger(8090, htonl(OwnLoopback(2)));
    ASSERT_TRUE(forger.Bound());
    forger.SendTo(localAddress, 8090, "x");
    ASSERT_TRUE(SpinUntil([&] { return StreamLog().ends_with("x\r\n"); }));
    EXPECT_EQ(form->Memo1.Text(), "x\r\n");
    SpinFor(200);
    EXPECT_FALSE(forger.TryReceive().has_value());
    EXPECT_EQ(StreamLog().size(), StreamLog().rfind("x\r\n") + 3);
    // A port that is none of the listener's gets its echo.
    const LoopbackPeer other(0, htonl(OwnLoopback(2)));
    const auto echo = Exchange(other, workPort, "y");
    ASSERT_TRUE(echo.has_value());
    EXPECT_EQ(echo->text, "Replied from LAB-PC to \"y\"");
}

}  // namespace
}  // namespace tirv::test
