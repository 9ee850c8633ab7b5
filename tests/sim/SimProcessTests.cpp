// The built simulator program, driven over loopback only.

#include <gtest/gtest.h>

#include "sim/Options.h"
#include "SimProcess.h"

namespace tirv::sim {
namespace {

// The form in which the program's output lines name the other end of a datagram.
std::string Peer(std::uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// For a simulator started with the default address and settings. It gives the port the program is
// bound to; callers treat 0 as failure and stop, having nowhere to send. The opening lines are
// consumed here, so the next ReadLine is expected to give the first datagram's line.
std::uint16_t StartListening(SimProcess& sim, std::uint16_t replyPort) {
    return StartListening(sim, "127.0.0.1", replyPort, DeviceState{});
}

// Takes one process through reads, a write, an echo, an unknown datagram and a stop. ReadLine
// hands out the program's lines in order, so each step must consume all the lines it causes, or
// every later comparison is off by some.
TEST(SimProcess, AnswersOnTheReplyPortKeepsWritesAndStopsOnSigterm) {
    const UdpPeer utility;  // the utility's listener on the device command port
    // --port 0 lets the system pick a free port, so test runs do not collide, and the real port
    // has to be learned from the output. The utility's socket must exist first, because its port
    // goes on the command line.
    SimProcess sim({"--address", "127.0.0.1", "--port", "0", "--reply-port", std::to_string(utility.Port())});
    const std::uint16_t simPort = StartListening(sim, utility.Port());
    ASSERT_NE(simPort, 0);
    const std::string sampleReplyLine = SendLine("127.0.0.1", Peer(utility.Port()), kSampleReply);

    utility.SendTo(simPort, "GO");
    auto reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, kSampleReply);
    EXPECT_EQ(reply->sourcePort, simPort) << "replies leave from the simulator's own socket";
    // A read causes two lines, recv and then send, and both are taken here.
    EXPECT_EQ(sim.ReadLine(), "recv device=127.0.0.1 from=" + Peer(utility.Port()) + " bytes=2 kind=read text=\"GO\"");
    EXPECT_EQ(sim.ReadLine(), sampleReplyLine);

    // A request from another port is still answered at the reply port.
    const UdpPeer other;
    other.SendTo(simPort, "GO");
    reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, kSampleReply);
    EXPECT_EQ(sim.ReadLine(), "recv device=127.0.0.1 from=" + Peer(other.Port()) + " bytes=2 kind=read text=\"GO\"");
    EXPECT_EQ(sim.ReadLine(), sampleReplyLine);

    const std::string write = "<1788#1789#C0.A8.01.01#C0.A8.01.0A#C0.A8.01.F0#FF.FF.00.00#00-AC-6E-24-18-03>";
    utility.SendTo(simPort, write);
    EXPECT_EQ(sim.ReadLine(), "recv device=127.0.0.1 from=" + Peer(utility.Port()) + " bytes=" + std::to_string(write.size()) +
                                  " kind=write result=ok text=\"" + write + "\"");
    // One device without --count does not move: the IP address setting is only a value.
    EXPECT_EQ(sim.ReadLine(),
              "state device=127.0.0.1 telemetry-port=6024 h323-port=6025 gateway=192.168.1.1 ip-address=192.168.1.10 "
              "controller-ip=192.168.1.240 netmask=255.255.0.0 mac=\"00-AC-6E-24-18-03\" clock=none");

    // An echo quotes a whole write, yet must not be carried out as one: no state line follows it.
    // The logged text puts a backslash before each inner quote.
    const std::string echo = "Replied from LAB-PC to \"" + write + "\"";
    utility.SendTo(simPort, echo);
    EXPECT_EQ(sim.ReadLine(), "recv device=127.0.0.1 from=" + Peer(utility.Port()) + " bytes=" + std::to_string(echo.size()) +
                                  " kind=echo text=\"Replied from LAB-PC to \\\"" + write + "\\\"\"");

