// The provisioning station's parts: the pool, the record file a restart
// goes on from, twins at the factory address, and the probe of an address
// (GO on loopback addresses of the test's own, ARP through a fake).

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <thread>
#include <fstream>

#include "fleet/Csv.h"
#include "fleet/Provision.h"
#include "fleet/ProvisionCheck.h"
#include "fleet/ProvisionLink.h"
#include "support/FleetNetwork.h"
#include "support/Loopback.h"
#include "support/Namespaces.h"
#include "support/Process.h"

namespace tirv::fleet {
namespace {

// Each table's case shows as its name.
template <class Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::uint32_t A(const std::string& dotted) { return *CheckAddress(dotted).value; }

struct PoolCase {
    const char* name;
    const char* text;
    std::vector<std::string> addresses;  // empty: refused
};

class Pool : public testing::TestWithParam<PoolCase> {};

TEST_P(Pool, HoldsItsAddressesInOrder) {
    const auto pool = ParsePool(GetParam().text);
    if (GetParam().addresses.empty()) {
        EXPECT_FALSE(pool.value);
        EXPECT_FALSE(pool.error.empty());
        return;
    }
    ASSERT_TRUE(pool.value) << pool.error;
    std::vector<std::string> dotted;
    for (const auto address : *pool.value) dotted.push_back(FormatAddress(address));
    EXPECT_EQ(dotted, GetParam().addresses);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Pool,
    testing::Values(PoolCase{"LastOctet", "10.20.0.10-12", {"10.20.0.10", "10.20.0.11", "10.20.0.12"}},
                    PoolCase{"WholeAddresses", "10.20.0.255-10.20.1.1", {"10.20.0.255", "10.20.1.0", "10.20.1.1"}},
                    PoolCase{"Network", "10.20.0.0/30", {"10.20.0.1", "10.20.0.2"}},
                    PoolCase{"OneAddress", "10.20.0.9", {"10.20.0.9"}},
                    PoolCase{"HostName", "pool.example", {}},
                    PoolCase{"Backwards", "10.20.0.12-10", {}}, PoolCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NextCase {
    const char* name;
    std::vector<std::string> used;
    std::size_t from;
    std::optional<std::size_t> next;
};

class NextFree : public testing::TestWithParam<NextCase> {};

TEST_P(NextFree, IsThePoolsFirstAddressNotUsed) {
    const std::vector<std::uint32_t> pool{A("10.0.0.1"), A("10.0.0.2"), A("10.0.0.3")};
    std::set<std::uint32_t> used;
    for (const auto& address : GetParam().used) used.insert(A(address));
    EXPECT_EQ(NextFreeAddress(pool, used, GetParam().from), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(Table, NextFree,
                         testing::Values(NextCase{"NoneUsed", {}, 0, 0}, NextCase{"FirstUsed", {"10.0.0.1"}, 0, 1},
                                         NextCase{"Gap", {"10.0.0.1", "10.0.0.3"}, 0, 1},
                                         NextCase{"From", {}, 2, 2}, NextCase{"AddressOutsideIgnored", {"10.9.9.9"}, 0, 0},
                                         NextCase{"AllUsed", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, 0, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

RecordEntry Entry(const std::string& host, const std::string& ip, const std::string& mac, Status status,
                  const std::string& detail = "") {
    const DeviceSettings settings{"6024", "6025", "10.20.0.1", ip, "10.20.0.240", "255.255.255.0", mac};
    return RecordEntry{"2025-03-14T09:26:53+01:00", Row{host, settings, status, detail}};
}

std::string RecordText(const std::vector<RecordEntry>& entries) {
    std::string text = CsvRecord(RecordColumns());
    for (const auto& entry : entries) text += RecordLine(entry);
    return text;
}

TEST(Record, ColumnsAreTheToolsWithTheTime) {
    const std::vector<std::string> expected{"time", "host", "telemetry_port", "h323_port", "gateway", "ip_address",
                                            "controller_ip", "netmask", "mac", "status", "detail"};
    EXPECT_EQ(RecordColumns(), expected);
}

struct ReadCase {
    const char* name;
    std::string text;
    std::vector<std::string> provisioned;  // MACs
    std::vector<std::string> used;
    std::string error;  // a part of it; empty: read
};

class ReadRecordFile : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRecordFile, GivesTheProvisionedMacsAndEveryAddressItNames) {
    const auto state = ReadRecord(GetParam().text);
    if (!GetParam().error.empty()) {
        ASSERT_FALSE(state.value);
        EXPECT_NE(state.error.find(GetParam().error), std::string::npos) << state.error;
        return;
    }
    ASSERT_TRUE(state.value) << state.error;
    std::vector<std::string> macs;
    for (const auto& [mac, entry] : state.value->provisioned) macs.push_back(mac);
    EXPECT_EQ(macs, GetParam().provisioned);
    std::vector<std::string> used;
    for (const auto address : state.value->used) used.push_back(FormatAddress(address));
    EXPECT_EQ(used, GetParam().used);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadRecordFile,
    testing::Values(
        ReadCase{"Empty", "", {}, {}, ""}, ReadCase{"HeaderOnly", CsvRecord(RecordColumns()), {}, {}, ""},
        ReadCase{"Provisioned",
                 RecordText({Entry("10.20.0.10", "10.20.0.10", "00-AC-6E-24-18-02", Status::Ok),
                             Entry("10.20.0.11", "10.20.0.11", "00-AC-6E-24-18-03", Status::Ok)}),
                 {"00-AC-6E-24-18-02", "00-AC-6E-24-18-03"},
                 {"10.20.0.10", "10.20.0.11"},
                 ""},
        // A device whose move was not confirmed may hold its address: it is used, the device is not done.
        ReadCase{"FailureUsesItsAddressOnly",
                 RecordText({Entry("192.168.119.141", "10.20.0.12", "00-AC-6E-24-18-04", Status::Lost, "x")}),
                 {},
                 {"10.20.0.12", "192.168.119.141"},
                 ""},
        ReadCase{"GuardedCellsRoundTrip",
                 RecordText({Entry("10.20.0.10", "10.20.0.10", "00-AC-6E-24-18-02", Status::Ok, "=cmd|' /C calc'!A0")}),
                 {"00-AC-6E-24-18-02"},
                 {"10.20.0.10"},
                 ""},
        // A MAC's last row says where it is: a claim, then its outcome.
        ReadCase{"ClaimThenOk",
                 RecordText({Entry("192.168.119.141", "10.20.0.10", "00-AC-6E-24-18-02", Status::Pending),
                             Entry("10.20.0.10", "10.20.0.10", "00-AC-6E-24-18-02", Status::Ok)}),
                 {"00-AC-6E-24-18-02"},
                 {"10.20.0.10"},
                 ""},
        ReadCase{"ClaimAloneHoldsItsAddress",
                 RecordText({Entry("192.168.119.141", "10.20.0.10", "00-AC-6E-24-18-02", Status::Pending)}),
                 {},
                 {"10.20.0.10", "192.168.119.141"},
                 ""},
        // Read back at the factory address: it did not move, its pool address is free again.
        ReadCase{"DidNotMoveGivesTheAddressBack",
                 RecordText({Entry("192.168.119.141", "10.20.0.10", "00-AC-6E-24-18-02", Status::Pending),
                             Entry("192.168.119.141", "10.20.0.10", "00-AC-6E-24-18-02", Status::Mismatch, "did not move")}),
                 {},
                 {"192.168.119.141"},
                 ""},
        // Put back after it was provisioned: a later run provisions it again.
        ReadCase{"PutBack",
                 RecordText({Entry("10.20.0.10", "10.20.0.10", "00-AC-6E-24-18-02", Status::Ok),
                             Entry("192.168.119.141", "192.168.119.141", "00-AC-6E-24-18-02", Status::Reverted)}),
                 {},
                 {"192.168.119.141"},
                 ""},
        // Devices set aside all answer at the factory address: no conflict.
        ReadCase{"TwoSetAsideAtTheFactoryAddress",
                 RecordText({Entry("192.168.119.141", "10.20.0.10", "00-AC-6E-24-18-02", Status::Mismatch, "did not move"),
                             Entry("192.168.119.141", "192.168.119.141", "00-AC-6E-24-18-03", Status::Reverted)}),
                 {},
                 {"192.168.119.141"},
                 ""},
        ReadCase{"NotARecord", "host,status\r\n", {}, {}, "line 1 is not the header of a provisioning record"},
        ReadCase{"ShortRecord", CsvRecord(RecordColumns()) + "a,b\r\n", {}, {}, "record 2 (a,b): has 2 cells, the header 11"},
        ReadCase{"OneCellRecord", CsvRecord(RecordColumns()) + "a\r\n", {}, {}, "record 2 (a): has 1 cell, the header 11"},
        ReadCase{"BadStatus", CsvRecord(RecordColumns()) + "t,10.0.0.1,1,2,3,10.0.0.1,5,6,00-01-02-03-04-05,done,\r\n", {}, {},
                 "record 2 (t,10.0.0.1,1,2,3,10.0.0.1,5,6,00-01-02-03-04-05,done,): 'done' is no status"},
        ReadCase{"BadHost", RecordText({Entry("10.20.0", "10.20.0.10", "00-AC-6E-24-18-02", Status::Ok)}), {}, {},
                 "record 2 (2025-03-14T09:26:53+01:00,10.20.0,6024,"},
        ReadCase{"BadAddress", RecordText({Entry("10.20.0.10", "10.20.0.300", "00-AC-6E-24-18-02", Status::Ok)}), {}, {},
                 "ip_address: "},
        ReadCase{"BadMac", RecordText({Entry("10.20.0.10", "10.20.0.10", "", Status::Ok)}), {}, {}, "mac: "},
        ReadCase{"OneAddressTwoMacs",
                 RecordText({Entry("10.20.0.10", "10.20.0.10", "00-AC-6E-24-18-02", Status::Ok),
                             Entry("10.20.0.11", "10.20.0.11", "00-AC-6E-24-18-03", Status::Ok),
                             Entry("10.20.0.10", "10.20.0.10", "00-AC-6E-24-18-04", Status::Ok)}),
                 {},
                 {},
                 "record 2 (2025-03-14T09:26:53+01:00,10.20.0.10,6024,6025,10.20.0.1,10.20.0.10,10.20.0.240,"
                 "255.255.255.0,00-AC-6E-24-18-02,ok,) and record 4 (2025-03-14T09:26:53+01:00,10.20.0.10,6024,6025,"
                 "10.20.0.1,10.20.0.10,10.20.0.240,255.255.255.0,00-AC-6E-24-18-04,ok,) both hold 10.20.0.10, for MACs "
                 "00-AC-6E-24-18-02 and 00-AC-6E-24-18-04"}),
    [](const auto& info) { return std::string(info.param.name); });

class RecordFileTest : public testing::Test {
protected:
    std::string path = testing::TempDir() + "/tirv-record-" + std::to_string(getpid()) + ".csv";
    void SetUp() override { std::remove(path.c_str()); }
    void TearDown() override { std::remove(path.c_str()); }
    std::string Text() const {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST_F(RecordFileTest, ARestartFindsWhatTheLastRunRecorded) {
    {
        RecordFile record(path);
        EXPECT_EQ(record.Before().records, 0u);
        ASSERT_TRUE(record.Append(Entry("10.20.0.10", "10.20.0.10", "00-AC-6E-24-18-02", Status::Ok)));
    }
    // A record cut short by a crash leaves its line unended, a quote open: it is cut back and saved beside.
    const std::string torn = "2025-03-14T09:27:00+01:00,10.20.0.11,\"6";
    { std::ofstream(path, std::ios::binary | std::ios::app) << torn; }
    std::remove((path + ".torn-1").c_str());
    RecordFile again(path);
    ASSERT_EQ(again.Warnings().size(), 1u);
    EXPECT_NE(again.Warnings()[0].find("cut back, its 39 bytes saved in '" + path + ".torn-1'"), std::string::npos)
        << again.Warnings()[0];
    {
        std::ifstream in(path + ".torn-1", std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), torn);
    }
    std::remove((path + ".torn-1").c_str());
    EXPECT_EQ(again.Before().records, 1u);
    EXPECT_TRUE(again.Before().provisioned.contains("00-AC-6E-24-18-02"));
    EXPECT_TRUE(again.Before().used.contains(A("10.20.0.10")));
    ASSERT_TRUE(again.Append(Entry("10.20.0.11", "10.20.0.11", "00-AC-6E-24-18-03", Status::Ok)));
    EXPECT_EQ(Text(), RecordText({Entry("10.20.0.10", "10.20.0.10", "00-AC-6E-24-18-02", Status::Ok),
                                  Entry("10.20.0.11", "10.20.0.11", "00-AC-6E-24-18-03", Status::Ok)}));
}

TEST_F(RecordFileTest, AnotherFileIsRefusedAndLeftAsItIs) {
    { std::ofstream(path, std::ios::binary) << "host,telemetry_port\r\n10.0.0.1,6024\r\n"; }
    try {
        RecordFile record(path);
        FAIL() << "taken";
    } catch (const RecordRefused& refused) {
        EXPECT_NE(refused.message.find("is not the header of a provisioning record"), std::string::npos)
            << refused.message;
    }
    EXPECT_EQ(Text(), "host,telemetry_port\r\n10.0.0.1,6024\r\n");
    EXPECT_THROW(RecordFile{testing::TempDir()}, RecordRefused) << "a folder";
}

struct TwinCase {
    const char* name;
    std::vector<std::string> macs;
    std::vector<std::string> twins;
};

class TwinDetection : public testing::TestWithParam<TwinCase> {};

TEST_P(TwinDetection, NamesEveryMacSeenWhenMoreThanOneAnswers) { EXPECT_EQ(Twins(GetParam().macs), GetParam().twins); }

INSTANTIATE_TEST_SUITE_P(Table, TwinDetection,
                         testing::Values(TwinCase{"One", {"A", "A"}, {}}, TwinCase{"OneRead", {"A"}, {}},
                                         TwinCase{"None", {}, {}}, TwinCase{"Two", {"A", "B"}, {"A", "B"}},
                                         TwinCase{"ChangesBack", {"B", "A", "B"}, {"B", "A"}},
                                         TwinCase{"Three", {"A", "B", "C"}, {"A", "B", "C"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TwinDetection, TheMessageNamesBoth) {
    EXPECT_EQ(TwinsMessage("192.0.2.141", {"00-AC-6E-24-18-02", "00-AC-6E-24-18-09"}),
              "two devices answer at 192.0.2.141 (MACs 00-AC-6E-24-18-02, 00-AC-6E-24-18-09): connect one at a time");
}

// Answers for the addresses it is told, or is unavailable; what it heard
// before a round began is forgotten, as the real probe does.
class FakeArp : public ArpProbe {
public:
    std::string unavailable;
    std::map<std::uint32_t, ArpAnswer> hosts;
    std::map<std::uint32_t, ArpAnswer> heardBefore;  // before the round: forgotten
    std::vector<std::uint32_t> sent;
    std::string Unavailable() override { return unavailable; }
    void Begin(std::uint32_t address) override { heardBefore.erase(address); }
    void Send(std::uint32_t address) override { sent.push_back(address); }
    std::optional<ArpAnswer> Answer(std::uint32_t address) override {
        if (const auto found = hosts.find(address); found != hosts.end() && !sent.empty()) return found->second;
        if (const auto found = heardBefore.find(address); found != heardBefore.end()) return found->second;
        return std::nullopt;
    }
};

struct ProbeCase {
    const char* name;
    bool device;            // a device answers GO at the address
    bool arpHost;           // a host answers ARP for it
    bool arpAvailable;
    bool probing;           // the host is another station probing for it
    bool heardBefore;       // it was heard of before this round only
    std::string inUse;      // a part of the reason; empty: free
    std::size_t probesSent;
};

class Probe : public testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, FindsADeviceByGoAndAHostByArp) {
    const ProbeCase& c = GetParam();
    FleetOptions options;
    options.bindAddress = test::OwnLoopback(1);
    options.replyPort = test::FreeLoopbackPort();
    options.devicePort = options.replyPort;
    options.timeout = std::chrono::milliseconds(50);
    options.retries = 0;
    Fleet fleet(options);
    const std::uint32_t address = test::OwnLoopback(2);
    // The device: a socket at the address that answers the read request.
    const int device = test::BoundUdpSocket(address, options.replyPort);
    ASSERT_GE(device, 0);
    FakeArp arp;
    if (!c.arpAvailable) arp.unavailable = "no CAP_NET_RAW";
    const ArpAnswer heard{"02-00-00-00-00-07", c.probing};
    if (c.arpHost) (c.heardBefore ? arp.heardBefore : arp.hosts)[address] = heard;
    std::string inUse = "not ended";
    // RFC 5227's waits, shortened: the table is about what is heard, not when.
    const ProbeTiming quick{std::chrono::milliseconds(20), std::chrono::milliseconds(10), std::chrono::milliseconds(20),
                            std::chrono::milliseconds(20), 3};
    ProbeAddress(fleet, &arp, address, false, [&](const std::string& why) { inUse = why; }, quick);
    if (c.device) {
        char buffer[16];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        std::thread answer([&] {
            if (recvfrom(device, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) > 0) {
                const std::string reply = "<1788#1789#A.14.0.1#A.14.0.A#A.14.0.F0#FF.FF.FF.0#00-AC-6E-24-18-02>";
                sendto(device, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
            }
        });
        fleet.Run();
        answer.join();
    } else {
        fleet.Run();
    }
    close(device);
    if (c.inUse.empty()) {
        EXPECT_EQ(inUse, "");
    } else {
        EXPECT_NE(inUse.find(c.inUse), std::string::npos) << inUse;
    }
    EXPECT_EQ(arp.sent.size(), c.probesSent);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Probe,
    testing::Values(ProbeCase{"Free", false, false, true, false, false, "", 3},
                    ProbeCase{"Device", true, false, true, false, false, "the device with MAC 00-AC-6E-24-18-02 answers there", 3},
                    ProbeCase{"ArpHost", false, true, true, false, false, "a host with MAC 02-00-00-00-00-07 answers ARP for it", 3},
                    ProbeCase{"AnotherStationsProbe", false, true, true, true, false,
                              "another station is claiming 127.", 3},
                    // A probe heard in an earlier round (of another address's turn) is no claim now.
                    ProbeCase{"HeardOnlyBefore", false, true, true, true, true, "", 3},
                    ProbeCase{"GoOnlyWithoutArp", false, true, false, false, false, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct CommandCase {
    const char* name;
    const char* address;
    const char* mask;
    std::optional<std::string> iface;
    const char* command;
};

class FactorySubnet : public testing::TestWithParam<CommandCase> {};

TEST_P(FactorySubnet, TheCommandThatPutsThisComputerOnItTakesItsFirstFreeAddress) {
    const auto candidates = LocalCandidates(A(GetParam().address), A(GetParam().mask), A(GetParam().address));
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(AddAddressCommand(candidates.front(), A(GetParam().mask), GetParam().iface), GetParam().command);
    for (const auto candidate : candidates) EXPECT_NE(candidate, A(GetParam().address));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FactorySubnet,
    testing::Values(CommandCase{"Slash24", "192.168.119.141", "255.255.255.0", "eth0", "ip addr add 192.168.119.2/24 dev eth0"},
                    CommandCase{"UnknownInterface", "10.1.2.3", "255.255.0.0", std::nullopt, "ip addr add 10.1.0.2/16 dev IFACE"},
                    CommandCase{"FactoryAtTwo", "10.1.2.2", "255.255.255.0", "eth1", "ip addr add 10.1.2.3/24 dev eth1"},
                    CommandCase{"Slash30", "10.1.2.1", "255.255.255.252", "eth1", "ip addr add 10.1.2.2/30 dev eth1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A device on loopback that answers GO at the factory address, and, once
// written, with what it was written there and at its new address too: it
// takes the new address but still answers at the old one.
class DeviceAtBoth {
public:
    DeviceAtBoth(std::uint32_t factory, std::uint32_t moved, std::uint16_t port)
        : factory_(test::BoundUdpSocket(factory, port)), moved_(test::BoundUdpSocket(moved, port)), port_(port) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~DeviceAtBoth() {
        stop_ = true;
        thread_.join();
        close(factory_);
        close(moved_);
    }
    int Writes() const { return writes_; }

private:
    void Serve() {
        std::string reply = "<1788#1789#A.0.0.1#A.0.0.8D#A.0.0.F0#FF.FF.FF.0#02-00-00-00-00-01>";
        bool written = false;
        while (!stop_) {
            pollfd fds[2] = {{factory_, POLLIN, 0}, {moved_, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if ((fds[i].revents & POLLIN) == 0) continue;
                char buffer[512];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t size = recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (size <= 0) continue;
                const std::string datagram(buffer, static_cast<std::size_t>(size));
                if (datagram.starts_with("<")) {
                    reply = datagram;  // the write command's layout is the reply's
                    written = true;
                    ++writes_;
                } else if (datagram == "GO" && (i == 0 || written)) {
                    from.sin_port = htons(port_);
                    sendto(fds[i].fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
                }
            }
        }
    }

    int factory_;
    int moved_;
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::atomic<int> writes_{0};
    std::thread thread_;
};

class Recorded : public ProvisionObserver {
public:
    void State(StationState, const std::string&) override {}
    void Message(const std::string&) override {}
    void Warning(const std::string&) override {}
    void Device(const RecordEntry& entry, bool, const std::string&) override { devices.push_back(entry); }
    std::vector<RecordEntry> devices;
};

TEST_F(RecordFileTest, ADeviceThatAnswersAtTheFactoryAddressTooAfterAConfirmedMoveIsSetAsideAndNotCountedDone) {
    FleetOptions options;
    options.bindAddress = test::OwnLoopback(1);
    options.replyPort = test::FreeLoopbackPort();
    options.devicePort = options.replyPort;
    options.timeout = std::chrono::milliseconds(100);
    options.retries = 1;
    Fleet fleet(options);
    const std::uint32_t factory = test::OwnLoopback(2);
    const std::uint32_t moved = test::OwnLoopback(3);
    DeviceAtBoth device(factory, moved, options.replyPort);
    ProvisionOptions provision;
    provision.factory = factory;
    provision.pool = {moved, test::OwnLoopback(4)};
    provision.write.clock = false;
    provision.write.force = true;  // loopback addresses are no device subnet
    provision.change[Field::NetMask] = "255.255.255.0";
    RecordFile record(path);
    Journal journal("", "job");
    Recorded observer;
    const auto result = RunProvision(
        fleet, provision, record, [&journal](const std::string&) -> Journal& { return journal; }, nullptr, observer,
        [&, until = std::chrono::steady_clock::now() + std::chrono::seconds(20)] {
            // A broken station that never records the mismatch ends by the deadline, and fails below.
            return observer.devices.size() >= 2 || std::chrono::steady_clock::now() > until ? std::string("seen")
                                                                                             : std::string();
        });
    EXPECT_EQ(result.end, ProvisionEnd::Stopped);
    EXPECT_EQ(result.done, 0u);
    EXPECT_EQ(result.failed, 1u);
    ASSERT_EQ(observer.devices.size(), 2u);
    EXPECT_EQ(observer.devices[0].row.status, Status::Ok) << observer.devices[0].row.detail;
    EXPECT_EQ(observer.devices[0].row.host, FormatAddress(moved));
    EXPECT_EQ(observer.devices[1].row.status, Status::Mismatch);
    EXPECT_EQ(observer.devices[1].row.host, FormatAddress(moved)) << "it holds its new address still";
    EXPECT_EQ(observer.devices[1].row.detail, "answers at " + FormatAddress(factory) + " too after its move to " +
                                                  FormatAddress(moved) + " was confirmed");
    EXPECT_EQ(device.Writes(), 1) << "the same MAC is not written again while it stays";
    RecordFile again(path);
    EXPECT_EQ(again.Before().records, 3u) << "its claim, its ok and its mismatch";
    EXPECT_FALSE(again.Before().provisioned.contains("02-00-00-00-00-01"));
    EXPECT_TRUE(again.Before().used.contains(moved));
}

// The real probe on a link of the test's own: the host at .2 answers, .3 is free.
TEST(ArpProbeOnALink, AHostThatHoldsTheAddressAnswersAndAFreeOneDoesNot) {
    if (auto why = test::NetworkNamespacesUnavailable("for the ARP probe")) GTEST_SKIP() << *why;
    test::NetworkNamespaces link("tarp", {"a", "b"});
    const std::string a = "ta" + std::to_string(getpid()) + "a";
    const std::string b = "ta" + std::to_string(getpid()) + "b";
    ASSERT_TRUE(link.Run({
        {"ip", "-n", link.Name(0), "link", "add", a, "type", "veth", "peer", "name", b, "netns", link.Name(1)},
        {"ip", "-n", link.Name(0), "addr", "add", "10.233.0.1/24", "dev", a},
        {"ip", "-n", link.Name(1), "addr", "add", "10.233.0.2/24", "dev", b},
        {"ip", "-n", link.Name(0), "link", "set", a, "up"},
        {"ip", "-n", link.Name(1), "link", "set", b, "up"},
    })) << link.FailedStep();
    std::string mac = test::Run({"ip", "-n", link.Name(1), "-o", "link", "show", "dev", b}).out;
    mac = mac.substr(mac.find("link/ether ") + 11, 17);
    for (char& c : mac) c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    test::EnteredNamespace inA(link.Name(0));
    ASSERT_TRUE(inA.Entered()) << inA.Failure();
    PacketArpProbe arp;
    ASSERT_EQ(arp.Unavailable(), "");
    std::optional<ArpAnswer> answer;
    arp.Begin(A("10.233.0.2"));
    arp.Begin(A("10.233.0.3"));
    for (int i = 0; i < 30 && !answer; ++i) {
        arp.Send(A("10.233.0.2"));
        arp.Send(A("10.233.0.3"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = arp.Answer(A("10.233.0.2"));
    }
    EXPECT_EQ(answer, (ArpAnswer{mac, false}));
    EXPECT_EQ(arp.Answer(A("10.233.0.3")), std::nullopt);
}

struct CheckCase {
    const char* name;
    ProvisionInput input;
    std::string option;  // empty: taken
    std::string text;    // a part of the reason
};

ProvisionInput Input(const std::string& pool, const std::string& factory = "127.0.0.141",
                     const std::string& mask = "255.255.255.0") {
    return ProvisionInput{factory, mask, pool, {}};
}

ProvisionInput WithField(ProvisionInput input, Field field, const std::string& text) {
    input.fields[field] = text;
    return input;
}

class CheckOptions : public testing::TestWithParam<CheckCase> {};

// The one check both front ends call: each refusal names its option.
TEST_P(CheckOptions, RefuseTheFirstBadValueByItsOption) {
    const ProvisionCheck check = CheckProvision(GetParam().input, "");
    if (GetParam().option.empty()) {
        ASSERT_FALSE(check.problem) << check.problem->Message();
        EXPECT_FALSE(check.pool.empty());
        return;
    }
    ASSERT_TRUE(check.problem);
    EXPECT_EQ(check.problem->option, GetParam().option);
    EXPECT_NE(check.problem->text.find(GetParam().text), std::string::npos) << check.problem->text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckOptions,
    testing::Values(
        CheckCase{"Taken", WithField(Input("127.0.1.10-20"), Field::NetMask, "255.255.255.0"), "", ""},
        CheckCase{"FactoryNotAnAddress", Input("127.0.1.10-20", "127.0.0"), "--factory", ""},
        CheckCase{"MaskNotContiguous", Input("127.0.1.10-20", "127.0.0.141", "255.0.255.0"), "--factory-netmask",
                  "'255.0.255.0' is no network mask of /1 to /30"},
        CheckCase{"MaskSlash31", Input("127.0.1.10-20", "127.0.0.141", "255.255.255.254"), "--factory-netmask",
                  "is no network mask of /1 to /30"},
        CheckCase{"PoolOfNames", Input("pool.example"), "--pool", "'pool.example' is no address, range or network"},
        CheckCase{"PoolHoldsTheFactory", Input("127.0.0.140-142"), "--pool", "it holds the factory address 127.0.0.141"},
        CheckCase{"IpAddressGiven", WithField(Input("127.0.1.10-20"), Field::IPAddress, "127.0.1.5"), "--ip-address",
                  "the pool gives the IP address"},
        CheckCase{"BadGateway", WithField(Input("127.0.1.10-20"), Field::Gateway, "1.2.3"), "--gateway", ""},
        CheckCase{"BadPort", WithField(Input("127.0.1.10-20"), Field::TelemetryPort, "70000"), "--telemetry-port", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckOptions, TheProbesFallbackIsSaid) {
    const ProvisionCheck check = CheckProvision(Input("127.0.1.10-20"), "no CAP_NET_RAW for ARP probes");
    ASSERT_TRUE(check.probeWarning);
    EXPECT_EQ(*check.probeWarning, "no CAP_NET_RAW for ARP probes: an address of the pool is probed with GO only, so a "
                                   "host that is no device is not seen");
}

}  // namespace
}  // namespace tirv::fleet
