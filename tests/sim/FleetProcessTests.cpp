// The built simulator playing a fleet, on loopback addresses of these tests'
// own: all of 127.0.0.0/8 is local on Linux, so 127.77.<test>.* binds
// without root. The simulator takes any free port, the same for every device.

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "sim/Fleet.h"
#include "SimProcess.h"

namespace tirv::sim {
namespace {

std::string Device(int block, int host) {
    return "127.77." + std::to_string(block) + "." + std::to_string(host);
}

// A fleet of count devices from first, replying to the utility socket;
// reads the start lines of every device.
struct Fleet {
    Fleet(const UdpPeer& utility, const std::string& first, int count, std::vector<std::string> more = {})
        : sim([&] {
              std::vector<std::string> args{"--address", first, "--count", std::to_string(count), "--port", "0",
                                            "--reply-port", std::to_string(utility.Port())};
              args.insert(args.end(), more.begin(), more.end());
              return args;
          }()),
          peer("127.0.0.1:" + std::to_string(utility.Port())) {
        const Ipv4 start = *ReadIpv4(first);
        for (int i = 0; i < count; ++i) {
            const Ipv4 address = start + static_cast<Ipv4>(i);
            const std::uint16_t listening = StartListening(sim, FormatAddress(address), utility.Port(),
                                                           FleetDeviceState(SampleValues(), address, i));
            EXPECT_TRUE(i == 0 ? listening != 0 : listening == port) << "every device on the same port";
            if (i == 0) port = listening;
        }
    }

    SimProcess sim;
    std::string peer;  // the utility socket as the lines show it
    std::uint16_t port = 0;
};

std::string ReceiveLineOf(const std::string& device, const std::string& peer, const std::string& datagram,
                          const std::string& kindAndResult) {
    return "recv device=" + device + " from=" + peer + " bytes=" + std::to_string(datagram.size()) + " kind=" +
           kindAndResult + " text=" + Quoted(datagram);
}

// A settings write of the sample values with the given IP address form.
std::string WriteWithIp(const std::string& ipForm) {
    return "<1788#1789#C0.A8.77.01#" + ipForm + "#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>";
}

TEST(FleetProcess, EachDeviceAnswersAtItsAddressWithItsOwnIpSettingAndMac) {
    const UdpPeer utility;
    Fleet fleet(utility, Device(1, 1), 3);
    const char* replies[] = {
        "<1788#1789#C0.A8.77.1#7F.4D.1.1#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>",
        "<1788#1789#C0.A8.77.1#7F.4D.1.2#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-03>",
        "<1788#1789#C0.A8.77.1#7F.4D.1.3#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-04>",
    };
    for (int host = 1; host <= 3; ++host) {
        const std::string device = Device(1, host);
        utility.SendTo(device, fleet.port, "GO");
        const auto reply = utility.Receive();
        ASSERT_TRUE(reply) << device;
        EXPECT_EQ(reply->text, replies[host - 1]);
        EXPECT_EQ(reply->source, device);
        EXPECT_EQ(reply->sourcePort, fleet.port);
        EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(device, fleet.peer, "GO", "read"));
        EXPECT_EQ(fleet.sim.ReadLine(), SendLine(device, fleet.peer, replies[host - 1]));
    }
    fleet.sim.Signal(SIGTERM);
    EXPECT_EQ(fleet.sim.ReadLine(), "stop signal=SIGTERM");
    const auto ending = fleet.sim.Finish();
    EXPECT_EQ(ending.exitCode, 0);
    EXPECT_EQ(ending.err, "");
}

TEST(FleetProcess, WriteOfANewIpAddressMovesTheDevice) {
    const UdpPeer utility;
    Fleet fleet(utility, Device(2, 1), 2);
    const std::string moved = Device(2, 9);
    const std::string write = WriteWithIp("7F.4D.02.09");
    utility.SendTo(Device(2, 1), fleet.port, write);
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(Device(2, 1), fleet.peer, write, "write result=ok"));
    EXPECT_EQ(fleet.sim.ReadLine(), MoveLine(Device(2, 1), moved, fleet.port));
    DeviceState state;
    state.settings = *ParseSettingsText(write).value;
    EXPECT_EQ(fleet.sim.ReadLine(), StateLine(moved, state));

