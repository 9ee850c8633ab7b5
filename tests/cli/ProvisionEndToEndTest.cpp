// tirvctl provision against the simulator's queue of new devices, in the
// network namespaces of support/ProvisionNetwork.h: the factory address and
// the pool are the test's own, never the default factory address. Needs
// root; the tests skip otherwise.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <algorithm>
#include <set>
#include <sstream>

#include "fleet/Csv.h"
#include "fleet/Provision.h"
#include "support/ProvisionNetwork.h"

namespace tirv::cli {
namespace {

using namespace fleet;
using test::ProvisionNetwork;

// Runs the built tirvctl and the device simulator as separate processes and judges a provisioning
// run by what they leave behind: exit code, printed text, the CSV record and the simulator's log.
// A fixture test brings up the network first, because both the simulator and the command are
// started through it, then usually a queue of devices, then the command. RecordRows, FieldOf and
// Count turn the texts into values to compare. Tests that must interrupt a station, or run two at
// once, hold it as a child process instead of waiting for its end. The record path ties the steps
// of a test together: a second start on the same file must carry on from what the first one wrote.
const std::string kFactory = ProvisionNetwork::kFactory;
std::string Pool(int host) { return ProvisionNetwork::Pool(host); }

// Binary mode keeps the record's CRLF line ends, so a test can compare a file byte for byte. A
// file that cannot be opened reads as an empty string, not as an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The cells of the record's columns.
constexpr std::size_t kHost = 1;
constexpr std::size_t kIp = 5;
constexpr std::size_t kMac = 8;
constexpr std::size_t kStatus = 9;

// The record file's rows after its header, each checked against the header:
// the outcomes, without the claim (pending) each station writes before its write.
std::vector<std::vector<std::string>> RecordRows(const std::string& path) {
    // A record that does not parse fails the test here and gives no rows, so a caller's check on
    // the number of rows stops it before it indexes into them.
    const auto records = ParseCsv(ReadFile(path));
    EXPECT_TRUE(records.value) << records.error;
    if (!records.value || records.value->empty()) return {};
    EXPECT_EQ(records.value->front(), RecordColumns());
    std::vector<std::vector<std::string>> rows;
    for (auto row = records.value->begin() + 1; row != records.value->end(); ++row) {
        // Rows keep the file's order, which the tests use to say which device came first. at()
        // throws on a row too short to have a status, where [] would read past its end.
        if (row->at(kStatus) != "pending") rows.push_back(*row);
    }
    return rows;
}

// A field of a simulator line: mac="..." gives the text between the quotes.
std::string FieldOf(const std::string& line, const std::string& key) {
    const auto start = line.find(" " + key + "=");
    if (start == std::string::npos) return {};
    auto at = start + key.size() + 2;
    if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
    // For the last field of a line the search finds no space and gives npos; the count is then
    // larger than what is left, and substr stops at the end of the line.
    return line.substr(at, line.find(' ', at) - at);
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // The search goes on one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa". The phrases the tests count cannot overlap themselves.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Fixture for the tests that need namespaces. The network is built by the test and not by SetUp,
// because a test chooses whether the tool's end has an address on the factory subnet.
class ProvisionEndToEnd : public testing::Test {
protected:
    std::optional<ProvisionNetwork> network;
    std::unique_ptr<test::LoggedProcess> queue;
    std::unique_ptr<test::LoggedProcess> other;  // a device the queue does not play
    std::string record;

    void SetUp() override {
        if (auto why = test::NetworkNamespacesUnavailable("for tirvctl provision and the simulator's queue")) {
            GTEST_SKIP() << *why;
        }
        // The process id keeps test programs that run side by side apart, and the counter keeps
        // the tests of one program apart: with process id 4321 the second test writes
        // tirvctl-provision-4321-2.csv. The file is removed first because a leftover record would
        // make the command treat its devices and addresses as already used.
        static int runs = 0;
        record = testing::TempDir() + "/tirvctl-provision-" + std::to_string(getpid()) + "-" + std::to_string(++runs) +
                 ".csv";
        std::remove(record.c_str());
    }
    void TearDown() override {
        // The simulators run in the network's namespaces, so they are let go here while the
        // network still exists; the fixture's members are destroyed after TearDown.
        queue.reset();
        other.reset();
        std::remove(record.c_str());
    }

    // With false, the tool's end of the link has a route to the factory address but no address of
    // that subnet, the case in which the command has to report or add one.
    void Network(bool onFactorySubnet = true) {
        network.emplace("tprov", "tp", onFactorySubnet);
        if (!network->FailedStep().empty()) GTEST_SKIP() << "cannot set up the namespaces: " << network->FailedStep();
    }

    // The default goes in front of the test's own options: {"--silent-after-move", "--swap-delay",
    // "0"} becomes --swap-delay 200 --silent-after-move --swap-delay 0, and the later value is the
    // one meant to hold.
    void StartQueue(int count, std::vector<std::string> more = {}) {
        more.insert(more.begin(), {"--swap-delay", "200"});  // more's own may override it
        queue = network->StartQueue(TIRV_DEVICE_SIM_PATH, count, more);
        ASSERT_TRUE(queue->Started()) << "the simulator's queue did not start";
    }

    // The command's arguments with the settings every device is given, the record file and the pool.
    std::vector<std::string> Args(const std::string& pool, const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {"--format", "json", "provision", "--factory", kFactory, "--pool", pool,
                                         "--netmask", "255.255.255.0", "--gateway", Pool(1), "--controller-ip",
                                         Pool(250), "--telemetry-port", "7001", "--record", record};
        // The extra options come last, after the provision subcommand. An option that belongs
        // before the subcommand, such as --bind, cannot be passed this way and has to be inserted
        // at the front of the result.
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // The command in the tool's namespace.
    std::vector<std::string> Provision(const std::string& pool, const std::vector<std::string>& more = {},
                                       bool arp = true) const {
        // With arp false the command runs without CAP_NET_RAW, so it can look for a free address
        // by GO probes but not by ARP.
        return network->Tirvctl(TIRVCTL_PATH, Args(pool, more), arp);
    }
};

TEST_F(ProvisionEndToEnd, TwentyDevicesEachGetTheirOwnAddressAndTheSettingsAndAddressesInUseAreSkipped) {
    // Twenty devices and two addresses in use need 22 of the pool's 31. Taken in order, that is
    // .10 to .12, .14 to .16 and .18 to .31.
    Network();
    // A device already in the pool answers GO; a host that is no device answers ARP only.
    other = network->StartDevice(TIRV_DEVICE_SIM_PATH, Pool(13), {"--mac", "02-00-00-00-00-99"});
    ASSERT_TRUE(other->Started());
    ASSERT_TRUE(network->AddHost(Pool(17))) << network->FailedStep();
    StartQueue(20);
    const auto ended = test::Run(Provision(Pool(10) + "-" + Pool(40), {"--count", "20"}));
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_NE(ended.err.find(Pool(13) + " is in use (the device with MAC 02-00-00-00-00-99 answers there): skipped"),
              std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find(Pool(17) + " is in use (a host with MAC "), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find(" answers ARP for it): skipped"), std::string::npos) << ended.err;
    EXPECT_EQ(Count(ended.err, "is in use"), 2u) << "probed once, skipped for the run: " << ended.err;
    EXPECT_EQ(Count(ended.err, "CAP_NET_RAW"), 0u) << ended.err;

    const auto rows = RecordRows(record);
    // Stops here on a wrong number, because the sets below show that there are no duplicates only
    // when compared with exactly twenty rows.
    ASSERT_EQ(rows.size(), 20u) << ReadFile(record);
    std::set<std::string> macs;
    std::set<std::string> addresses;
    for (const auto& row : rows) {
        EXPECT_EQ(row[kStatus], "ok") << testing::PrintToString(row);
        EXPECT_EQ(row[kHost], row[kIp]);
        macs.insert(row[kMac]);
        addresses.insert(row[kIp]);
    }
    EXPECT_EQ(macs.size(), 20u);
    EXPECT_EQ(addresses.size(), 20u);
    EXPECT_FALSE(addresses.contains(Pool(13)));
    EXPECT_FALSE(addresses.contains(Pool(17)));
    // The set sorts its addresses as text. That agrees with their numeric order here because the
    // pool's host numbers, 10 to 40, all have two digits; a pool that reached .100 would sort it
    // before .11.
    EXPECT_EQ(*addresses.begin(), Pool(10));

    // One JSON line per device on standard output, as the record has it.
    std::vector<std::string> jsonMacs;
    std::size_t start = 0;
    // Cuts the output at its newlines: for "a\nb\n" the pairs of start and end are 0 and 1, then 2
    // and 3. Text after the last newline would not be parsed, so an unfinished line shows up as a
    // missing device in the count below.
    for (auto end = ended.out.find('\n'); end != std::string::npos; start = end + 1, end = ended.out.find('\n', start)) {
        const auto object = nlohmann::json::parse(ended.out.substr(start, end - start));
        jsonMacs.push_back(object.at("mac").get<std::string>());
        EXPECT_EQ(object.at("status"), "ok");
        EXPECT_EQ(object.at("telemetry_port"), 7001);
    }
    ASSERT_EQ(jsonMacs.size(), 20u) << ended.out;
    // The lines are compared by position, so the output must have the record's order as well as
    // its devices. The two size checks before this keep both indexes in range.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(jsonMacs[i], rows[i][kMac]);

    // Each device holds its address and the settings given.
    std::map<std::string, std::string> states;
    // Later lines overwrite earlier ones, so the map ends with the last state logged for each
    // address. The key is the address the device answered at, which for a device that moved is its
    // new one.
    for (const auto& line : queue->Matching("state ")) states[FieldOf(line, "device")] = line;
    for (const auto& row : rows) {
        // An address the simulator never logged gives an empty line here, and the field checks
        // that follow then fail, since none of the expected values is empty.
        const std::string& state = states[row[kIp]];
        EXPECT_EQ(FieldOf(state, "ip-address"), row[kIp]) << state;
        EXPECT_EQ(FieldOf(state, "mac"), row[kMac]) << state;
        EXPECT_EQ(FieldOf(state, "gateway"), Pool(1)) << state;
        EXPECT_EQ(FieldOf(state, "controller-ip"), Pool(250)) << state;
        EXPECT_EQ(FieldOf(state, "netmask"), "255.255.255.0") << state;
        EXPECT_EQ(FieldOf(state, "telemetry-port"), "7001") << state;
        EXPECT_NE(FieldOf(state, "clock"), "none") << "the clock follows the device to its address: " << state;
    }
    EXPECT_TRUE(other->Matching("recv ", "kind=write").empty()) << "the device in the pool was never written";
}

TEST_F(ProvisionEndToEnd, TwinsAtTheFactoryAddressAreNotWrittenUntilOneIsGone) {
    Network();
    // The second place in the queue is played by two devices at once, so the station meets the
    // clash after one ordinary device and has to get past it to reach its count of three.
    StartQueue(3, {"--queue-twins", "2"});
    const auto ended = test::Run(Provision(Pool(10) + "-" + Pool(20), {"--count", "3"}));
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    const auto twin = queue->Matching("twin ");
    ASSERT_EQ(twin.size(), 1u);
    // The twin's MAC comes from the simulator's log and not from the command's output, so the
    // message can be checked against what was really on the network.
    const std::string twinMac = FieldOf(twin[0], "mac");
    EXPECT_NE(ended.err.find("two devices answer at " + kFactory + " (MACs "), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find(twinMac), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("): connect one at a time"), std::string::npos) << ended.err;
    // Once the twin is gone, the device left is read on its own before it is written.
    const auto twins = ended.err.find("two devices answer at ");
    const auto reading = ended.err.find("Reading the device at " + kFactory, twins);
    // Both searches start at the twins message, so the reading and writing of the first device do
    // not count. If no reading follows the message, its position is npos, which is less than
    // nothing, and the check fails.
    EXPECT_LT(reading, ended.err.find("Writing ", twins)) << ended.err;

    // No write reached the factory address while the twin was there.
    bool twinThere = false;
    bool writtenWithTwin = false;
    // Replays the log in the order it was written: a "twin " line opens the forbidden period and
    // "twin-gone " closes it. A write to the factory address between the two is the failure looked
    // for; writes before and after it are expected.
    for (const auto& line : queue->Lines()) {
        if (line.starts_with("twin ")) twinThere = true;
        if (line.starts_with("twin-gone ")) twinThere = false;
        if (twinThere && line.starts_with("recv device=" + kFactory) && line.find("kind=write") != std::string::npos) {
            writtenWithTwin = true;
        }
    }
    EXPECT_FALSE(writtenWithTwin) << testing::PrintToString(queue->Lines());
    ASSERT_EQ(queue->Matching("twin-gone ").size(), 1u);
    const auto rows = RecordRows(record);
    ASSERT_EQ(rows.size(), 3u) << ReadFile(record);
    for (const auto& row : rows) {
        EXPECT_EQ(row[kStatus], "ok");
        // The twin goes away without being provisioned, so its MAC must not be in the record even
        // though all three rows are ok.
        EXPECT_NE(row[kMac], twinMac);
    }
}

TEST_F(ProvisionEndToEnd, ARestartAfterSigtermGoesOnWithTheNextAddressAndWritesNoProvisionedMacAgain) {
    Network();
    StartQueue(6);
    std::vector<std::string> first;
    {
        // No count is given, so the station goes on until the signal. The inner block ends the
        // first station's life before its record is read and its queue is taken down.
        test::Child run(Provision(Pool(10) + "-" + Pool(40)));
        for (int i = 0; i < 2; ++i) {
            const auto line = run.ReadLine();
            ASSERT_TRUE(line) << "no device provisioned";
        }
        run.Signal(SIGTERM);
        const auto ended = run.Finish();
        // 143 is 128 + 15, the usual exit code for an end by SIGTERM.
        EXPECT_EQ(ended.exitCode, 143) << ended.err;
        EXPECT_NE(ended.err.find("stopped by SIGTERM"), std::string::npos) << ended.err;
    }
    auto rows = RecordRows(record);
    // At least two and not exactly two: the station may finish a third device between its second
    // line and the signal. What follows therefore works from the number of rows found.
    ASSERT_GE(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row[kStatus], "ok");
        first.push_back(row[kIp]);
    }
    const std::string provisionedMac = rows[0][kMac];
    queue.reset();

    // A device provisioned before comes back to the factory address: it is not written.
    other = network->StartDevice(TIRV_DEVICE_SIM_PATH, kFactory, {"--mac", provisionedMac});
    ASSERT_TRUE(other->Started());
    test::Child run(Provision(Pool(10) + "-" + Pool(40)));
    // Waits for several reads before taking the device away, so the station has surely met it and
    // had the chance to write it. Removing it too soon would let the test pass without the case
    // being tried.
    EXPECT_TRUE(test::WaitUntil([&] { return other->Matching("recv ", "kind=read").size() >= 4; }))
        << "the station did not read the device";
    other.reset();
    // New devices follow it.
    queue = network->StartQueue(TIRV_DEVICE_SIM_PATH, 2, {"--swap-delay", "200", "--mac", "02-00-00-00-10-00"});
    ASSERT_TRUE(queue->Started());
    std::vector<std::string> next;
    for (int i = 0; i < 2; ++i) {
        const auto line = run.ReadLine();
        ASSERT_TRUE(line) << "no device provisioned after the restart";
        next.push_back(nlohmann::json::parse(*line).at("ip_address").get<std::string>());
    }
    run.Signal(SIGTERM);
    const auto ended = run.Finish();
    EXPECT_EQ(ended.exitCode, 143) << ended.err;
    EXPECT_NE(ended.err.find(provisionedMac + " was given " + first[0]), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("not written again"), std::string::npos) << ended.err;
    // The pool's next addresses, in order, none given before.
    const int after = 10 + static_cast<int>(first.size());
    EXPECT_EQ(next, (std::vector<std::string>{Pool(after), Pool(after + 1)}));
    rows = RecordRows(record);
    EXPECT_EQ(rows.size(), first.size() + 2) << ReadFile(record);
    std::set<std::string> macs;
    // insert reports false for a MAC already in the set, so a device recorded in both runs fails
    // here.
    for (const auto& row : rows) EXPECT_TRUE(macs.insert(row[kMac]).second) << "written twice: " << row[kMac];
}

TEST_F(ProvisionEndToEnd, APoolThatRunsOutEndsWithExitOneAndTheCountDone) {
    Network();
    // One device more than the pool's three addresses, so what ends the run is the pool and not
    // the queue.
    StartQueue(4);
    // Without CAP_NET_RAW: GO probes only, said once.
    const auto ended = test::Run(Provision(Pool(10) + "-" + Pool(12), {}, false));
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    EXPECT_EQ(Count(ended.err, "no CAP_NET_RAW for ARP probes"), 1u) << ended.err;
    EXPECT_NE(ended.err.find("the pool is used up: 3 devices provisioned"), std::string::npos) << ended.err;
    EXPECT_EQ(RecordRows(record).size(), 3u);
    // The fourth device was never written.
    EXPECT_TRUE(queue->Matching("recv device=" + kFactory, "kind=write").size() == 3u)
        << testing::PrintToString(queue->Lines());
    // A pool the record has used up ends at once.
    const auto again = test::Run(Provision(Pool(10) + "-" + Pool(12)));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("the pool is used up: 0 devices provisioned"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find(" lists 3 devices provisioned; they are not written again and their addresses are not given again"),
              std::string::npos)
        << again.err;
}

TEST_F(ProvisionEndToEnd, APoolOfOneAddressSaysOneDeviceInTheSingular) {
    Network();
    StartQueue(2);
    // A pool may be a single address without a range. The first run checks the closing message for
    // one device, the second the message about a record that already lists one.
    const auto ended = test::Run(Provision(Pool(10)));
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    EXPECT_NE(ended.err.find("the pool is used up: 1 device provisioned"), std::string::npos) << ended.err;
    const auto again = test::Run(Provision(Pool(10)));
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_NE(again.err.find(" lists 1 device provisioned; it is not written again and its address is not given again"),
              std::string::npos)
        << again.err;
}

TEST_F(ProvisionEndToEnd, ADryRunShowsTheNextAddressAndItsProbeAndSendsNoWrite) {
    Network();
    // This device takes the pool's first address, so the dry run has to show a skip as well as the
    // free address after it.
    other = network->StartDevice(TIRV_DEVICE_SIM_PATH, Pool(10), {"--mac", "02-00-00-00-00-99"});
    ASSERT_TRUE(other->Started());
    StartQueue(1);
    const auto ended = test::Run(Provision(Pool(10) + "-" + Pool(12), {"--dry-run"}));
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    const std::string mac = "00-AC-6E-24-18-02";  // the queue's first device
    // The whole output is compared, so a change of wording or of the order of settings fails here.
    // h323_port 6025 is not among the settings the test passes: it shows that values not given are
    // reported as the device holds them.
    EXPECT_EQ(ended.out, Pool(10) + " is in use (the device with MAC 02-00-00-00-00-99 answers there): skipped\n"
                         "next address: " + Pool(11) + " (free: no device answers GO there, no host answers ARP for it)\n" +
                         mac + " at " + kFactory + " would be given " + Pool(11) + "; nothing is sent (--dry-run)\n" +
                         mac + " would hold telemetry_port 7001, h323_port 6025, gateway " + Pool(1) + ", ip_address " +
                         Pool(11) + ", controller_ip " + Pool(250) + ", netmask 255.255.255.0, mac " + mac + "\n" +
                         "the next device gets telemetry_port 7001, gateway " + Pool(1) + ", ip_address " + Pool(11) +
                         ", controller_ip " + Pool(250) + ", netmask 255.255.255.0 (the rest as it holds them)\n");
    EXPECT_TRUE(queue->Matching("recv ", "kind=write").empty()) << testing::PrintToString(queue->Lines());
    EXPECT_NE(access(record.c_str(), F_OK), 0) << "a dry run creates no record file";
}

TEST_F(ProvisionEndToEnd, ADeviceThatCannotMoveIsSetAsideUncountedItsAddressGivenBackAndProvisionedWhenItComesAgain) {
    Network();
    // The second device accepts its write but stays at the factory address. Expected course: the
    // first gets .10, the stuck one fails for .11, the third gets .12, and the stuck one comes
    // round again and gets .11.
    StartQueue(3, {"--queue-stuck", "2"});
    const auto ended = test::Run(Provision(Pool(10) + "-" + Pool(20), {"--count", "3"}));
    // The exit code is 1 although three devices end up provisioned, because a failure on the way
    // is not wiped out by a later success.
    EXPECT_EQ(ended.exitCode, 1) << "one device failed on the way: " << ended.err;
    const std::string stuck = "00-AC-6E-24-18-03";
    EXPECT_NE(ended.err.find("SET IT ASIDE: " + stuck + " is not provisioned (mismatch: still answers at " + kFactory +
                             ": it did not move to " + Pool(11) + ")"),
              std::string::npos)
        << ended.err;
    EXPECT_LT(ended.err.find("SET IT ASIDE: " + stuck), ended.err.find(stuck + " is now ")) << ended.err;
    EXPECT_NE(ended.err.find("provision: 3 devices provisioned, 1 failed"), std::string::npos) << ended.err;
    const auto rows = RecordRows(record);
    // Four rows for a count of three: the mismatch is recorded but not counted. Counting it would
    // end the run before the stuck device came back.
    ASSERT_EQ(rows.size(), 4u) << ReadFile(record);
    // Recorded once as what it is, its address given back: the next device has the one probed meanwhile.
    EXPECT_EQ(rows[1][kMac], stuck);
    EXPECT_EQ(rows[1][kStatus], "mismatch");
    // The host cell says where the device was last found. Since that is the factory address, .11
    // is not taken by it and can be given out again.
    EXPECT_EQ(rows[1][kHost], kFactory);
    EXPECT_EQ(rows[2][kIp], Pool(12));
    EXPECT_EQ(rows[2][kStatus], "ok");
    // Back at the end of the queue, it is provisioned this time, at the address it did not take before.
    EXPECT_EQ(rows[3][kMac], stuck);
    EXPECT_EQ(rows[3][kStatus], "ok");
    EXPECT_EQ(rows[3][kIp], Pool(11));
}

TEST_F(ProvisionEndToEnd, ADeviceSilentAfterItsMoveIsNotTakenForTheNextOneAndItsRevertGoesToItsNewAddressOnly) {
    Network();
    // A swap delay of 0 puts the next device at the factory address at once, while the station is
    // still looking for the first one. Only the MAC then tells it that the answer there is from
    // another device.
    StartQueue(2, {"--silent-after-move", "--swap-delay", "0"});
    {
        test::Child run(Provision(Pool(10) + "-" + Pool(20)));
        ASSERT_TRUE(run.ReadLine()) << "the first device's outcome";
        run.Signal(SIGTERM);
        run.Finish();
    }
    const std::string first = "00-AC-6E-24-18-02";
    const std::string next = "00-AC-6E-24-18-03";
    const auto rows = RecordRows(record);
    // The station may have begun on the second device before the signal arrived, so there can be
    // more rows; the first row is the one under test.
    ASSERT_GE(rows.size(), 1u) << ReadFile(record);
    EXPECT_EQ(rows[0][kMac], first);
    EXPECT_EQ(rows[0][kStatus], "lost") << testing::PrintToString(rows[0]);
    EXPECT_NE(rows[0].back().find("the next device (MAC " + next + ") answers at " + kFactory), std::string::npos)
        << rows[0].back();
    EXPECT_EQ(rows[0].back().find("reads back"), std::string::npos) << rows[0].back();
    // Lost differs from a mismatch: the device may have moved to .10 and gone quiet, so its
    // address is not given back to the pool.
    EXPECT_EQ(rows[0][kIp], Pool(10)) << "the address it may hold stays its own";
    // The revert went to its new address, never to the factory address, where the next device waits.
    EXPECT_EQ(queue->Matching("recv device=" + Pool(10), "kind=write").size(), 1u) << testing::PrintToString(queue->Lines());
    std::size_t withFirst = 0;
    // Counts the writes at the factory address that carry the first device's MAC. One is the write
    // that provisioned it; a second would be its old settings sent to the device that took its
    // place.
    for (const auto& line : queue->Matching("recv device=" + kFactory, "kind=write")) {
        withFirst += line.find(first) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(withFirst, 1u) << "its own write only; the next device was never written its MAC: "
                             << testing::PrintToString(queue->Lines());
}

TEST_F(ProvisionEndToEnd, TwoStationsOnOneRecordNeverGiveOneAddressTwice) {
    Network();
    // A second bench: a link and a queue of its own, the same record and pool.
    ProvisionNetwork bench("tprob", "tq");
    if (!bench.FailedStep().empty()) GTEST_SKIP() << "cannot set up the namespaces: " << bench.FailedStep();
    StartQueue(4);
    // MACs of its own for the second queue: with the same ones as the first, the shared record
    // would take four of the eight devices for devices already provisioned.
    auto otherQueue = bench.StartQueue(TIRV_DEVICE_SIM_PATH, 4, {"--swap-delay", "200", "--mac", "02-00-00-00-20-00"});
    ASSERT_TRUE(otherQueue->Started());
    // The count is the record's: each station ends once both benches' devices are done.
    test::Child a(Provision(Pool(10) + "-" + Pool(30), {"--count", "8"}));
    test::Child b(bench.Tirvctl(TIRVCTL_PATH, Args(Pool(10) + "-" + Pool(30), {"--count", "8"})));
    // Both stations are already running when the first is waited for, so they compete for the
    // record although their results are collected one after the other.
    const auto endedA = a.Finish();
    const auto endedB = b.Finish();
    EXPECT_EQ(endedA.exitCode, 0) << endedA.err;
    EXPECT_EQ(endedB.exitCode, 0) << endedB.err;
    const auto rows = RecordRows(record);
    ASSERT_EQ(rows.size(), 8u) << ReadFile(record);
    std::set<std::string> addresses;
    for (const auto& row : rows) {
        EXPECT_EQ(row[kStatus], "ok") << testing::PrintToString(row);
        EXPECT_TRUE(addresses.insert(row[kIp]).second) << row[kIp] << " given twice:\n" << ReadFile(record);
    }
    // A later start takes the file as it is.
    const auto again = test::Run(Provision(Pool(10) + "-" + Pool(30), {"--dry-run"}));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // Eight devices took .10 to .17, so the next free one is .18. A higher address here would mean
    // that a claim was left behind or an address passed over.
    EXPECT_NE(again.out.find("next address: " + Pool(18)), std::string::npos) << again.out;
}

// The parameter says whether the stations may send ARP probes. Both cases must hold, since a
// station without CAP_NET_RAW has only GO probes to notice the other's addresses.
class ProvisionTwoStationsOnOneLink : public ProvisionEndToEnd, public testing::WithParamInterface<bool> {};

// Two benches on one link and one pool, each with its own record (so neither
// knows the other's claims): the probes, the read-back and the rule that a
// device that did not move gives its address back keep any address from
// being given twice, and both stations go on.
TEST_P(ProvisionTwoStationsOnOneLink, NeverGiveOneAddressTwiceAndBothMakeProgress) {
    Network();
    // Both queues live in one namespace, so the second needs a factory address of its own; two
    // devices at one address would be taken for twins.
    const std::string secondFactory = std::string(ProvisionNetwork::kFactorySubnet) + "142";
    // Each station its own address on the link, as only one can read replies at port 4000 of one address.
    const std::string firstTool = std::string(ProvisionNetwork::kLink) + "1";
    const std::string secondTool = std::string(ProvisionNetwork::kLink) + "3";
    // The first command gives the second station its source address, the second sends its factory
    // traffic over the link. The local route on lo makes the devices' namespace accept packets for
    // the second factory address, which is not assigned to an interface there.
    ASSERT_TRUE(network->Run({{"ip", "-n", network->Tool(), "addr", "add", secondTool + "/24", "dev", network->ToolLink()},
                              {"ip", "-n", network->Tool(), "route", "add", secondFactory + "/32", "via",
                               std::string(ProvisionNetwork::kLink) + "2"},
                              {"ip", "-n", network->Devices(), "route", "add", "local", secondFactory + "/32", "dev", "lo"}}))
        << network->FailedStep();
    StartQueue(3);
    auto secondQueue = std::make_unique<test::LoggedProcess>(
        network->InDevices({TIRV_DEVICE_SIM_PATH, "--queue", "3", "--factory", secondFactory, "--swap-delay", "200", "--mac",
                            "02-00-00-00-30-00"}),
        "state ");
    ASSERT_TRUE(secondQueue->Started());
    const std::string secondRecord = record + ".second";
    std::remove(secondRecord.c_str());
    const bool arp = GetParam();
    // The count is per run here because each station keeps its own record and cannot see the
    // other's devices.
    auto first = Args(Pool(10) + "-" + Pool(30), {"--count-this-run", "3"});
    // --bind goes before the subcommand, so it is inserted at the front.
    first.insert(first.begin(), {"--bind", firstTool});
    auto second = Args(Pool(10) + "-" + Pool(30), {"--count-this-run", "3", "--factory", secondFactory});
    // Args puts in the fixture's record path; this swaps it for the second station's. Without it
    // the two would share one record and see each other's claims, which is the case of the test
    // before.
    std::replace(second.begin(), second.end(), record, secondRecord);
    second.insert(second.begin(), {"--bind", secondTool});
    test::Child a(network->Tirvctl(TIRVCTL_PATH, first, arp));
    test::Child b(network->Tirvctl(TIRVCTL_PATH, second, arp));
    const auto endedA = a.Finish(90000);
    const auto endedB = b.Finish(90000);
    std::map<std::string, std::string> holder;  // address: MAC
    std::size_t okA = 0, okB = 0;
    // The cast gives both pointers the same type: record is not const and secondRecord is, and the
    // list in a range-for must have elements of one type.
    for (const std::string* path : {static_cast<const std::string*>(&record), &secondRecord}) {
        for (const auto& row : RecordRows(*path)) {
            // A station may lose an address to the other and record a failure, so other outcomes
            // are passed over and the exit codes are not checked. What counts is that no two ok
            // rows share an address.
            if (row[kStatus] != "ok") continue;
            (path == &record ? okA : okB) += 1;
            // emplace leaves an existing entry alone and reports false, so the message can name
            // both the device that held the address first and the one given it again.
            const auto [it, fresh] = holder.emplace(row[kIp], row[kMac]);
            EXPECT_TRUE(fresh) << row[kIp] << " given to " << it->second << " and " << row[kMac] << "\n"
                               << endedA.err << endedB.err;
        }
    }
    EXPECT_GE(okA, 1u) << endedA.err;
    EXPECT_GE(okB, 1u) << endedB.err;
    // Every device of both queues is where some row put it, each on an address of its own.
    std::map<std::string, std::string> at;  // the simulators' own view: address: MAC
    for (const auto* sim : {queue.get(), secondQueue.get()}) {
        for (const auto& line : sim->Matching("state ")) at[FieldOf(line, "device")] = FieldOf(line, "mac");
    }
    // Compares the records with the devices themselves: the MAC logged at an address must be the
    // one recorded for it. An address where no simulator logged a device gives an empty MAC and
    // fails.
    for (const auto& [address, mac] : holder) EXPECT_EQ(at[address], mac) << address;
    std::remove(secondRecord.c_str());
}

// The names make a failing case readable in the test list: the suffix is WithArp or
// WithoutCapNetRaw instead of an index.
INSTANTIATE_TEST_SUITE_P(Probes, ProvisionTwoStationsOnOneLink, testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "WithArp" : "WithoutCapNetRaw"); });

TEST_F(ProvisionEndToEnd, AStationKilledMidWriteIsReconciledFromItsJournalAtTheNextStart) {
    Network();
    StartQueue(3);
    const std::string journal = record + ".journal";
    // A journal left by an earlier test program with the same process id would name devices this
    // run has not seen. The fixture removes only the record, so the journal is handled here and at
    // the end of the test.
    std::remove(journal.c_str());
    {
        test::Child run(Provision(Pool(10) + "-" + Pool(20), {"--journal", journal}));
        // Killed once the first device has moved, before its read-back there.
        ASSERT_TRUE(test::WaitUntil([&] { return !queue->Matching("move ").empty(); }));
        // SIGKILL cannot be caught, so the station has no chance to note an outcome or tidy up.
        // What the next start knows comes from what was already on disk.
        run.Signal(SIGKILL);
        run.Finish();
    }
    // The pending claim is in the file, but RecordRows leaves such rows out, so zero means that no
    // outcome was written.
    EXPECT_EQ(RecordRows(record).size(), 0u) << "only its claim: " << ReadFile(record);
    // Two rows are expected from a count of one: the reconciled device is settled first and does
    // not count as one of this run's, so the station still provisions a new device.
    const auto again = test::Run(Provision(Pool(10) + "-" + Pool(20), {"--journal", journal, "--count-this-run", "1"}));
    EXPECT_EQ(again.exitCode, 0) << again.err;
    const auto rows = RecordRows(record);
    ASSERT_EQ(rows.size(), 2u) << ReadFile(record) << again.err;
    EXPECT_EQ(rows[0][kMac], "00-AC-6E-24-18-02");
    EXPECT_EQ(rows[0][kStatus], "ok");
    EXPECT_EQ(rows[0][kHost], Pool(10));
    EXPECT_EQ(rows[0].back(), "read back at " + Pool(10) + " after the station that wrote it stopped");
    EXPECT_NE(again.err.find("00-AC-6E-24-18-02 was in flight when a station stopped: ok"), std::string::npos) << again.err;
    EXPECT_EQ(rows[1][kIp], Pool(11)) << "the next device, the next address";
    // The journal has the outcome too: a third start reconciles nothing.
    const auto third = test::Run(Provision(Pool(10) + "-" + Pool(20), {"--journal", journal, "--dry-run"}));
    EXPECT_EQ(third.err.find("was in flight"), std::string::npos) << third.err;
    std::remove(journal.c_str());
}

// One damaged record and what the command must make of it. The message is a part of the error
// text, not the whole of it.
struct DamagedCase {
    const char* name;
    std::string tail;         // appended to a record of one device at .10
    bool skip;                // --skip-bad-records
    int exitCode;             // with no device waiting: 1 (the dry run finds none) or 2 (refused)
    std::string message;
};

// GoogleTest finds this function by the type of its argument and prints the case's name with a
// failure, instead of the raw bytes of the struct.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class ProvisionDamagedRecord : public ProvisionEndToEnd, public testing::WithParamInterface<DamagedCase> {};

TEST_P(ProvisionDamagedRecord, IsCutBackRefusedWithItsRowOrLeftOutWhenAsked) {
    // The undamaged row that stands before the damage in each case. It holds .10, the address the
    // pool is later reduced to, so a record that is accepted leaves nothing to give out.
    const std::string good = "2025-03-14T09:26:53+01:00,10.232.1.10,6024,6025,10.232.1.1,10.232.1.10,10.232.1.250,"
                             "255.255.255.0,00-AC-6E-24-18-02,ok,\r\n";
    // The header is the first record, the good row the second and the tail the third, which is why
    // the refusal of a bad row speaks of record 3.
    const std::string text = CsvRecord(RecordColumns()) + good + GetParam().tail;
    { std::ofstream(record, std::ios::binary) << text; }
    Network();
    // The pool of one address, the record's: nothing is written, whatever the record.
    std::vector<std::string> more;
    if (GetParam().skip) more.push_back("--skip-bad-records");
    const auto argv = Provision(Pool(10), more);
    // No queue is started. A run whose record is accepted still ends by itself, because the pool
    // is used up and there is no device to wait for.
    const auto run = test::Run(argv);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    if (GetParam().exitCode == 2) {
        EXPECT_EQ(ReadFile(record), text) << "a refused record is left as it is";
    }
    // Removes the numbered .torn- files that can appear beside the record when its cut-off last
    // line is dealt with; the fixture knows only the record itself.
    for (int n = 1; n < 3; ++n) std::remove((record + ".torn-" + std::to_string(n)).c_str());
}

// The first tail breaks off in the middle of an address and has no line end, so it can be cut
// back. The others are complete rows with a wrong value: an empty MAC, a host of three numbers, or
// .10 held for a second MAC. The last case repeats the empty MAC with --skip-bad-records, which
// turns the refusal, exit 2, into a run that ends with exit 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ProvisionDamagedRecord,
    testing::Values(
        // Exit 1: the record is taken, and its device uses the pool up.
        DamagedCase{"TornLastLine", "2025-03-14T09:27:00+01:00,10.23", false, 1, "was cut short"},
        DamagedCase{"BadMac",
                    "2025-03-14T09:27:00+01:00,10.232.1.11,6024,6025,10.232.1.1,10.232.1.11,10.232.1.250,255.255.255.0,,ok,\r\n",
                    false, 2, "record 3 (2025-03-14T09:27:00+01:00,10.232.1.11,"},
        DamagedCase{"BadHost",
                    "2025-03-14T09:27:00+01:00,10.232.1,6024,6025,10.232.1.1,10.232.1.11,10.232.1.250,255.255.255.0,"
                    "00-AC-6E-24-18-03,ok,\r\n",
                    false, 2, "): host: "},
        DamagedCase{"OneAddressTwoMacs",
                    "2025-03-14T09:27:00+01:00,10.232.1.10,6024,6025,10.232.1.1,10.232.1.10,10.232.1.250,255.255.255.0,"
                    "00-AC-6E-24-18-03,ok,\r\n",
                    false, 2, "both hold 10.232.1.10, for MACs 00-AC-6E-24-18-02 and 00-AC-6E-24-18-03"},
        DamagedCase{"BadRowLeftOutWhenAsked",
                    "2025-03-14T09:27:00+01:00,10.232.1.11,6024,6025,10.232.1.1,10.232.1.11,10.232.1.250,255.255.255.0,,ok,\r\n",
                    true, 1, ": left out"}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line that must be refused. RECORD among the arguments stands for the record's path,
// which the test fills in when it runs.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Does not use the network fixture: the arguments are refused before a device would be contacted,
// so these cases need neither root nor namespaces.
class ProvisionBadArguments : public testing::TestWithParam<BadCase> {};

// Refused before any socket is opened: the factory and pool addresses are loopback ones all the same.
TEST_P(ProvisionBadArguments, EndWithTwoAndSendNothing) {
    const std::string record = testing::TempDir() + "/tirvctl-provision-bad-" + std::to_string(getpid()) + ".csv";
    std::vector<std::string> argv = {TIRVCTL_PATH, "provision"};
    // The path holds the process id, so the table carries the word RECORD in its place and it is
    // exchanged here.
    for (const auto& arg : GetParam().args) argv.push_back(arg == "RECORD" ? record : arg);
    const auto ended = test::Run(argv);
    EXPECT_EQ(ended.exitCode, 2) << ended.err;
    EXPECT_NE(ended.err.find(GetParam().message), std::string::npos) << ended.err;
    // Errors belong on standard error; a script that reads the JSON lines from standard output
    // must get nothing from a refused call.
    EXPECT_EQ(ended.out, "");
    EXPECT_NE(access(record.c_str(), F_OK), 0) << "no record file is made";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProvisionBadArguments,
    testing::Values(
        BadCase{"NoPool", {"--factory", "127.0.0.141", "--record", "RECORD"}, "provision: give --pool"},
        BadCase{"NoRecord", {"--factory", "127.0.0.141", "--pool", "127.0.1.10-20"}, "provision: give --record FILE"},
        BadCase{"PoolOfNames", {"--factory", "127.0.0.141", "--pool", "pool.example", "--record", "RECORD"},
                "--pool: 'pool.example' is no address, range or network"},
        BadCase{"PoolHoldsTheFactory", {"--factory", "127.0.0.141", "--pool", "127.0.0.140-142", "--record", "RECORD"},
                "--pool: it holds the factory address 127.0.0.141"},
        BadCase{"FactoryNotAnAddress", {"--factory", "127.0.0", "--pool", "127.0.1.10-20", "--record", "RECORD"},
                "--factory: "},
        BadCase{"FactoryNetmaskNotAMask",
                {"--factory", "127.0.0.141", "--factory-netmask", "255.0.255.0", "--pool", "127.0.1.10-20", "--record",
                 "RECORD"},
                "--factory-netmask: '255.0.255.0' is no network mask of /1 to /30"},
        BadCase{"BadGateway", {"--factory", "127.0.0.141", "--pool", "127.0.1.10-20", "--gateway", "1.2.3", "--record", "RECORD"},
                "--gateway: "},
        BadCase{"CountTooLarge", {"--factory", "127.0.0.141", "--pool", "127.0.1.10-20", "--count", "65537", "--record", "RECORD"},
                "--count: "},
        BadCase{"NoIpAddressOption", {"--factory", "127.0.0.141", "--pool", "127.0.1.10-20", "--ip-address", "127.0.1.5",
                                      "--record", "RECORD"},
                "--ip-address"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProvisionEndToEnd, WithoutAnAddressOnTheFactorySubnetItSaysTheCommandThatAddsOne) {
    // The route to the factory address leaves by the link, without an address of its subnet.
    Network(false);
    StartQueue(1);
    // The missing address is reported but does not stop the run: the route is enough to reach the
    // device, and the exit code is still 0.
    const auto ended = test::Run(Provision(Pool(10) + "-" + Pool(20), {"--count", "1"}));
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_NE(ended.err.find("no address of this computer is on the factory address's subnet 10.232.0.0/24"),
              std::string::npos)
        << ended.err;
    // The advice has to name the link the command would really use, so the expected text is built
    // with this network's link name.
    EXPECT_NE(ended.err.find("'ip addr add 10.232.0.2/24 dev " + network->ToolLink() + "'"), std::string::npos)
        << ended.err;
}

// The two ways a run can end and still have to take back the address it added.
struct AddAddressCase {
    const char* name;
    bool bySignal;  // the run ends by SIGTERM, not by its count
};

void PrintTo(const AddAddressCase& c, std::ostream* os) { *os << c.name; }

class ProvisionAddAddress : public ProvisionEndToEnd, public testing::WithParamInterface<AddAddressCase> {};

TEST_P(ProvisionAddAddress, TheAddressAddedForTheRunIsRemovedAtItsEnd) {
    Network(false);
    const std::string added = std::string(ProvisionNetwork::kToolOnFactory) + "/24";
    // The station starts before there is a device, so it waits and the added address can be seen
    // in place. Started after the queue, it might be done and have removed the address before the
    // first look.
    test::Child run(Provision(Pool(10) + "-" + Pool(20), {"--count", "1", "--add-address", network->ToolLink()}));
    ASSERT_TRUE(test::WaitUntil([&] { return network->ToolAddresses().find(added) != std::string::npos; }))
        << network->ToolAddresses();
    // By signal, the station ends without having met a device. Otherwise the queue is started only
    // now, and its one device fills the count.
    if (GetParam().bySignal) {
        run.Signal(SIGTERM);
    } else {
        StartQueue(1);
    }
    const auto ended = run.Finish();
    EXPECT_EQ(ended.exitCode, GetParam().bySignal ? 143 : 0) << ended.err;
    EXPECT_NE(ended.err.find("added " + added + " to " + network->ToolLink()), std::string::npos) << ended.err;
    // The same look at the link as above, now after the end: the address must be gone whichever
    // way the run ended.
    EXPECT_EQ(network->ToolAddresses().find(added), std::string::npos) << network->ToolAddresses();
    if (!GetParam().bySignal) {
        EXPECT_EQ(RecordRows(record).size(), 1u);
    }
}

TEST_F(ProvisionEndToEnd, AnAddressLeftBehindByAKilledRunIsTakenAgainOnlyWhenItIsItsOwnAndRemovedAtTheEnd) {
    Network(false);
    const std::string added = std::string(ProvisionNetwork::kToolOnFactory) + "/24";
    {
        test::Child run(Provision(Pool(10) + "-" + Pool(20), {"--count-this-run", "1", "--add-address", network->ToolLink()}));
        ASSERT_TRUE(test::WaitUntil([&] { return network->ToolAddresses().find(added) != std::string::npos; }))
            << network->ToolAddresses();
        // SIGKILL leaves the station no chance to remove the address, which is the leftover the
        // second run has to deal with.
        run.Signal(SIGKILL);
        run.Finish();
    }
    // Makes sure that the address is really left over; if it had gone, the second run would simply
    // add it and the test would show nothing.
    ASSERT_NE(network->ToolAddresses().find(added), std::string::npos) << "left behind: " << network->ToolAddresses();
    // An address of the subnet that this tool did not add is never taken for its own.
    const std::string byHand = std::string(ProvisionNetwork::kFactorySubnet) + "3/24";
    // (Kept when the primary address of its subnet goes.)
    ASSERT_TRUE(network->Run({{"ip", "netns", "exec", network->Tool(), "sysctl", "-qw",
                               "net.ipv4.conf." + network->ToolLink() + ".promote_secondaries=1"},
                              {"ip", "-n", network->Tool(), "addr", "add", byHand, "dev", network->ToolLink()}}));
    StartQueue(1);
    // The second run gets the same link and record. It must recognise the leftover as its own
    // kind, use it for its device and remove it at the end.
    const auto ended = test::Run(Provision(Pool(10) + "-" + Pool(20), {"--count-this-run", "1", "--add-address",
                                                                        network->ToolLink()}));
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_NE(ended.err.find("taking again " + added + " on " + network->ToolLink() + ", left behind by an earlier run"),
              std::string::npos)
        << ended.err;
    EXPECT_EQ(network->ToolAddresses().find(added), std::string::npos) << network->ToolAddresses();
    // Linux drops the secondary addresses of a subnet together with the primary one unless
    // promote_secondaries is set. With it set above, the address added by hand can vanish only if
    // the command removes it.
    EXPECT_NE(network->ToolAddresses().find(byHand), std::string::npos) << "not its own: " << network->ToolAddresses();
}

INSTANTIATE_TEST_SUITE_P(Ends, ProvisionAddAddress,
                         testing::Values(AddAddressCase{"ByCount", false}, AddAddressCase{"BySigterm", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The README's example of a station, as printed there: its commands run with
// namespace and link names of this test's own and the built programs, in a
// folder of the test's own; what it prints is what the README shows.
TEST(ProvisionReadmeExample, PrintsWhatTheReadmeShows) {
    if (auto why = test::NetworkNamespacesUnavailable("for the README's example")) GTEST_SKIP() << *why;
    const std::string readme = ReadFile(TIRV_README_PATH);
    // The README is searched for the exact first command with its four spaces of indent. A change
    // to that line there must be made here too.
    const auto start = readme.find("    ip netns add prov-tool && ip netns add prov-dev\n");
    ASSERT_NE(start, std::string::npos) << "the example's first command";
    // The commands end at the first blank line, so the example must not have one in the middle.
    // The shown output is found in the same way: the first block after the words "which prints".
    const auto end = readme.find("\n\n", start);
    const auto printsAt = readme.find("which prints", end);
    const auto shown = readme.find("\n\n", printsAt) + 2;
    const auto shownEnd = readme.find("\n\n", shown);
    ASSERT_NE(shownEnd, std::string::npos);
    // Splits a block into lines and takes off the four spaces that mark it as code. For "    a\n
    // b" the first line ends at 5 and the second at 11, the length of the text, as it has no
    // newline. A line shorter than four characters would make substr throw.
    const auto indented = [](std::string text) {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            const auto next = std::min(text.find('\n', at), text.size());
            lines.push_back(text.substr(at, next - at).substr(4));
            at = next + 1;
        }
        return lines;
    };
    std::string script;
    for (const auto& line : indented(readme.substr(start, end - start))) script += line + "\n";
    const std::string pid = std::to_string(getpid());
    // The process id keeps two test programs from using the same names. The prefixes are short
    // because Linux allows a link name no more than 15 characters.
    const std::vector<std::pair<std::string, std::string>> own = {
        {"prov-tool", "prt" + pid}, {"prov-dev", "prd" + pid}, {"prov-host", "prh" + pid},
        {"build/sim/tirv-device-sim", TIRV_DEVICE_SIM_PATH}, {"build/cli/tirvctl", TIRVCTL_PATH}};
    for (const auto& [from, to] : own) {
        // Goes on after the inserted text. A built program's path may itself contain
        // build/cli/tirvctl, and searching from the same place again would then replace it without
        // end.
        for (auto at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size())) {
            script.replace(at, from.size(), to);
        }
    }
    const std::string folder = testing::TempDir() + "/readme-example-" + pid;
    test::Run({"mkdir", "-p", folder});
    // Its destructor also runs when a failed ASSERT leaves the test early, so the namespaces and
    // the folder do not stay on the machine. The commands' results are ignored, as a script that
    // failed early may not have made them.
    struct Gone {
        std::string pid, folder;
        ~Gone() {
            test::Run({"ip", "netns", "del", "prt" + pid});
            test::Run({"ip", "netns", "del", "prd" + pid});
            test::Run({"rm", "-rf", folder});
        }
    } gone{pid, folder};
    // The simulator in the background goes when the station is done.
    const auto ended = test::Run({"bash", "-ec", "cd \"$0\"\n" + script + "s=$?; kill $! 2>/dev/null; exit $s", folder});
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    std::string out, err;
    // The README shows both streams in one block. Lines that begin with "tirvctl: " are what the
    // command says on standard error, the rest is standard output, so each stream can be compared
    // exactly.
    for (const auto& line : indented(readme.substr(shown, shownEnd - shown))) {
        (line.starts_with("tirvctl: ") ? err : out) += line + "\n";
    }
    // The README leaves out the lines of a device that waits for its address's probe: their number is the probe's luck.
    std::string said;
    std::istringstream lines(ended.err);
    for (std::string line; std::getline(lines, line);) {
        // Only this one message is dropped, by its opening words. Any other line the command adds
        // to standard error must also be in the README, or the comparison below fails.
        if (!line.starts_with("tirvctl: Looking for a free address of the pool for ")) said += line + "\n";
    }
    EXPECT_EQ(ended.out, out);
    EXPECT_EQ(said, err) << ended.err;
}

}  // namespace
}  // namespace tirv::cli