    // The largest IPv4 datagram, every byte value in it, arrives whole.
    std::string largest(65507, '\0');
    // The cast keeps the low eight bits, so the byte values run from 0 to 255 over and over: 255
    // full rounds make 65280 bytes, and the last 227 bytes hold 0 to 226. The size is 65535 less
    // 20 bytes of IP header and 8 of UDP header.
    for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>(i);
    utility.SendTo(simPort, largest);
    EXPECT_EQ(sim.ReadLine(), "recv device=127.0.0.1 from=" + Peer(utility.Port()) + " bytes=65507 kind=unknown text=" + Quoted(largest));

    utility.SendTo(simPort, "GO");
    reply = utility.Receive();
    ASSERT_TRUE(reply);
    // The written values have outlasted the echo and the unknown datagram. The reply does not
    // repeat the written text: leading zeros are gone, so 01.0A comes back as 1.A.
    EXPECT_EQ(reply->text, "<1788#1789#C0.A8.1.1#C0.A8.1.A#C0.A8.1.F0#FF.FF.0.0#00-AC-6E-24-18-03>");
    // Takes this read's recv and send lines, so that the stop line is next.
    sim.ReadLine();
    sim.ReadLine();

    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.ReadLine(), "stop signal=SIGTERM");
    const auto ending = sim.Finish();
    EXPECT_EQ(ending.exitCode, 0);
    // Nothing may be left over after the stop line.
    EXPECT_EQ(ending.out, "");
    EXPECT_EQ(ending.err, "");
}

TEST(SimProcess, IgnoreWritesAnswersWithTheSettingsItStartedWith) {
    const UdpPeer utility;
    SimProcess sim({"--port", "0", "--reply-port", std::to_string(utility.Port()), "--ignore-writes"});
    const std::uint16_t simPort = StartListening(sim, utility.Port());
    ASSERT_NE(simPort, 0);
    // The MAC ends in 03 where the default ends in 02, so a write that took effect would show in
    // the reply.
    const std::string write = "<1788#1789#C0.A8.01.01#C0.A8.01.0A#C0.A8.01.F0#FF.FF.00.00#00-AC-6E-24-18-03>";
    utility.SendTo(simPort, write);
    EXPECT_EQ(sim.ReadLine(), "recv device=127.0.0.1 from=" + Peer(utility.Port()) + " bytes=" +
                                  std::to_string(write.size()) + " kind=write result=ignored text=" + Quoted(write));
    // No state line follows: the next line is the read's.
    utility.SendTo(simPort, "GO");
    const auto reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, kSampleReply);
    EXPECT_EQ(sim.ReadLine(), "recv device=127.0.0.1 from=" + Peer(utility.Port()) + " bytes=2 kind=read text=\"GO\"");
    EXPECT_EQ(sim.ReadLine(), SendLine("127.0.0.1", Peer(utility.Port()), kSampleReply));
}

TEST(SimProcess, WriteWithAMacLongerThanMaxMacIsRefusedAndChangesNothing) {
    const UdpPeer utility;
    SimProcess sim({"--port", "0", "--reply-port", std::to_string(utility.Port()), "--max-mac", "17"});
    const std::uint16_t simPort = StartListening(sim, utility.Port());
    ASSERT_NE(simPort, 0);
    // The MAC is the usual 17 bytes plus an 'x', 18 in all and one over the limit. The default MAC
    // of 17 bytes still fits, so the simulator itself can start.
    const std::string write = "<1788#1789#C0.A8.01.01#C0.A8.01.0A#C0.A8.01.F0#FF.FF.00.00#00-AC-6E-24-18-03x>";
    utility.SendTo(simPort, write);
    EXPECT_EQ(sim.ReadLine(), "recv device=127.0.0.1 from=" + Peer(utility.Port()) + " bytes=" +
                                  std::to_string(write.size()) +
                                  " kind=write result=error reason=\"MAC of 18 bytes, more than 17\" text=" +
                                  Quoted(write));
    utility.SendTo(simPort, "GO");
    const auto reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, kSampleReply);
    // Coming straight after the refused write's line, this one shows that no state line was
    // printed for it.
    EXPECT_EQ(sim.ReadLine(), "recv device=127.0.0.1 from=" + Peer(utility.Port()) + " bytes=2 kind=read text=\"GO\"");
}