    utility.SendTo(moved, fleet.port, "GO");
    auto reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->source, moved);
    EXPECT_EQ(reply->text, BuildSettingsReply(state.settings));
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(moved, fleet.peer, "GO", "read"));
    fleet.sim.ReadLine();

    // Silent at the old address: the read sent there first is never received,
    // and the next thing the simulator sees is the read of the other device.
    utility.SendTo(Device(2, 1), fleet.port, "GO");
    utility.SendTo(Device(2, 2), fleet.port, "GO");
    reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->source, Device(2, 2));
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(Device(2, 2), fleet.peer, "GO", "read"));
}

TEST(FleetProcess, MoveThatCannotBeMadeKeepsTheDeviceWhereItIs) {
    const UdpPeer utility;
    Fleet fleet(utility, Device(3, 1), 2);
    const UdpPeer otherProgram(fleet.port, Device(3, 7));
    struct Case {
        std::string ipForm;
        std::string address;
        std::string error;
    };
    const Case cases[] = {
        {"7F.4D.03.02", Device(3, 2), "another device answers there"},
        {"7F.4D.03.07", Device(3, 7), "Address already in use"},
        {"00.00.00.01", "0.0.0.1", "Cannot assign requested address"},
        {"7F.4D.03.1FF", "127.77.3.511", "not an IPv4 address"},
        {"00.00.00.00", "0.0.0.0", "not a unicast address"},
        {"E0.00.00.01", "224.0.0.1", "not a unicast address"},
        {"FF.FF.FF.FF", "255.255.255.255", "not a unicast address"},
    };
    const std::string device = Device(3, 1);
    for (const Case& row : cases) {
        const std::string write = WriteWithIp(row.ipForm);
        utility.SendTo(device, fleet.port, write);
        EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(device, fleet.peer, write, "write result=ok"));
        EXPECT_EQ(fleet.sim.ReadLine(), MoveErrorLine(device, row.address, row.error));
        DeviceState state;
        state.settings = *ParseSettingsText(write).value;
        EXPECT_EQ(fleet.sim.ReadLine(), StateLine(device, state));

        // Still at its address, holding the IP address setting it was given.
        utility.SendTo(device, fleet.port, "GO");
        const auto reply = utility.Receive();
        ASSERT_TRUE(reply) << row.address;
        EXPECT_EQ(reply->source, device);
        EXPECT_EQ(reply->text, BuildSettingsReply(state.settings));
        fleet.sim.ReadLine();
        fleet.sim.ReadLine();
    }
    // Its own address again: no move.
    const std::string write = WriteWithIp("7F.4D.03.01");
    utility.SendTo(device, fleet.port, write);
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(device, fleet.peer, write, "write result=ok"));
    EXPECT_TRUE(fleet.sim.ReadLine().value_or("").starts_with("state device=" + device + " "));
}

// Sends a read to the device and expects its line and none of its replies:
// received, but silent. A read of the answering device after it shows that
// no reply came first (one thread handles both in turn).
void ExpectSilent(Fleet& fleet, const UdpPeer& utility, const std::string& device, const std::string& answering) {
    utility.SendTo(device, fleet.port, "GO");
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(device, fleet.peer, "GO", "read result=silent"));
    utility.SendTo(answering, fleet.port, "GO");
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(answering, fleet.peer, "GO", "read"));
    fleet.sim.ReadLine();
    const auto reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->source, answering);
}

TEST(FleetProcess, SilentAfterMoveAnswersAgainOnceItsOldSettingsComeBack) {
    const UdpPeer utility;
    Fleet fleet(utility, Device(7, 1), 2, {"--silent-after-move"});
    const std::string home = Device(7, 1);
    const DeviceState before = FleetDeviceState(SampleValues(), *ReadIpv4(home), 0);

    // A move that cannot be made leaves the device answering.
    const std::string blocked = WriteWithIp("7F.4D.07.02");
    utility.SendTo(home, fleet.port, blocked);
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(home, fleet.peer, blocked, "write result=ok"));
    EXPECT_TRUE(fleet.sim.ReadLine().value_or("").starts_with("move-error device=" + home + " "));
    fleet.sim.ReadLine();
    const std::string restore = BuildSettingsReply(before.settings);
    utility.SendTo(home, fleet.port, restore);
    fleet.sim.ReadLine();
    fleet.sim.ReadLine();
    utility.SendTo(home, fleet.port, "GO");
    ASSERT_TRUE(utility.Receive()) << "not silent after a move-error";
    fleet.sim.ReadLine();
    fleet.sim.ReadLine();

    const std::string away = Device(7, 9);
    const std::string move = WriteWithIp("7F.4D.07.09");
    utility.SendTo(home, fleet.port, move);
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(home, fleet.peer, move, "write result=ok"));
    EXPECT_EQ(fleet.sim.ReadLine(), MoveLine(home, away, fleet.port));
    fleet.sim.ReadLine();
    ExpectSilent(fleet, utility, away, Device(7, 2));

    // Other settings at the new address are taken, but do not end the silence.
    const std::string other = WriteWithIp("7F.4D.07.09").replace(1, 4, "1789");
    utility.SendTo(away, fleet.port, other);
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(away, fleet.peer, other, "write result=ok"));
    fleet.sim.ReadLine();
    ExpectSilent(fleet, utility, away, Device(7, 2));

    // Its settings from before the move: it takes them, moves home and answers there.
    utility.SendTo(away, fleet.port, restore);
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(away, fleet.peer, restore, "write result=ok"));
    EXPECT_EQ(fleet.sim.ReadLine(), MoveLine(away, home, fleet.port));
    EXPECT_EQ(fleet.sim.ReadLine(), StateLine(home, before));
    utility.SendTo(home, fleet.port, "GO");
    const auto reply = utility.Receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->source, home);
    EXPECT_EQ(reply->text, restore);

    fleet.sim.ReadLine();
    fleet.sim.ReadLine();

    // A second move silences it again.
    utility.SendTo(home, fleet.port, move);
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(home, fleet.peer, move, "write result=ok"));
    EXPECT_EQ(fleet.sim.ReadLine(), MoveLine(home, away, fleet.port));
    fleet.sim.ReadLine();
    ExpectSilent(fleet, utility, away, Device(7, 2));
}

// A datagram from another device's address is forged: answering it would put
// this device's reply into that device as a settings write.
TEST(FleetProcess, DatagramsFromAnotherDevicesAddressAreIgnored) {
    const UdpPeer utility;
    Fleet fleet(utility, Device(8, 1), 2);
    const UdpPeer fromFirst(0, Device(8, 1));
    const UdpPeer fromSecond(0, Device(8, 2));
    const std::string write = WriteWithIp("7F.4D.08.02");
    const auto fromLine = [](const UdpPeer& peer, const std::string& address) {
        return address + ":" + std::to_string(peer.Port());
    };
    fromSecond.SendTo(Device(8, 1), fleet.port, "GO");
    EXPECT_EQ(fleet.sim.ReadLine(), IgnoreLine(Device(8, 1), fromLine(fromSecond, Device(8, 2)), "GO"));
    fromSecond.SendTo(Device(8, 1), fleet.port, write);
    EXPECT_EQ(fleet.sim.ReadLine(), IgnoreLine(Device(8, 1), fromLine(fromSecond, Device(8, 2)), write));

    // From its own address a device is answered as from anywhere else.
    fromFirst.SendTo(Device(8, 1), fleet.port, "GO");
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(Device(8, 1), fromLine(fromFirst, Device(8, 1)), "GO", "read"));
    EXPECT_TRUE(fleet.sim.ReadLine().value_or("").starts_with("send device=" + Device(8, 1) + " "));

    // The addresses follow a move: the old one is no device's any more, the new one is.
    const std::string move = WriteWithIp("7F.4D.08.09");
    utility.SendTo(Device(8, 1), fleet.port, move);
    fleet.sim.ReadLine();
    EXPECT_EQ(fleet.sim.ReadLine(), MoveLine(Device(8, 1), Device(8, 9), fleet.port));
    fleet.sim.ReadLine();
    const UdpPeer fromMoved(0, Device(8, 9));
    fromMoved.SendTo(Device(8, 2), fleet.port, "GO");
    EXPECT_EQ(fleet.sim.ReadLine(), IgnoreLine(Device(8, 2), fromLine(fromMoved, Device(8, 9)), "GO"));
    fromFirst.SendTo(Device(8, 2), fleet.port, "GO");
    EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(Device(8, 2), fromLine(fromFirst, Device(8, 1)), "GO", "read"));
    fleet.sim.ReadLine();

    fleet.sim.Signal(SIGTERM);
    EXPECT_EQ(fleet.sim.ReadLine(), "stop signal=SIGTERM");
    EXPECT_EQ(fleet.sim.Finish().exitCode, 0);
    EXPECT_FALSE(utility.Receive(0)) << "the forged requests got no reply";
}