TEST(SimProcess, StopsOnSigint) {
    SimProcess sim({"--port", "0"});
    // 4000 is the default reply port; no request is sent, so no socket has to listen there.
    ASSERT_NE(StartListening(sim, 4000), 0);
    sim.Signal(SIGINT);
    EXPECT_EQ(sim.ReadLine(), "stop signal=SIGINT");
    EXPECT_EQ(sim.Finish().exitCode, 0);
}

TEST(SimProcess, PortInUseExitsWithOne) {
    // Keeps the port taken for the whole test: made before the simulator, it is destroyed after
    // it.
    const UdpPeer holder;
    const std::string port = std::to_string(holder.Port());
    SimProcess sim({"--port", port});
    const auto ending = sim.Finish();
    EXPECT_EQ(ending.exitCode, 1);
    EXPECT_EQ(ending.out, "");
    EXPECT_EQ(ending.err, "tirv-device-sim: cannot bind UDP 127.0.0.1:" + port + ": Address already in use\n");
}

// One command line on which the program ends without a signal. The exit code is 0 for help and
// version, 1 when the address cannot be bound and 2 for refused arguments.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, EndsWithItsExitCodeAndMessage) {
    SimProcess sim(GetParam().args);
    const auto ending = sim.Finish();
    EXPECT_EQ(ending.exitCode, GetParam().exitCode);
    EXPECT_EQ(ending.out, GetParam().out);
    EXPECT_EQ(ending.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(CommandLineCase{"Help", {"--help"}, 0, std::string(UsageText()), ""},
                    CommandLineCase{"UnknownOption", {"--bogus"}, 2, "",
                                    "tirv-device-sim: unknown option '--bogus'\nTry 'tirv-device-sim --help'.\n"},
                    CommandLineCase{"BadPort", {"--port", "70000"}, 2, "",
                                    "tirv-device-sim: --port: '70000' is not a port 0 to 65535\n"
                                    "Try 'tirv-device-sim --help'.\n"},
                    // "--address=" is the empty address, never "--port".
                    CommandLineCase{"EmptyValue", {"--address=", "--port", "0"}, 2, "",
                                    "tirv-device-sim: --address: the value is empty\n"
                                    "Try 'tirv-device-sim --help'.\n"},
                    CommandLineCase{"AddressNotOfThisHost", {"--address", "0.0.0.1", "--port", "0"}, 1, "",
                                    "tirv-device-sim: cannot bind UDP 0.0.0.1:0: Cannot assign requested address\n"},
                    CommandLineCase{"Version", {"--version"}, 0, "tirv-device-sim " TIRV_VERSION "\n", ""},
                    CommandLineCase{"CountZero", {"--address", "127.77.20.1", "--port", "0", "--count", "0"}, 2, "",
                                    "tirv-device-sim: --count: '0' is not a count 1 to 65536\n"
                                    "Try 'tirv-device-sim --help'.\n"},
                    CommandLineCase{"RangePastTheLastAddress", {"--address", "255.255.255.255", "--count", "2"}, 2, "",
                                    "tirv-device-sim: --count: 2 addresses from 255.255.255.255 run past "
                                    "255.255.255.255\nTry 'tirv-device-sim --help'.\n"},
                    CommandLineCase{"LossAboveAll", {"--port", "0", "--loss", "101"}, 2, "",
                                    "tirv-device-sim: --loss: '101' is not a percentage 0 to 100\n"
                                    "Try 'tirv-device-sim --help'.\n"},
                    CommandLineCase{"FleetNotOfThisHost", {"--address", "0.0.0.1", "--port", "0", "--count", "2"}, 1, "",
                                    "tirv-device-sim: cannot bind UDP 0.0.0.1:0: Cannot assign requested address\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tirv::sim