TEST(FleetProcess, ReplyDelayHoldsNoOtherDeviceUp) {
    constexpr auto kDelay = std::chrono::milliseconds(1000);
    const UdpPeer utility;
    Fleet fleet(utility, Device(4, 1), 3, {"--reply-delay", std::to_string(kDelay.count())});
    const auto sent = std::chrono::steady_clock::now();
    for (int host = 1; host <= 3; ++host) utility.SendTo(Device(4, host), fleet.port, "GO");
    // Every request is taken before the first reply is due.
    for (int host = 1; host <= 3; ++host) {
        EXPECT_EQ(fleet.sim.ReadLine(), ReceiveLineOf(Device(4, host), fleet.peer, "GO", "read"));
    }
    std::set<std::string> answered;
    for (int host = 1; host <= 3; ++host) {
        const auto reply = utility.Receive();
        ASSERT_TRUE(reply);
        EXPECT_GE(std::chrono::steady_clock::now() - sent, kDelay);
        answered.insert(reply->source);
        EXPECT_TRUE(fleet.sim.ReadLine().value_or("").starts_with("send device="));
    }
    EXPECT_EQ(answered, (std::set<std::string>{Device(4, 1), Device(4, 2), Device(4, 3)}));
}

TEST(FleetProcess, LossOfAllDropsEveryDatagramAndSaysSo) {
    const UdpPeer utility;
    Fleet fleet(utility, Device(5, 1), 2, {"--loss", "100"});
    const std::string write = WriteWithIp("7F.4D.05.09");
    const std::string clock = "USTTIME<24*12*29*07*09*41*07>";
    utility.SendTo(Device(5, 1), fleet.port, "GO");
    EXPECT_EQ(fleet.sim.ReadLine(), DropLine(Device(5, 1), fleet.peer, "GO"));
    utility.SendTo(Device(5, 2), fleet.port, write);
    EXPECT_EQ(fleet.sim.ReadLine(), DropLine(Device(5, 2), fleet.peer, write));
    utility.SendTo(Device(5, 2), fleet.port, clock);
    EXPECT_EQ(fleet.sim.ReadLine(), DropLine(Device(5, 2), fleet.peer, clock));
    fleet.sim.Signal(SIGTERM);
    EXPECT_EQ(fleet.sim.ReadLine(), "stop signal=SIGTERM");
    const auto ending = fleet.sim.Finish();
    EXPECT_EQ(ending.out, "") << "no reply, no state change, no move";
    EXPECT_EQ(ending.exitCode, 0);
    EXPECT_FALSE(utility.Receive(0));
}

// One device loses exactly the datagrams its seed says, so a run repeats.
TEST(FleetProcess, LossFollowsTheSeed) {
    const UdpPeer utility;
    SimProcess sim({"--address", Device(6, 1), "--port", "0", "--reply-port", std::to_string(utility.Port()),
                    "--loss", "50", "--seed", "7"});
    const std::uint16_t port = StartListening(sim, Device(6, 1), utility.Port(), DeviceState{});
    LossFilter expected(50, 7);
    for (int i = 0; i < 40; ++i) {
        utility.SendTo(Device(6, 1), port, "GO");
        const auto line = sim.ReadLine().value_or("");
        if (expected.Drop()) {
            ASSERT_TRUE(line.starts_with("drop device=" + Device(6, 1) + " ")) << i << ": " << line;
        } else {
            ASSERT_TRUE(line.starts_with("recv device=" + Device(6, 1) + " ")) << i << ": " << line;
            ASSERT_TRUE(utility.Receive()) << i;
            sim.ReadLine();
        }
    }
}

TEST(FleetProcess, AddressHeldElsewhereEndsTheStartWithOne) {
    const UdpPeer holder(0, Device(9, 2));
    const std::string port = std::to_string(holder.Port());
    SimProcess sim({"--address", Device(9, 1), "--count", "3", "--port", port});
    const auto ending = sim.Finish();
    EXPECT_EQ(ending.exitCode, 1);
    EXPECT_EQ(ending.out, "") << "nothing listens, so nothing is announced";
    EXPECT_EQ(ending.err, "tirv-device-sim: cannot bind UDP " + Device(9, 2) + ":" + port + ": Address already in use\n");
}

// What came back from a burst of reads: the replies and the simulator's lines.
struct Burst {
    int replies = 0;
    std::set<std::string> answered;
    int wrongReplies = 0;
    int recvLines = 0;
    int sendLines = 0;
    int otherLines = 0;
};

// Sends "GO" to every target at once, then reads the replies and the lines
// as they come, until every target has answered or nothing comes any more.
Burst ReadBurst(Fleet& fleet, const UdpPeer& utility, Ipv4 first, const std::vector<Ipv4>& targets) {
    const int receiveBuffer = 8 << 20;
    setsockopt(utility.Fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    Burst burst;
    const auto collect = [&](int waitMs) {
        pollfd waits[2] = {{utility.Fd(), POLLIN, 0}, {fleet.sim.OutputFd(), POLLIN, 0}};
        if (poll(waits, 2, waitMs) <= 0) return false;
        while (const auto reply = utility.Receive(0)) {
            const Ipv4 index = *ReadIpv4(reply->source) - first;
            const DeviceState device = FleetDeviceState(SampleValues(), first + index, index);
            burst.wrongReplies += reply->text != BuildSettingsReply(device.settings);
            burst.answered.insert(reply->source);
            ++burst.replies;
        }
        for (const std::string& line : fleet.sim.ArrivedLines()) {
            burst.recvLines += line.starts_with("recv ");
            burst.sendLines += line.starts_with("send ");
            burst.otherLines += !line.starts_with("recv ") && !line.starts_with("send ");
        }
        return true;
    };
    // Nothing read meanwhile: the simulator soon waits for its output to be
    // read, and the requests wait in its receive buffers.
    for (const Ipv4 target : targets) utility.SendTo(FormatAddress(target), fleet.port, "GO");
    const auto all = static_cast<int>(targets.size());
    while ((burst.replies < all || burst.sendLines < all) && collect(kPatienceMs)) {
    }
    return burst;
}

constexpr int kBurst = 1000;

// A thousand devices, a read sent to each at once: every one answers, none is lost.
TEST(FleetProcess, AThousandDevicesAnswerABurstOfReads) {
    const UdpPeer utility;
    const Ipv4 first = *ReadIpv4("127.78.0.1");
    Fleet fleet(utility, FormatAddress(first), kBurst);
    std::vector<Ipv4> targets;
    for (Ipv4 index = 0; index < kBurst; ++index) targets.push_back(first + index);
    const Burst burst = ReadBurst(fleet, utility, first, targets);
    EXPECT_EQ(burst.replies, kBurst);
    EXPECT_EQ(burst.answered.size(), static_cast<std::size_t>(kBurst));
    EXPECT_EQ(burst.wrongReplies, 0);
    EXPECT_EQ(burst.recvLines, kBurst);
    EXPECT_EQ(burst.sendLines, kBurst);
    EXPECT_EQ(burst.otherLines, 0);
}

// A thousand reads at one device at once wait in its receive buffer.
TEST(FleetProcess, OneDeviceTakesABurstOfAThousandReads) {
    if (geteuid() != 0) {
        std::FILE* file = std::fopen("/proc/sys/net/core/rmem_max", "r");
        long rmemMax = 0;
        if (file != nullptr) {
            if (std::fscanf(file, "%ld", &rmemMax) != 1) rmemMax = 0;
            std::fclose(file);
        }
        if (rmemMax < (2 << 20)) {
            GTEST_SKIP() << "a receive buffer beyond net.core.rmem_max (" << rmemMax << ") needs root";
        }
    }
    const UdpPeer utility;
    const Ipv4 first = *ReadIpv4("127.78.8.1");
    Fleet fleet(utility, FormatAddress(first), 1);
    const Burst burst = ReadBurst(fleet, utility, first, std::vector<Ipv4>(kBurst, first));
    EXPECT_EQ(burst.replies, kBurst);
    EXPECT_EQ(burst.wrongReplies, 0);
    EXPECT_EQ(burst.recvLines, kBurst);
    EXPECT_EQ(burst.sendLines, kBurst);
    EXPECT_EQ(burst.otherLines, 0);
}

}  // namespace
}  // namespace tirv::sim
