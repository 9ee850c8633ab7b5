// The tirvctl program against simulators and fake devices on loopback
// addresses of this test's own: what it prints, what it sends, and its exit
// statuses. Needs no root.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "fleet/Csv.h"
#include "fleet/Journal.h"
#include "support/HelpText.h"
#include "support/Loopback.h"
#include "support/Process.h"

namespace tirv::cli {
namespace {

using namespace fleet;

using test::Dotted;
using test::OwnLoopback;

// Fixture that gives each test one UDP port and a family of loopback addresses numbered by k. The
// program under test sits at number 1 and devices at 2 and up, so they can use the same port
// number without clashing. A test starts its simulators, runs the program through Tool, then
// checks both the program's output and what the simulators logged. Checks that nothing was sent
// rest on Tool, which waits for the simulators' logs before it returns.
class ToolLoopback : public testing::Test {
protected:
    // One number serves as the devices' port and as the port for replies, in ToolArgv and in
    // StartSim alike. The two must agree, or the replies go where nobody listens and every device
    // looks silent.
    std::uint16_t port = test::FreeLoopbackPort();
    std::string here = Dotted(OwnLoopback(1));

    // The low octet of the address is k itself: the case "{D}-3" below counts two addresses from
    // device 2. A k with no simulator started on it is a device that stays silent.
    std::string Device(int k) const { return Dotted(OwnLoopback(k)); }

    // Starts a simulator at device k and hands its ownership to the test. The fixture keeps just a
    // weak pointer, so the caller must hold the result for as long as the device should answer.
    // Options in extra come after the address and ports and change what the device holds or how it
    // behaves.
    std::shared_ptr<test::LoggedProcess> StartSim(int k, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {TIRV_DEVICE_SIM_PATH, "--address", Device(k), "--port", std::to_string(port),
                                         "--reply-port", std::to_string(port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto sim = std::make_shared<test::LoggedProcess>(argv, "state ");
        EXPECT_TRUE(sim->Started()) << "simulator at " << Device(k);
        // The address is kept beside the weak pointer because Tool needs it to send the simulator
        // a marker after each run.
        sims_.emplace_back(sim, OwnLoopback(k));
        return sim;
    }

    // tirvctl with this test's address and port; quick retries so silence is short.
    std::vector<std::string> ToolArgv(const std::vector<std::string>& args) const {
        // These are global options, so they stand before whatever the test passes; args may begin
        // with further global options and then the command. With --retries 1 a silent device gets
        // two attempts, which is where the "no reply after 2 attempts" and "2 writes sent"
        // expected below come from.
        std::vector<std::string> argv = {TIRVCTL_PATH, "--bind", here, "--port", std::to_string(port),
                                         "--reply-port", std::to_string(port), "--timeout", "150", "--retries", "1"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    // Every simulator has logged what the tool sent it when this returns.
    test::Ended Tool(std::vector<std::string> args, const std::string* input = nullptr) {
        // The program has ended before the first marker goes out, so a marker arrives behind the
        // datagrams of the run. A simulator that has dealt with its marker has therefore dealt
        // with those too. Without this step a check that a log is empty could pass merely because
        // the simulator had not got round to logging.
        auto ended = test::Run(ToolArgv(args), input);
        for (const auto& [sim, at] : sims_) {
            // A simulator whose test has already let go of it is skipped.
            if (auto alive = sim.lock()) {
                const std::uint32_t address = at;  // clang's lambdas take no structured binding
                alive->Settle([&](const std::string& marker) {
                    // The marker comes from number 250, apart from the program's address and the
                    // devices' own, and from port 0, so the system picks a free source port.
                    test::UdpPeer(0, OwnLoopback(250)).SendTo(address, port, marker);
                });
            }
        }
        return ended;
    }

private:
    std::vector<std::pair<std::weak_ptr<test::LoggedProcess>, std::uint32_t>> sims_;
};

// Parses CSV output and marks the test failed if it does not parse, yet returns no rows rather
// than stopping. Callers therefore assert the row count before they index. Row 0 is the header; in
// the rows of devices the cells are 0 host, 1 telemetry_port, 2 h323_port, 3 gateway, 4
// ip_address, 5 controller_ip, 6 netmask, 7 mac, 8 status and 9 detail.
std::vector<std::vector<std::string>> CsvOf(const std::string& text) {
    const auto records = ParseCsv(text);
    EXPECT_TRUE(records.value) << records.error;
    return records.value.value_or(CsvRecords{});
}

TEST_F(ToolLoopback, ReadListsEachTargetAndFailsForSilence) {
    auto a = StartSim(2);
    auto b = StartSim(3, {"--mac", "00-AC-6E-24-18-03", "--telemetry-port", "7000"});
    const auto ended = Tool({"--format", "csv", "read", Device(2), Device(3), Device(4)});
    // One silent target is enough for status 1, even though the other two were read.
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    const auto rows = CsvOf(ended.out);
    // The header and one row for each of the three targets, in the order they were given.
    ASSERT_EQ(rows.size(), 4u) << ended.out;
    // CSV goes out row by row: the later of two devices with one IP address names the earlier.
    EXPECT_EQ(rows[1], (std::vector<std::string>{Device(2), "6024", "6025", "192.168.119.1", "192.168.119.141",
                                                  "192.168.119.240", "255.255.255.0", "00-AC-6E-24-18-02", "ok", ""}));
    EXPECT_EQ(rows[2][1], "7000");
    EXPECT_EQ(rows[2][7], "00-AC-6E-24-18-03");
    EXPECT_EQ(rows[2][9], "same ip_address as " + Device(2));
    EXPECT_EQ(rows[3], (std::vector<std::string>{Device(4), "", "", "", "", "", "", "", "no-reply",
                                                  "no reply after 2 attempts"}));
    // The time it took ends the line: "in 0.3 s".
    const std::string counts = "tirvctl: read: 3 targets: 2 ok, 1 no-reply in ";
    // The time varies, so its form is checked instead of its value: after the counts come digits
    // and dots up to the " s" and line end. For "0.3 s" the first other character must be the
    // space, which lies three characters before the end of the text.
    EXPECT_TRUE(ended.err.starts_with(counts) && ended.err.ends_with(" s\n") &&
                ended.err.find_first_not_of("0123456789.", counts.size()) == ended.err.size() - 3)
        << ended.err;
    // Each device got its reply back inside the echo, as from the window.
    EXPECT_EQ(a->Matching("recv ", "kind=echo").size(), 1u);
}

// The details of a read's rows in one of tirvctl's formats.
std::vector<std::string> DetailsOf(const std::string& format, const std::string& out) {
    std::vector<std::string> details;
    std::istringstream lines(out);
    std::string line;
    // The table has no separators to split on, so the detail is found by its first word "same ".
    // Another kind of detail would come back as empty here, which is enough for the one test that
    // uses this function.
    if (format == "text") {
        // The detail ends each line of the table.
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) {
            const auto at = line.find("same ");
            details.push_back(at == std::string::npos ? "" : line.substr(at));
        }
    } else if (format == "csv") {
        const auto rows = CsvOf(out);
        // Starts at 1 to pass over the header. The checked at(9) throws for a short row instead of
        // reading past its end.
        for (std::size_t i = 1; i < rows.size(); ++i) details.push_back(rows[i].at(9));
    } else if (format == "json") {
        // The json format is one array for the whole run, whereas jsonl, in the last branch, is
        // one object on each line and is parsed line by line.
        for (const auto& row : nlohmann::json::parse(out)) details.push_back(row["detail"]);
    } else {
        while (std::getline(lines, line)) details.push_back(nlohmann::json::parse(line)["detail"]);
    }
    return details;
}

// Rows written at the end (the text table; every format to a terminal, which
// script(1) gives tirvctl) flag every holder of a shared value; rows written
// one by one as they come flag each later holder with the earlier ones.
TEST_F(ToolLoopback, SharedAddressesAreFlaggedInEveryFormat) {
    // The two devices differ in their MAC but share the simulator's default ip_address, so that
    // address is the one value to be flagged.
    auto a = StartSim(2);
    auto b = StartSim(3, {"--mac", "00-AC-6E-24-18-03"});
    const std::string second = "same ip_address as " + Device(2);
    const std::string first = "same ip_address as " + Device(3);
    // The expected details depend on when rows are written. For csv to a pipe the row of device 2
    // is out before device 3 is compared, hence {"", second}; to a terminal both rows wait for the
    // end, hence {first, second}.
    const struct {
        const char* format;
        bool terminal;
        std::vector<std::string> details;  // of the rows of devices 2 and 3
    } cases[] = {{"text", false, {first, second}},  {"csv", false, {"", second}},
                 {"json", false, {"", second}},     {"jsonl", false, {"", second}},
                 {"text", true, {first, second}},   {"csv", true, {first, second}},
                 {"json", true, {first, second}},   {"jsonl", true, {first, second}}};
    for (const auto& c : cases) {
        // On a terminal both output streams arrive mixed in one text, so --quiet is given to keep
        // lines other than the rows out of what DetailsOf parses.
        const std::vector<std::string> args = {"--quiet", "--format", c.format, "read", Device(2), Device(3)};
        test::Ended ended;
        if (c.terminal) {
            std::string command;
            // script takes one shell command line, so each argument is wrapped in single quotes.
            // That holds as long as no argument contains a single quote itself, which is so for
            // these.
            for (const auto& arg : ToolArgv(args)) command += "'" + arg + "' ";
            // With -e, script returns the exit status of the command it ran, so the check below is
            // of tirvctl's own status. The typescript goes to /dev/null and the terminal's text is
            // read from script's standard output.
            ended = test::Run({"script", "-qec", command, "/dev/null"});
            std::erase(ended.out, '\r');  // the terminal's line ends, and CSV's own
        } else {
            ended = Tool(args);
        }
        EXPECT_EQ(ended.exitCode, 0) << c.format << ended.err;
        EXPECT_EQ(DetailsOf(c.format, ended.out), c.details) << c.format << (c.terminal ? " to a terminal\n" : "\n")
                                                             << ended.out;
    }
}

// A scan stopped by SIGINT half way drops the reads not ended and still
// writes one whole JSON array of the rows that were final.
TEST_F(ToolLoopback, AJsonScanStoppedHalfWayIsOneWholeArray) {
    auto early = StartSim(2);
    auto later = StartSim(3);
    auto last = StartSim(40);
    // A range is the first address, a dash and the last octet of the end address. This one covers
    // the 39 addresses from device 2 to device 40.
    const std::string range = Device(2) + "-" + std::to_string(OwnLoopback(40) & 255);
    // Started as a child instead of through Tool, since the test must act while the scan is still
    // running. The low --rate spreads the sends out, so that device 40 is still far off when the
    // signal comes.
    test::Child scan(ToolArgv({"--rate", "10", "--format", "json", "scan", range}));
    // Addresses are taken in rising order, so a read seen at device 3 means device 2 was asked
    // before it and has had time to become a final row. Signalling earlier could leave nothing to
    // list.
    ASSERT_TRUE(test::WaitUntil([&] { return !later->Matching("recv ", "kind=read").empty(); }));
    scan.Signal(SIGINT);
    const auto ended = scan.Finish();
    // 130 is 128 plus 2, the number of SIGINT, as a shell reports a program ended by that signal.
    EXPECT_EQ(ended.exitCode, 130) << ended.err;
    EXPECT_NE(ended.err.find("stopped by SIGINT"), std::string::npos) << ended.err;
    const auto json = nlohmann::json::parse(ended.out);
    ASSERT_TRUE(json.is_array()) << ended.out;
    // Must hold before json[0] is used: indexing a constant JSON array past its end is undefined.
    ASSERT_FALSE(json.empty()) << ended.out;
    EXPECT_EQ(json[0]["host"], Device(2));
    EXPECT_EQ(json[0]["status"], "ok");
    for (const auto& row : json) EXPECT_NE(row["host"], Device(40)) << ended.out;
    EXPECT_TRUE(last->Matching("recv ", "kind=read").empty()) << "nothing went out after the stop";
}

// Four addresses are scanned and one has a simulator. In a scan silence is no failure: the three
// silent addresses yield no row and the status stays 0, unlike the read above, which lists them as
// no-reply and ends with 1.
TEST_F(ToolLoopback, ScanListsOnlyWhatAnswersAndJsonParses) {
    auto a = StartSim(3);
    const auto range = Dotted(OwnLoopback(2)) + "-" + std::to_string(OwnLoopback(5) & 255);
    const auto ended = Tool({"--format", "json", "scan", range});
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    const auto json = nlohmann::json::parse(ended.out);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["host"], Device(3));
    // The port is a JSON number; the text "6024" would not compare equal.
    EXPECT_EQ(json[0]["telemetry_port"], 6024);
}

TEST_F(ToolLoopback, WriteSendsTheWindowsCommandsAndReadsThemBack) {
    auto sim = StartSim(2);
    const auto before = std::time(nullptr);
    // Two of the seven settings are given. The MAC is taken as free text, so the short "00-11-22"
    // is a valid value.
    const auto ended = Tool({"--format", "csv", "write", Device(2), "--telemetry-port", "6100", "--mac", "00-11-22"});
    ASSERT_EQ(ended.exitCode, 0) << ended.err << ended.out;
    const auto rows = CsvOf(ended.out);
    ASSERT_EQ(rows.size(), 2u);
    // The row shows what the read after the write returned, so 6100 here means the simulator took
    // the new port.
    EXPECT_EQ(rows[1][1], "6100");
    EXPECT_EQ(rows[1][8], "ok");

    const auto received = sim->Matching("recv ");
    // The order matters: a read and its echo, the write, the clock, then the read that checks the
    // result, with one more datagram after it. The program must know the current settings before
    // it writes, because one write carries all of them.
    ASSERT_EQ(received.size(), 6u) << testing::PrintToString(sim->Lines());
    EXPECT_NE(received[0].find("kind=read"), std::string::npos);
    EXPECT_NE(received[1].find("kind=echo"), std::string::npos);
    EXPECT_NE(received[2].find("kind=write result=ok text=\"<17D4#1789#C0.A8.77.01#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.00#00-11-22>\""),
              std::string::npos)
        << received[2];
    EXPECT_NE(received[3].find("kind=clock result=ok"), std::string::npos) << received[3];
    EXPECT_NE(received[4].find("kind=read"), std::string::npos);
    // State lines with a weekday are those logged for a clock command, so one line means the clock
    // was set once.
    const auto states = sim->Matching("state ", "weekday=");
    ASSERT_EQ(states.size(), 1u);
    // The clock is this computer's local time when the command went out.
    std::tm local{};
    localtime_r(&before, &local);
    char year[8];
    // Some moments pass between taking this time and the sending of the clock, so the year alone
    // is compared. "2024-" and its terminating zero need six of the eight bytes.
    std::strftime(year, sizeof year, "%Y-", &local);
    EXPECT_NE(states[0].find(std::string("clock=") + year), std::string::npos) << states[0];
}

TEST_F(ToolLoopback, NoClockNoVerifySendsTheWriteAlone) {
    auto sim = StartSim(2);
    // The read before the write cannot be switched off with these options: it supplies the six
    // settings that are not given. Hence two datagrams are expected below, the read and the write.
    const auto ended = Tool({"write", Device(2), "--h323-port", "7000", "--no-clock", "--no-verify", "--no-echo"});
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    // With no read afterwards the result is unknown, so the status is "sent" and not "ok".
    EXPECT_NE(ended.out.find(" sent "), std::string::npos) << ended.out;
    const auto received = sim->Matching("recv ");
    ASSERT_EQ(received.size(), 2u) << testing::PrintToString(received);
    EXPECT_NE(received[1].find("kind=write result=ok"), std::string::npos);
}

// One write that must be refused. The table is built when the tests are registered, before a
// fixture and its addresses exist, so texts hold {3} where the address of device 3 belongs and the
// test body fills it in. The name becomes part of the test's name, so it may hold letters, digits
// and underscores but no spaces.
struct RefusedCase {
    const char* name;
    std::vector<std::string> fields;
    std::string detail;
};

// Joins the simulators and Tool of the fixture with GetParam, so each row of the table below runs
// with fresh simulators.
class RefusedWrite : public ToolLoopback, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedWrite, SendsNoWriteAndSaysWhy) {
    auto sim = StartSim(2);
    auto other = StartSim(3, {"--mac", "OTHER-MAC"});
    const auto withOther = [&](std::string text) {
        // Replaces each {3} in turn and searches again from the start. The loop ends because an
        // address never contains the text it replaces.
        for (std::size_t at; (at = text.find("{3}")) != std::string::npos;) text.replace(at, 3, Device(3));
        return text;
    };
    std::vector<std::string> args = {"--format", "csv", "write", Device(2)};
    for (const auto& field : GetParam().fields) args.push_back(withOther(field));
    const auto ended = Tool(args);
    // Refusal depends on what the device holds, so it comes after a read and counts as a failed
    // device with status 1. Arguments that are wrong in themselves end with 2, as in BadArguments.
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    const auto rows = CsvOf(ended.out);
    ASSERT_EQ(rows.size(), 2u) << ended.out;
    EXPECT_EQ(rows[1][8], "refused");
    EXPECT_EQ(rows[1][9], withOther(GetParam().detail));
    // Reads are allowed, since the checks need them. Neither the write nor the clock may go out,
    // so a refused device keeps both its settings and its time.
    EXPECT_TRUE(sim->Matching("recv ", "kind=write").empty());
    EXPECT_TRUE(sim->Matching("recv ", "kind=clock").empty());
    EXPECT_TRUE(other->Matching("recv ", "kind=write").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedWrite,
    testing::Values(
        RefusedCase{"HoleInNetmask", {"--netmask", "255.0.255.0"}, "netmask 255.0.255.0 is not a contiguous mask of 1 to 32 bits"},
        RefusedCase{"BroadcastAddress", {"--ip-address", "192.168.119.255"},
                    "ip_address 192.168.119.255 is the broadcast address of 192.168.119.0/24"},
        RefusedCase{"GatewayOutside", {"--gateway", "10.0.0.1"},
                    "gateway 10.0.0.1 is outside the subnet 192.168.119.0 of ip_address 192.168.119.141 and netmask "
                    "255.255.255.0"},
        // --force passes the subnet checks but never an address another device answers at.
        RefusedCase{"ConflictEvenWithForce", {"--ip-address", "{3}", "--force"},
                    "address conflict: the device with MAC OTHER-MAC answers at {3}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolLoopback, ForcedMoveThatTheDeviceHoldsButDoesNotYetAnswerAtIsOk) {
    // The single simulator keeps its address, as a device does that takes a new
    // one only at its next start.
    auto sim = StartSim(2);
    const auto ended = Tool({"--format", "csv", "write", Device(2), "--ip-address", Device(9), "--force"});
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    const auto rows = CsvOf(ended.out);
    ASSERT_EQ(rows.size(), 2u) << ended.out;
    // The device reports the new address in its settings although it was reached at the old one,
    // and this is why the status is ok and not mismatch.
    EXPECT_EQ(rows[1][4], Device(9));
    EXPECT_EQ(rows[1][8], "ok");
    EXPECT_EQ(rows[1][9], "answers at " + Device(2) + ", not yet at " + Device(9) + "; forced: gateway 192.168.119.1 is outside the subnet " +
                              Dotted(OwnLoopback(0)) + " of ip_address " + Device(9) + " and netmask 255.255.255.0");
    // The overridden check is also a warning on standard error, so it is seen even when the rows
    // go to a file.
    EXPECT_NE(ended.err.find("tirvctl: warning: " + Device(2) + ": forced: gateway"), std::string::npos) << ended.err;
}

TEST_F(ToolLoopback, DryRunReadsAndChecksButSendsNothingElse) {
    auto sim = StartSim(2);
    const std::string journal = testing::TempDir() + "/dry-run-" + std::to_string(getpid()) + ".csv";
    // Process ids come round again, so a file left by an earlier run is removed first; otherwise
    // the check that no journal was created would fail without cause.
    std::remove(journal.c_str());
    const auto ended = Tool({"--format", "csv", "write", Device(2), "--telemetry-port", "6100", "--dry-run", "--journal", journal});
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    const auto rows = CsvOf(ended.out);
    // A dry run gives two rows for its one device: the settings as they are, then as they would
    // be.
    ASSERT_EQ(rows.size(), 3u) << ended.out;
    EXPECT_EQ(rows[1][1], "6024");
    EXPECT_EQ(rows[1][8], "current");
    EXPECT_EQ(rows[2][1], "6100");
    EXPECT_EQ(rows[2][8], "dry-run");
    // The same command a real write would carry: port 6100 as 17D4 and the other six settings, the
    // MAC included, as the device reported them.
    EXPECT_EQ(rows[2][9], "would send <17D4#1789#C0.A8.77.01#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.00#00-AC-6E-24-18-02>");
    const auto received = sim->Matching("recv ");
    ASSERT_EQ(received.size(), 2u) << testing::PrintToString(received);
    EXPECT_NE(received[0].find("kind=read"), std::string::npos);
    EXPECT_NE(received[1].find("kind=echo"), std::string::npos);
    // Opening a missing file for reading fails and the stream converts to false, so this holds
    // when there is no journal.
    EXPECT_FALSE(std::ifstream(journal)) << "a dry run created the journal";
}

// A dry run checks the journal as the real run would open it, and writes nothing to it.
TEST_F(ToolLoopback, DryRunChecksTheJournalWithoutWritingToIt) {
    auto sim = StartSim(2);
    const std::string dir = testing::TempDir() + "/dry-run-journals-" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // One journal path and what the dry run should make of it. The content is both what the file
    // holds beforehand and what it must still hold afterwards; exists says whether the file is
    // there, before and after.
    struct Case {
        std::string name, file, content;
        bool exists;
        int exitCode;
        std::string message;
    };
    // Status 2 marks a journal that the real run could not use. An empty message is found in any
    // text, so the first case checks no message, just its status and that the file was not
    // created.
    const std::vector<Case> cases = {
        {"a new file", "new.csv", "", false, 0, ""},
        {"no such folder", "none/new.csv", "", false, 2, "cannot create"},
        {"not a journal", "backup.csv", "host,telemetry_port\r\n10.0.0.5,6024\r\n", true, 2, "is not a tirvctl journal"},
        {"a folder", "folder", "", true, 2, "cannot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.file;
        if (c.file == "folder") std::filesystem::create_directory(path);
        else if (c.exists) std::ofstream(path) << c.content;
        const auto ended = Tool({"write", Device(2), "--telemetry-port", "6100", "--dry-run", "--journal", path});
        EXPECT_EQ(ended.exitCode, c.exitCode) << ended.err;
        EXPECT_NE(ended.err.find(c.message), std::string::npos) << ended.err;
        // A folder has no text to compare, so the remaining checks are left out for it.
        if (c.file == "folder") continue;
        std::ifstream in(path);
        EXPECT_EQ(bool(in), c.exists) << "a dry run created " << path;
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // For a file that does not exist the stream yields no characters, which equals the empty
        // content of those cases.
        EXPECT_EQ(text, c.content) << "a dry run wrote to the journal";
    }
    // An earlier journal: checked, and left byte for byte.
    const std::string earlier = dir + "/earlier.csv";
    // A real run that makes a journal with records in it. Port 6024 is what the simulator holds
    // already, so its settings stay the same, and --always has the write sent regardless.
    ASSERT_EQ(Tool({"write", Device(2), "--telemetry-port", "6024", "--always", "--journal", earlier}).exitCode, 0);
    std::ifstream before(earlier);
    const std::string kept((std::istreambuf_iterator<char>(before)), {});
    EXPECT_EQ(Tool({"write", Device(2), "--telemetry-port", "6100", "--dry-run", "--journal", earlier}).exitCode, 0);
    std::ifstream after(earlier);
    // Compares the text before and after, so a changed or added record would show.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), kept);
    std::filesystem::remove_all(dir);
}

TEST_F(ToolLoopback, ApplyFromStandardInputWritesTheGoodRowsAndJournalsEach) {
    auto a = StartSim(2);
    auto b = StartSim(3);
    const std::string journal = testing::TempDir() + "/journal-" + std::to_string(getpid()) + ".csv";
    std::remove(journal.c_str());
    // Five rows in one file: a new port, a MAC that cannot be sent, a device that is absent, a MAC
    // with a comma in quotes, and device 2 again with nothing to change. An empty cell leaves that
    // setting as the device has it.
    const std::string input = "host,telemetry_port,mac\n" + Device(2) + ",6100,\n" + Device(5) + ",,bad#mac\n" +
                              Device(4) + ",6200,\n" + Device(3) + ",,\"quoted, mac\"\n" + Device(2) + ",,\n";
    const auto ended = Tool({"--format", "csv", "apply", "-", "--journal", journal, "--no-clock"}, &input);
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    const auto rows = CsvOf(ended.out);
    // Rows come out in the order of the file, one for each input row, after the header. A bad row
    // does not stop the good ones, but it does make the status 1.
    ASSERT_EQ(rows.size(), 6u) << ended.out;
    EXPECT_EQ(rows[1][8], "ok");
    EXPECT_EQ(rows[2][8], "error");
    EXPECT_EQ(rows[2][9], "mac: 'bad#mac' holds '#', which would break the write command");
    EXPECT_EQ(rows[3][8], "no-reply");
    EXPECT_EQ(rows[4][8], "ok");
    EXPECT_EQ(rows[4][7], "quoted, mac");
    EXPECT_EQ(rows[5][8], "error");
    // Rows are counted from 1 without the header, so row 1 is the first line for device 2. The
    // repeat is an error although it asks for no change.
    EXPECT_EQ(rows[5][9], "the same device as row 1");
    // Exactly one write for each good device: the repeated row for device 2 sent nothing.
    EXPECT_EQ(a->Matching("recv ", "kind=write").size(), 1u);
    EXPECT_EQ(b->Matching("recv ", "kind=write").size(), 1u);

    // Each written device has its pending record before its outcome; the rest only an outcome.
    std::ifstream in(journal);
    const auto text = std::string((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(CsvOf(text)[0][0], "time");
    const auto records = ReadJournal(text);
    ASSERT_TRUE(records.value) << records.error;
    // Two written devices give two records each, the two error rows and the silent device one
    // each: 4 + 2 + 1 = 7.
    ASSERT_EQ(records.value->size(), 7u) << text;
    // Two views of the same records: the hosts under each status, and the statuses of each host in
    // the order of the journal. Device 2 appears under pending, ok and error, the last for its
    // repeated row.
    std::map<std::string, std::vector<std::string>> byStatus;
    std::map<std::string, std::vector<Status>> ofHost;
    for (const JournalEntry& record : *records.value) {
        // The record of a successful write carries the settings from both sides of it. Those from
        // before are what a rollback needs.
        if (record.host == Device(2) && record.status == Status::Ok) {
            EXPECT_EQ(record.before->TelemetryPort, "6024");
            EXPECT_EQ(record.after->TelemetryPort, "6100");
        }
        byStatus[std::string(StatusName(record.status))].push_back(record.host);
        ofHost[record.host].push_back(record.status);
    }
    EXPECT_EQ(byStatus["ok"].size(), 2u);
    EXPECT_EQ(byStatus["pending"].size(), 2u);
    EXPECT_EQ(byStatus["error"].size(), 2u);
    EXPECT_EQ(byStatus["no-reply"], std::vector<std::string>{Device(4)});
    // Order matters here: the pending record has to come before the outcome, so that a run cut off
    // in between leaves a trace of the write it had begun.
    EXPECT_EQ(ofHost[Device(3)], (std::vector<Status>{Status::Pending, Status::Ok}));
    std::remove(journal.c_str());
}

// A journal whose last record was cut short is read without it; a bad
// record elsewhere is left out only with --skip-bad-records; each gets a warning.
TEST_F(ToolLoopback, RollbackWarnsOfEachRecordItLeavesOut) {
    // The device starts with the port the journal says was written, so the first rollback has
    // something to undo.
    auto sim = StartSim(2, {"--telemetry-port", "6100"});
    const DeviceSettings before{"6024",          "6025",          "192.168.119.1", "192.168.119.141",
                                "192.168.119.240", "255.255.255.0", "00-AC-6E-24-18-02"};
    DeviceSettings after = before;
    after.TelemetryPort = "6100";
    // The record is still pending, with no outcome after it, and the rollback is expected to
    // restore the device all the same.
    const std::string record = JournalRecord({JournalTime(0), "j", Device(2), before, after, Status::Pending, ""});
    const std::string journal = testing::TempDir() + "/cut-" + std::to_string(getpid()) + ".csv";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> args;
        std::string warning;
        std::string status;
    } cases[] = {
        {"cut short", JournalHeader() + record + record.substr(0, 50), {},
         "the last record (line 3) is cut short; it is left out", "ok"},
        {"a bad record skipped", JournalHeader() + "x,y\r\n" + record, {"--skip-bad-records"},
         "line 2 has 2 cells, the header 19; it is left out", "unchanged"},
    };
    // The cases share one simulator and their order counts. The first writes 6024 back and ends
    // ok; the second finds 6024 there already and ends unchanged.
    for (const auto& c : cases) {
        { std::ofstream(journal, std::ios::binary) << c.text; }
        std::vector<std::string> args = {"--format", "csv", "rollback", journal};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto ended = Tool(args);
        EXPECT_EQ(ended.exitCode, 0) << c.name << ": " << ended.err;
        EXPECT_NE(ended.err.find("tirvctl: warning: journal " + journal + ": " + c.warning + "\n"), std::string::npos)
            << c.name << ": " << ended.err;
        const auto rows = CsvOf(ended.out);
        ASSERT_EQ(rows.size(), 2u) << c.name << ": " << ended.out;
        EXPECT_EQ(rows[1][8], c.status) << c.name << ": " << rows[1][9];
        EXPECT_EQ(rows[1][1], "6024") << c.name;
    }
    // One write over both cases, which is the proof that the unchanged device was left alone.
    EXPECT_EQ(sim->Matching("recv ", "kind=write").size(), 1u);
    std::remove(journal.c_str());
}

// A canary that fails, or too many failures, leave the later rows unstarted.
TEST_F(ToolLoopback, StagedApplyStopsStartingRows) {
    // Each case lists the statuses of four rows. With --jobs 1 rows start one at a time, so for
    // --max-failures 2 the mismatch of device 2 and the silence of device 4 are the two failures,
    // and device 5 is not started. With more jobs it could be under way before the second failure
    // was known.
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> statuses;  // of the rows for devices 2 (keeps its settings), 3, 4 (absent), 5
        std::string skipped;
    } cases[] = {
        {"canary", {"--canary", "1"}, {"mismatch", "skipped", "skipped", "skipped"},
         "not started: canary row 1 (" + Device(2) + ") ended mismatch"},
        // The canaries go out together; the rest wait for both.
        {"two canaries", {"--canary", "2"}, {"mismatch", "ok", "skipped", "skipped"},
         "not started: canary row 1 (" + Device(2) + ") ended mismatch"},
        {"max failures", {"--max-failures", "2", "--jobs", "1"}, {"mismatch", "ok", "no-reply", "skipped"},
         "not started: 2 rows failed (--max-failures 2)"},
        {"one failure", {"--max-failures", "1", "--jobs", "1"}, {"mismatch", "skipped", "skipped", "skipped"},
         "not started: 1 row failed (--max-failures 1)"},
    };
    // This simulator logs writes but does not take them, so the read after a write finds the old
    // settings and the row ends as mismatch. Number 4 has no simulator.
    auto stubborn = StartSim(2, {"--ignore-writes"});
    auto good = StartSim(3);
    auto last = StartSim(5);
    for (const auto& c : cases) {
        const std::string input = "host,telemetry_port\n" + Device(2) + ",6100\n" + Device(3) + ",6100\n" + Device(4) +
                                  ",6100\n" + Device(5) + ",6100\n";
        // --always matters because the simulators live through the cases: device 3 holds 6100
        // after the second case and must still be written in the third for the count at the end.
        std::vector<std::string> args = {"--format", "csv", "apply", "-", "--no-clock", "--always"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto ended = Tool(args, &input);
        EXPECT_EQ(ended.exitCode, 1) << c.name;
        const auto rows = CsvOf(ended.out);
        ASSERT_EQ(rows.size(), 5u) << c.name << ended.out;
        for (std::size_t i = 0; i < c.statuses.size(); ++i) {
            // The statuses are those of the data rows, so index i belongs to output row i + 1,
            // after the header.
            EXPECT_EQ(rows[i + 1][8], c.statuses[i]) << c.name << " row " << i + 1 << ": " << rows[i + 1][9];
            if (c.statuses[i] == "skipped") {
                EXPECT_EQ(rows[i + 1][9], c.skipped) << c.name;
            }
        }
    }
    // Only the rows started were written: the stubborn device twice (the write, and once more for --retries 1) per case.
    EXPECT_EQ(stubborn->Matching("recv ", "kind=write").size(), 8u);
    // Device 3 was started in two cases, "two canaries" and "max failures", and took the write the
    // first time in each.
    EXPECT_EQ(good->Matching("recv ", "kind=write").size(), 2u);
    // Device 5 was skipped in all four cases and did not get even a read.
    EXPECT_TRUE(last->Matching("recv ").empty());
}

// No write makes a device its own gateway, forced or not: neither a new IP
// address at its gateway's nor one written with the same gateway.
TEST_F(ToolLoopback, AnIpAddressThatIsTheGatewayIsRefusedForcedOrNot) {
    // The device's gateway is number 7, so moving the device to number 7 collides with a setting
    // that the command itself does not mention.
    auto sim = StartSim(2, {"--gateway", Device(7)});
    // In both changes the second element is the new address, which is why change[1] can fill in
    // the expected message. The first relies on the gateway read from the device, the second gives
    // both values; --force does not help the first.
    for (const auto& change : {std::vector<std::string>{"--ip-address", Device(7), "--force"},
                               std::vector<std::string>{"--ip-address", Device(6), "--gateway", Device(6)}}) {
        std::vector<std::string> args = {"--format", "csv", "write", Device(2)};
        args.insert(args.end(), change.begin(), change.end());
        const auto ended = Tool(args);
        EXPECT_EQ(ended.exitCode, 1) << ended.err;
        const auto rows = CsvOf(ended.out);
        ASSERT_EQ(rows.size(), 2u) << ended.out;
        EXPECT_EQ(rows[1][8], "refused");
        EXPECT_EQ(rows[1][9], "ip_address " + change[1] + " is the gateway's address too: a device cannot be its own gateway");
    }
    // A port written to a device found as its own gateway is no such write.
    auto own = StartSim(3, {"--gateway", Device(3), "--ip-address", Device(3)});
    // The device already has its own address as gateway, and this write touches neither of the
    // two, so the rule does not block it. Otherwise such a device could not be given another port.
    EXPECT_EQ(Tool({"write", Device(3), "--telemetry-port", "6100", "--no-clock"}).exitCode, 0);
    EXPECT_TRUE(sim->Matching("recv ", "kind=write").empty());
    EXPECT_EQ(own->Matching("recv ", "kind=write").size(), 1u);
}

// A device that kept every setting from before, at its old address, got no
// write: the detail says so, moved or not.
TEST_F(ToolLoopback, AllWritesLostSaysTheDeviceHoldsItsSettingsFromBefore) {
    auto stubborn = StartSim(2, {"--ignore-writes"});
    // The same loss in two forms: a port that was not taken, and a move that did not happen. The
    // move needs --force because the gateway lies outside the new subnet.
    for (const auto& change : {std::vector<std::string>{"--telemetry-port", "6100"},
                               std::vector<std::string>{"--ip-address", Device(9), "--force"}}) {
        std::vector<std::string> args = {"--format", "csv", "write", Device(2), "--no-clock"};
        args.insert(args.end(), change.begin(), change.end());
        const auto ended = Tool(args);
        EXPECT_EQ(ended.exitCode, 1) << ended.err;
        const auto rows = CsvOf(ended.out);
        ASSERT_EQ(rows.size(), 2u) << ended.out;
        EXPECT_EQ(rows[1][8], "mismatch");
        // rfind with position 0 looks at the start of the text alone, so this is a test for a
        // prefix. Two writes are the first one and the single retry.
        EXPECT_EQ(rows[1][9].rfind("holds its settings from before: no write arrived (2 writes sent)", 0), 0u)
            << rows[1][9];
        // "not yet at" is for a device that holds the new address but still answers at the old
        // one. Here the old address is also what the device reports, so saying it would promise a
        // move that is not coming.
        EXPECT_EQ(rows[1][9].find("not yet at"), std::string::npos) << rows[1][9];
    }
}

// A device value tirvctl could not restore is never sent back; the option named replaces it.
TEST_F(ToolLoopback, ADevicesOwnValueThatCannotBeWrittenBackIsRefused) {
    // A MAC with an escape sequence: a complete reply, but no write may carry it.
    auto sim = StartSim(2, {"--mac", "00\x1B[2J"});
    // Just a port is asked for, but the write carries all seven settings, so the device's unusable
    // MAC would have to go back with it.
    const auto refused = Tool({"--format", "csv", "write", Device(2), "--h323-port", "6000"});
    EXPECT_EQ(refused.exitCode, 1);
    auto rows = CsvOf(refused.out);
    ASSERT_EQ(rows.size(), 2u) << refused.out << refused.err;
    EXPECT_EQ(rows[1][8], "refused");
    EXPECT_EQ(rows[1][9], "mac '00\x1B[2J' holds a control character: the device's own value cannot be written back; "
                          "give --mac (apply: a mac column) to replace it");
    EXPECT_TRUE(sim->Matching("recv ", "kind=write").empty());

    // The given MAC takes the place of the one that was read, so the same write now goes through.
    const auto replaced = Tool({"--format", "csv", "write", Device(2), "--h323-port", "6000", "--mac", "00-AC-6E-24-18-02"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err << replaced.out;
    // Counts over both runs, so it also confirms that the refused one sent no write.
    EXPECT_EQ(sim->Matching("recv ", "kind=write").size(), 1u);
}

// SIGINT lets the device in flight finish; a second one ends the program at once.
TEST_F(ToolLoopback, ASecondSigintEndsAtOnce) {
    // The reply takes five seconds, which leaves a wide gap in which the device is in flight.
    auto slow = StartSim(2, {"--reply-delay", "5000"});
    const std::string input = "host,telemetry_port\n" + Device(2) + ",6100\n" + Device(3) + ",6100\n";
    // The arguments are built here instead of by ToolArgv, whose 150 ms timeout would give up long
    // before the delayed reply. With 20 seconds and no retries the program goes on waiting for
    // this one device, and --jobs 1 keeps the second row from starting.
    test::Child apply({TIRVCTL_PATH, "--bind", here, "--port", std::to_string(port), "--reply-port",
                       std::to_string(port), "--timeout", "20000", "--retries", "0", "apply", "-", "--jobs", "1"},
                      true);
    apply.Input(input);
    // The read is out, so the job runs with its handlers.
    ASSERT_TRUE(test::WaitUntil([&] { return !slow->Matching("recv ", "kind=read").empty(); }));
    apply.Signal(SIGINT);
    // Gives the first signal time to take effect. Without the pause the next check could find the
    // program running simply because it had not yet acted on the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(apply.Running()) << "the device in flight is still being read";
    const auto start = std::chrono::steady_clock::now();
    apply.Signal(SIGINT);
    const auto ended = apply.Finish();
    EXPECT_EQ(ended.exitCode, 130) << ended.err;
    // The reply is due about 4.7 seconds after the second signal, so ending within 3 shows that
    // the program did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(ended.out, "") << "ended before any table";
}

TEST_F(ToolLoopback, ClockSendsTheGivenTime) {
    auto sim = StartSim(2);
    const auto ended = Tool({"clock", Device(2), "--time", "2024-12-29 09:41:07"});
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_NE(ended.out.find(" sent"), std::string::npos) << ended.out;
    // 29 December 2024 was a Sunday, and the device counts weekdays from Monday as 1, so Sunday is
    // 7 and not 0.
    EXPECT_EQ(sim->Matching("state ", "clock=2024-12-29T09:41:07 weekday=7").size(), 1u)
        << testing::PrintToString(sim->Lines());
    EXPECT_NE(ended.out.find(" sent    time 2024-12-29 09:41:07\n"), std::string::npos) << ended.out;
}

// No --time is given, so the expected time cannot be known beforehand. It is taken from the
// simulator's log and compared with what the program says it sent.
TEST_F(ToolLoopback, ClockShowsTheLocalTimeItSent) {
    auto sim = StartSim(2);
    const auto ended = Tool({"--format", "csv", "clock", Device(2)});
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    const auto rows = CsvOf(ended.out);
    ASSERT_EQ(rows.size(), 2u) << ended.out;
    const auto states = sim->Matching("state ", "clock=");
    ASSERT_EQ(states.size(), 1u);
    // The simulator logs clock=YYYY-MM-DDThh:mm:ss; the detail is the same time as --time takes it.
    const auto at = states[0].find("clock=") + 6;
    // The time starts after the six characters of "clock=" and is 19 characters long. Position 10
    // is the T between date and time, replaced by a space to match the detail.
    std::string sent = states[0].substr(at, 19);
    sent[10] = ' ';
    EXPECT_EQ(rows[1][9], "time " + sent);
}

TEST_F(ToolLoopback, TargetsFromStandardInputOneALineWithComments) {
    auto a = StartSim(2);
    auto b = StartSim(3);
    // The input mixes what the reader must cope with: a comment line, an empty line, leading
    // spaces, a comment after a tab, and device 2 a second time.
    const std::string input = "# the test's devices\n" + Device(2) + "\n\n   " + Device(3) + "\t# the second\n" + Device(2) + "\n";
    const auto ended = Tool({"--columns", "host,status", "read", Device(4), "--targets-from", "-"}, &input);
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    // The target from the command line comes first, then those from the input. The first column is
    // as wide as the address plus two spaces, so "host" with its four letters needs size - 2
    // spaces: for a 9 character address 7 spaces, making 11.
    EXPECT_EQ(ended.out, "host" + std::string(Device(4).size() - 2, ' ') + "status\n" + Device(4) + "  no-reply\n" + Device(2) +
                             "  ok\n" + Device(3) + "  ok\n");
    EXPECT_EQ(a->Matching("recv ", "kind=read").size(), 1u) << "each address once";
}

TEST_F(ToolLoopback, HelpShowsTheCommandsOrOneCommandsOptions) {
    // Run directly, without the fixture's address and port: help needs neither devices nor a
    // network.
    const auto all = test::Run({TIRVCTL_PATH, "help"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.out, test::Run({TIRVCTL_PATH, "--help"}).out);
    EXPECT_NE(all.out.find("Usage: tirvctl [OPTIONS] SUBCOMMAND"), std::string::npos) << all.out;
    const auto read = test::Run({TIRVCTL_PATH, "help", "read"});
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_EQ(read.out, test::Run({TIRVCTL_PATH, "read", "--help"}).out);
    EXPECT_NE(read.out.find("--targets-from FILE"), std::string::npos) << read.out;
    EXPECT_EQ(read.err, "");
}

// A device's texts are the device's: on the terminal they are escaped, in
// CSV and JSON they are kept exactly, and nothing forges a row or a command.
TEST_F(ToolLoopback, HostileDeviceTextsNeverReachTheOutputRaw) {
    // The beginning of a well-formed reply with six settings, ending in the '#' before the MAC.
    // Whatever is appended, up to the closing '>', becomes the device's MAC. 1788 is 6024 in hex,
    // and octets such as 1 and 0 come here without a leading zero.
    const std::string front = "<1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#";
    // Terminal sequences, then a line break and text shaped like a row of the table for device 9,
    // and last the byte 0xC0, which is not valid UTF-8 by itself.
    const std::string escapes = "\x1B]0;owned\x07\x1B[2J\x1B[H\r\n" + Device(9) + "  6024  ok\xC0";
    // A spreadsheet would take a cell beginning with '=' as a formula. The quotes and the comma
    // also call for quoting in CSV.
    const std::string formula = "=HYPERLINK(\"http://x\",\"y\")";
    // Has no '<' and '>' around it, so it is no reply at all and tests how undecodable bytes are
    // shown in the detail.
    const std::string garbage = "\x1B[31m\r\n" + Device(8) + "  6024  ok\r\n";
    // Makes a handler that answers the read request, "GO", with the given reply and stays silent
    // to other datagrams, such as the echo. The inner function keeps its own copy of the reply,
    // since the parameter is gone once the handler is returned.
    const auto answering = [](std::string reply) {
        return [reply](const std::string& datagram, int) {
            return datagram == "GO" ? std::vector<std::string>{reply} : std::vector<std::string>{};
        };
    };
    test::FakeDevice a(OwnLoopback(2), port, port, answering(front + escapes + ">"));
    test::FakeDevice b(OwnLoopback(3), port, port, answering(front + formula + ">"));
    test::FakeDevice c(OwnLoopback(4), port, port, answering(garbage));
    ASSERT_TRUE(a.Bound() && b.Bound() && c.Bound());
    const std::vector<std::string> targets = {Device(2), Device(3), Device(4)};
    const auto run = [&](const std::string& format) {
        std::vector<std::string> args = {"--format", format, "read"};
        args.insert(args.end(), targets.begin(), targets.end());
        return Tool(args);
    };

    const auto text = run("text");
    EXPECT_EQ(text.exitCode, 1) << text.err;
    for (const std::string* output : {&text.out, &text.err}) {
        // Line ends aside, each byte must be printable ASCII. Bytes from 0x80 up fail one of the
        // two bounds whether char is signed or not, so the 0xC0 is caught as well.
        for (const char c : *output) {
            if (c != '\n') {
                ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "raw byte " << int(static_cast<unsigned char>(c)) << " in " << *output;
            }
        }
    }
    // The line breaks within the MAC and the broken reply must not add lines: one header and three
    // devices make four.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 4) << "a header and three rows:\n" << text.out;
    EXPECT_NE(text.out.find("\\x1B]0;owned\\x07\\x1B[2J\\x1B[H\\x0D\\x0A" + Device(9) + "  6024  ok\\xC0"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("bad-reply  reply does not decode: \\x1B[31m\\x0D\\x0A"), std::string::npos) << text.out;

    const auto csv = run("csv");
    EXPECT_EQ(csv.exitCode, 1) << csv.err;
    // A cell that starts a formula is written with an apostrophe before it, and in quotes because
    // of its comma and its own quotes.
    EXPECT_NE(csv.out.find(",\"'=HYPERLINK("), std::string::npos) << "the formula is guarded:\n" << csv.out;
    const auto rows = CsvOf(csv.out);
    ASSERT_EQ(rows.size(), 4u) << csv.out;
    EXPECT_EQ(rows[1][7], escapes) << "CSV keeps the device's bytes";
    // ParseCsv takes the guarding apostrophe off again, so a file that is written and read back
    // gives the device's value unchanged.
    EXPECT_EQ(rows[2][7], formula);
    EXPECT_EQ(rows[3][8], "bad-reply");
    EXPECT_EQ(rows[3][9], "reply does not decode: " + garbage);

    const auto json = run("json");
    EXPECT_EQ(json.exitCode, 1) << json.err;
    EXPECT_EQ(json.out.find('\x1B'), std::string::npos) << json.out;
    const auto parsed = nlohmann::json::parse(json.out);
    ASSERT_EQ(parsed.size(), 3u);
    // JSON text must be valid Unicode, so the stray byte cannot stay as it is: 0xC0 in
    // Windows-1251 is U+0410. The bytes before it are ASCII and come back unchanged.
    EXPECT_EQ(parsed[0]["mac"], escapes.substr(0, escapes.size() - 1) + "\u0410") << "the last byte read as Windows-1251";
    EXPECT_EQ(parsed[1]["mac"], formula) << "JSON is not guarded";
}

// On a terminal (script(1) gives tirvctl one) the progress line is drawn
// for more than one target only.
TEST_F(ToolLoopback, AProgressLineOnATerminalOnlyForMoreThanOneTarget) {
    // No simulators are started: the progress line depends on the number of targets and not on
    // their answers. One address and a range or pair are tried for both commands.
    for (const auto& [args, progress] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"read", Device(2)}, ""},
             {{"scan", Device(2)}, ""},
             {{"read", Device(2), Device(3)}, "\rread: "},
             {{"scan", Device(2) + "-" + std::to_string(OwnLoopback(4) & 255)}, "\rscan: "}}) {
        std::string command;
        for (const auto& arg : ToolArgv(args)) command += "'" + arg + "' ";
        // The terminal carries both output streams, so the progress line and the table arrive in
        // the same text and their order can be checked.
        const auto ended = test::Run({"script", "-qec", command, "/dev/null"});
        EXPECT_EQ(ended.exitCode, args[0] == "read" ? 1 : 0) << "silence fails a read, not a scan: " << ended.out;
        // With one target the output begins at once with the table's header. With more it begins
        // with a carriage return, which lets the progress line be drawn over itself.
        if (progress.empty()) {
            EXPECT_EQ(ended.out.find(" done, "), std::string::npos) << ended.out;
            EXPECT_TRUE(ended.out.starts_with("host ")) << ended.out;
        } else {
            EXPECT_TRUE(ended.out.starts_with(progress)) << ended.out;
        }
    }
}

// A file over 64 MiB is refused after reading only that much, and nothing is sent.
TEST_F(ToolLoopback, FilesOverTheirLimitAreRefusedBeforeAnythingIsSent) {
    auto sim = StartSim(2);
    const std::string path = testing::TempDir() + "/large-" + std::to_string(getpid()) + ".csv";
    {
        std::ofstream out(path, std::ios::binary);
        out << "host\n" << Device(2) << "\n";
    }
    // 64 << 20 is 67108864 bytes, exactly 64 MiB, and one more is the smallest size over the
    // limit. The first two lines are a good header and target, so the size is what gets the file
    // refused.
    ASSERT_EQ(truncate(path.c_str(), (64 << 20) + 1), 0);  // sparse: no disk written
    for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"apply", path}, "FILE: '" + path + "' holds more than 64 MiB; split it"},
             {{"read", "--targets-from", path}, "--targets-from: '" + path + "' holds more than 64 MiB; split it"}}) {
        const auto ended = Tool(args);
        EXPECT_EQ(ended.exitCode, 2);
        EXPECT_EQ(ended.err, "tirvctl: " + message + "\nRun 'tirvctl --help' for the commands and options.\n");
    }
    std::remove(path.c_str());
    EXPECT_TRUE(sim->Matching("recv ").empty()) << testing::PrintToString(sim->Lines());
}

TEST_F(ToolLoopback, ATakenReplyPortEndsWithThreeAndSaysWhatMayHoldIt) {
    // Takes the very address and port the program is about to bind. The simulator uses the same
    // port number at another address and is not disturbed.
    const int holder = test::BoundUdpSocket(OwnLoopback(1), port);
    ASSERT_GE(holder, 0);
    auto sim = StartSim(2);
    const auto ended = Tool({"read", Device(2)});
    // Closed before the checks, so the port is free again whatever they find.
    close(holder);
    // Status 3 sets a failure to start on the network apart from a failed device, 1, and bad
    // arguments, 2.
    EXPECT_EQ(ended.exitCode, 3);
    EXPECT_EQ(ended.out, "");
    EXPECT_NE(ended.err.find("cannot bind UDP " + here + ":" + std::to_string(port) +
                             " for the devices' replies: Address already in use. Another program holds that port: "
                             "the setup window's listener"),
              std::string::npos)
        << ended.err;
    EXPECT_TRUE(sim->Matching("recv ").empty());
}

// A run that cannot bind its reply port writes no device and makes no
// journal; one that was there stays as it was.
TEST_F(ToolLoopback, ATakenReplyPortLeavesNoJournalOfItsOwn) {
    const int holder = test::BoundUdpSocket(OwnLoopback(1), port);
    ASSERT_GE(holder, 0);
    const std::string made = testing::TempDir() + "/held-new-" + std::to_string(getpid()) + ".csv";
    const std::string kept = testing::TempDir() + "/held-kept-" + std::to_string(getpid()) + ".csv";
    std::remove(made.c_str());
    // A journal with a header and no records. It serves as the file that must stay unchanged and
    // as the input of the rollback, so the rollback gets as far as binding the port.
    std::ofstream(kept, std::ios::binary) << JournalHeader();
    // Both commands that take a journal here are run with a path where nothing exists and with one
    // that does, as creating a file and appending to it could each leave traces.
    for (const std::string& journal : {made, kept}) {
        EXPECT_EQ(Tool({"write", Device(2), "--mac", "m", "--journal", journal}).exitCode, 3);
        EXPECT_EQ(Tool({"rollback", kept, "--journal", journal}).exitCode, 3);
    }
    close(holder);
    // access returns 0 when the file exists, so another value means that no journal was made.
    EXPECT_NE(access(made.c_str(), F_OK), 0) << made;
    std::ifstream in(kept, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), JournalHeader());
    std::remove(kept.c_str());
}

// Every option of every command, written "--name=" or followed by "", takes
// the empty text as its value, never the next argument, and is refused for it
// before anything is sent.
TEST_F(ToolLoopback, AnEmptyValueIsRefusedAndNeverTakesTheNextArgument) {
    auto sim = StartSim(2);
    const std::string file = testing::TempDir() + "/empty-values-" + std::to_string(getpid()) + ".csv";
    const std::string journal = testing::TempDir() + "/empty-values-journal-" + std::to_string(getpid()) + ".csv";
    // The operands are good files, so that the empty value is the one fault a command can report.
    std::ofstream(file) << "host,mac\n" << Device(2) << ",m\n";
    std::ofstream(journal, std::ios::binary) << JournalHeader();
    // What each command needs after its options; the rest take the device.
    const std::map<std::string, std::vector<std::string>> operands = {
        {"apply", {file}}, {"rollback", {journal}}, {"provision", {}}};
    // A place on the command line where options can stand: the arguments before and after it, and
    // the help text that lists the options valid there.
    struct Place {
        std::vector<std::string> before, after;
        std::string help;
    };
    // The first place is for the global options, which come before a command. The commands are
    // then taken from this same help text, so a new command is tested without being added here.
    std::vector<Place> places = {{{}, {"read", Device(2)}, Tool({"--help"}).out}};
    for (const std::string& command : test::ListedCommands(places[0].help, "Subcommands:")) {
        const auto operand = operands.find(command);
        // Options go between the command and its operand. An option that took the next argument as
        // its value would swallow the operand, and the error would then be a different one.
        places.push_back({{command}, operand == operands.end() ? std::vector{Device(2)} : operand->second,
                          Tool({"help", command}).out});
    }
    std::set<std::string> checked;
    for (const Place& place : places) {
        for (const std::string& option : test::ValueOptions(place.help, "ABCDEFGHIJKLMNOPQRSTUVWXYZ'")) {
            checked.insert(option);
            // The two ways of writing an empty value: "--mac=" as one argument, and "--mac"
            // followed by an empty one.
            for (const auto& given : {std::vector<std::string>{option + "="}, std::vector<std::string>{option, ""}}) {
                std::vector<std::string> args = place.before;
                args.insert(args.end(), given.begin(), given.end());
                args.insert(args.end(), place.after.begin(), place.after.end());
                const auto ended = Tool(args);
                EXPECT_EQ(ended.exitCode, 2) << testing::PrintToString(args);
                EXPECT_EQ(ended.err, "tirvctl: " + option + ": the value is empty\nRun 'tirvctl --help' for the "
                                     "commands and options.\n")
                    << testing::PrintToString(args);
            }
        }
    }
    // The help texts were read: the global options and those of each command are among them.
    for (const char* option : {"--port", "--format", "--targets-from", "--mac", "--journal", "--time", "--jobs", "--since"}) {
        EXPECT_TRUE(checked.contains(option)) << option;
    }
    EXPECT_TRUE(sim->Matching("recv ").empty()) << testing::PrintToString(sim->Lines());
    std::ifstream in(journal, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), JournalHeader());
    std::remove(file.c_str());
    std::remove(journal.c_str());

    // A value after "=" is taken as it is, "=" and all.
    const auto given = Tool({"--format=csv", "write", "--no-clock", "--mac==x", "--dry-run", "--", Device(2)});
    EXPECT_EQ(given.exitCode, 0) << given.err;
    const auto rows = CsvOf(given.out);
    ASSERT_EQ(rows.size(), 3u) << given.out;
    // Everything after the first '=' is the value, so "--mac==x" means "=x". Row 2 is the dry
    // run's second row, with the settings as they would be.
    EXPECT_EQ(rows[2][7], "=x");
}

// Standard output that cannot take the rows fails the run and says so; a
// reader that went away ends the output quietly and the job's status stands.
TEST_F(ToolLoopback, OutputThatCannotBeWrittenIsReportedAClosedPipeIsNot) {
    auto sim = StartSim(2);
    // Linux accepts the opening of /dev/full and fails each write to it with "No space left on
    // device", the same as a full disk.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    // With the reading end closed, a write to the other end fails as it does when a program such
    // as head has stopped reading.
    close(pipeEnds[0]);
    const int closedPipe = pipeEnds[1];
    const std::string journal = testing::TempDir() + "/closed-pipe-" + std::to_string(getpid()) + ".csv";
    std::remove(journal.c_str());
    // No simulator is at this number, so a read of it ends with 1 on its own account. Over the
    // closed pipe this shows that the status comes from the job and is not simply set to 0.
    const std::string silent = Device(9);
    struct Case {
        std::vector<std::string> args;
        int output;
        int exitCode;
        bool reported;
    };
    const std::string reported = "tirvctl: standard output: No space left on device\n";
    // Output that cannot be stored gives 1 even where the job went well, and for help and version
    // too. Over the closed pipe the same kind of read keeps its 0, and the one with a silent
    // device keeps its 1.
    for (const Case& c : std::vector<Case>{
             {{"--format", "csv", "read", Device(2)}, full, 1, true},
             {{"read", Device(2), silent}, full, 1, true},
             {{"--help"}, full, 1, true},
             {{"help", "apply"}, full, 1, true},
             {{"--version"}, full, 1, true},
             {{"--format", "json", "read", Device(2)}, closedPipe, 0, false},
             {{"read", Device(2), silent}, closedPipe, 1, false},
             {{"write", Device(2), "--telemetry-port", "6100", "--journal", journal}, closedPipe, 0, false},
         }) {
        const auto ended = test::RunWithOutputTo(ToolArgv(c.args), c.output);
        EXPECT_EQ(ended.exitCode, c.exitCode) << testing::PrintToString(c.args) << ended.err;
        EXPECT_EQ(ended.err.find(reported) != std::string::npos, c.reported) << testing::PrintToString(c.args) << ended.err;
        // Looks for the bare words as well, so that a closed pipe is not mentioned in some other
        // wording either.
        EXPECT_EQ(ended.err.find("standard output") != std::string::npos, c.reported) << ended.err;
    }
    close(full);
    close(closedPipe);
    // The write went out and its journal is whole.
    std::ifstream in(journal);
    const auto records = ReadJournal(std::string((std::istreambuf_iterator<char>(in)), {}));
    ASSERT_TRUE(records.value) << records.error;
    // The pending record and its outcome: losing the reader of the output did not stop the work on
    // the device half way.
    ASSERT_EQ(records.value->size(), 2u);
    EXPECT_EQ(records.value->back().status, Status::Ok);
    std::remove(journal.c_str());
}

// One command line that must be refused before the network is used. As in RefusedCase, addresses
// are placeholders because the table is built before a fixture exists. The input has a default, so
// the many cases that read nothing from it can leave it out.
struct BadArgumentCase {
    const char* name;
    std::vector<std::string> args;  // {D} is the simulated device
    std::string message;
    std::string input = {};  // standard input
};

// Gives the table below the same fixture, so each case has a live simulator that would log a
// datagram sent by mistake.
class BadArguments : public ToolLoopback, public testing::WithParamInterface<BadArgumentCase> {};

TEST_P(BadArguments, EndWithTwoAndSendNothing) {
    auto sim = StartSim(2);
    const auto withDevice = [&](std::string text) {
        // Each {D} is replaced, in arguments, input and expected message alike; one case has three
        // of them in its input. The loop ends because the address does not contain the
        // placeholder.
        for (std::size_t at; (at = text.find("{D}")) != std::string::npos;) text.replace(at, 3, Device(2));
        return text;
    };
    std::vector<std::string> args;
    for (const auto& arg : GetParam().args) args.push_back(withDevice(arg));
    const std::string input = withDevice(GetParam().input);
    // The input is passed even when it is empty, so a command that reads "-" meets the end of its
    // input.
    const auto ended = Tool(args, &input);
    EXPECT_EQ(ended.exitCode, 2);
    EXPECT_EQ(ended.out, "");
    // The whole of standard error is compared, so an additional warning or a second message would
    // fail the case too.
    EXPECT_EQ(ended.err, "tirvctl: " + withDevice(GetParam().message) + "\nRun 'tirvctl --help' for the commands and options.\n");
    EXPECT_TRUE(sim->Matching("recv ").empty()) << testing::PrintToString(sim->Lines());
}

// Several cases show the order of the checks. /dev/null is an empty file that apply and rollback
// refuse, yet with a bad --canary, --jobs or --since the message is about the option, so options
// are checked before the file's content. The time cases keep to one exact form of 19 characters,
// without signs, padding by spaces or a T, and to dates that exist: 30 February is refused
// although 2024 is a leap year.
INSTANTIATE_TEST_SUITE_P(
    Table, BadArguments,
    testing::Values(
        BadArgumentCase{"TelemetryPort", {"write", "{D}", "--telemetry-port", "70000"},
                        "--telemetry-port: '70000' is not a port 0 to 65535"},
        BadArgumentCase{"Gateway", {"write", "{D}", "--gateway", "10.0.0.256"},
                        "--gateway: '10.0.0.256' is not an IPv4 address of four octets 0 to 255"},
        BadArgumentCase{"MacFraming", {"write", "{D}", "--mac", "00>11"},
                        "--mac: '00>11' holds '>', which would break the write command"},
        BadArgumentCase{"WriteToARange", {"write", "{D}-3"}, "TARGET '{D}-3': write takes one device, not 2 (apply writes many)"},
        BadArgumentCase{"Format", {"--format", "xml", "read", "{D}"}, "--format: 'xml' is not text, csv, json or jsonl"},
        BadArgumentCase{"Rate", {"--rate", "fast", "read", "{D}"}, "--rate: 'fast' is not a number 0 to 10000000"},
        BadArgumentCase{"Target", {"read", "{D}", "10.0.0.1-0"}, "TARGET '10.0.0.1-0': the range ends before it starts"},
        BadArgumentCase{"Time", {"clock", "{D}", "--time", "2024-02-30 10:00:00"},
                        "--time: '2024-02-30 10:00:00' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"TimeSigned", {"clock", "{D}", "--time", "2024-01-01 -1:-5:-9"},
                        "--time: '2024-01-01 -1:-5:-9' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"TimePlusSigns", {"clock", "{D}", "--time", "2024-01-01 +1:+2:+3"},
                        "--time: '2024-01-01 +1:+2:+3' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"TimeSpaced", {"clock", "{D}", "--time", "2024-01-01  1: 2: 3"},
                        "--time: '2024-01-01  1: 2: 3' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"TimeSpacedDate", {"clock", "{D}", "--time", "2024- 1- 1 01:02:03"},
                        "--time: '2024- 1- 1 01:02:03' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"TimeHour24", {"clock", "{D}", "--time", "2024-01-01 24:00:00"},
                        "--time: '2024-01-01 24:00:00' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"TimeSecond60", {"clock", "{D}", "--time", "2024-01-01 23:59:60"},
                        "--time: '2024-01-01 23:59:60' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"TimeBeforeTheClock", {"clock", "{D}", "--time", "1999-12-31 23:59:59"},
                        "--time: '1999-12-31 23:59:59' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"TimeAfterTheClock", {"clock", "{D}", "--time", "2100-01-01 00:00:00"},
                        "--time: '2100-01-01 00:00:00' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"TimeWithT", {"clock", "{D}", "--time", "2024-01-01T01:02:03"},
                        "--time: '2024-01-01T01:02:03' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"TimeTooLong", {"clock", "{D}", "--time", "2024-01-01 01:02:03 "},
                        "--time: '2024-01-01 01:02:03 ' is not a time 'YYYY-MM-DD hh:mm:ss' of 2000 to 2099"},
        BadArgumentCase{"UnknownOption", {"read", "{D}", "--bogus"}, "The following argument was not expected: --bogus"},
        BadArgumentCase{"NoValue", {"read", "{D}", "--timeout"}, "--timeout needs a value after it"},
        BadArgumentCase{"ApplyEmptyFile", {"apply", "/dev/null"}, "/dev/null: no header row: the first row names the columns, host and any of telemetry_port, "
                        "h323_port, gateway, ip_address, controller_ip, netmask, mac"},
        BadArgumentCase{"PortZero", {"--port", "0", "read", "{D}"}, "--port: '0' is not a port 1 to 65535"},
        BadArgumentCase{"PortTooLarge", {"--port", "65536", "read", "{D}"}, "--port: '65536' is not a port 1 to 65535"},
        BadArgumentCase{"ReplyPortZero", {"--reply-port", "0", "read", "{D}"}, "--reply-port: '0' is not a port 1 to 65535"},
        BadArgumentCase{"EmptyTime", {"clock", "{D}", "--time", ""}, "--time: the value is empty"},
        BadArgumentCase{"Dash", {"read", "-"}, "TARGET '-' is no address; for targets on standard input give --targets-from -"},
        BadArgumentCase{"NoTarget", {"scan"}, "no TARGET: give addresses, ranges, networks or host names, or --targets-from FILE"},
        BadArgumentCase{"WriteTwoTargets", {"write", "{D}", "{D}", "--mac", "x"},
                        "write takes one TARGET, not 2: give the one device to write (apply writes many)"},
        BadArgumentCase{"NoCommand", {}, "no command: give one of read, scan, write, clock, apply, rollback or provision, or help"},
        BadArgumentCase{"HelpOfNoCommand", {"help", "rollout"}, "help: 'rollout' is no command; give read, scan, write, clock, apply, rollback or provision"},
        BadArgumentCase{"ColumnsOfCsv", {"--format", "csv", "--columns", "host", "read", "{D}"},
                        "--columns: only the text table takes it; csv and json always carry every column"},
        BadArgumentCase{"TargetsFromTwoOnALine", {"read", "--targets-from", "-"},
                        "--targets-from '-': line 2: '{D} {D}' is more than one target; give one target a line", "{D}\n{D} {D}\n"},
        BadArgumentCase{"TargetsFromNothing", {"clock", "--targets-from", "-"}, "--targets-from '-' holds no target",
                        "# nothing yet\n\n"},
        BadArgumentCase{"TargetsFromNoFile", {"read", "--targets-from", "/nonexistent/targets"},
                        "--targets-from: cannot open '/nonexistent/targets': No such file or directory"},
        BadArgumentCase{"ApplyMisspelledColumn", {"apply", "-"},
                        "standard input: column 'telmetry_port' is none that apply reads: give host and any of "
                        "telemetry_port, h323_port, gateway, ip_address, controller_ip, netmask, mac (status, detail and "
                        "the journal's columns are left alone)",
                        "host, telmetry_port\n{D},6100\n"},
        BadArgumentCase{"ApplySemicolons", {"apply", "-"},
                        "standard input: the header row 'host;telemetry_port' is separated by ';': tirvctl reads CSV "
                        "separated by ',' (save the file with ',' between the cells)",
                        "\xEF\xBB\xBFhost;telemetry_port\r\n{D};6100\r\n"},
        BadArgumentCase{"ApplyDirectory", {"apply", "/"}, "FILE: cannot read '/': Is a directory"},
        // A file's text in a message is escaped as a device's is.
        BadArgumentCase{"ControlBytesInAMessage", {"read", "--targets-from", "-"},
                        "--targets-from '-': line 1: '\\x1B]0;x\\x07\\x1B[2J {D}' is more than one target; give one target a line",
                        "\x1B]0;x\x07\x1B[2J {D}\r\n"},
        BadArgumentCase{"RollbackOfNoJournal", {"rollback", "/dev/null"},
                        "/dev/null: line 1 is not the header of a tirvctl journal"},
        BadArgumentCase{"Since", {"rollback", "/dev/null", "--since", "2025-03-14 09:00:00"},
                        "--since: '2025-03-14 09:00:00' is not a time of the journal's form 'YYYY-MM-DDThh:mm:ss+hh:mm'"},
        BadArgumentCase{"RollbackOfABadRecord", {"rollback", "-"},
                        "standard input: line 2 has 2 cells, the header 19; --skip-bad-records leaves out the records "
                        "that cannot be read",
                        JournalHeader() + "x,y\r\n"},
        BadArgumentCase{"RollbackHostNotInTheJournal", {"rollback", "-", "--host", "{D}"},
                        "--host '{D}': no device written in the journal passed through it", JournalHeader()},
        BadArgumentCase{"RollbackEmptyHost", {"rollback", "-", "--host", ""}, "--host: the value is empty", JournalHeader()},
        BadArgumentCase{"EmptyJournalName", {"write", "{D}", "--mac", "m", "--journal", ""}, "--journal: the value is empty"},
        // The collection writes each setting as --name=value: an empty one must not take the option after it.
        BadArgumentCase{"EmptyMacBeforeDryRun", {"write", "--no-clock", "--mac=", "--dry-run", "--", "{D}"},
                        "--mac: the value is empty"},
        BadArgumentCase{"EmptyMacBeforeJournal", {"write", "{D}", "--mac=", "--journal=/nonexistent/journal.csv"},
                        "--mac: the value is empty"},
        BadArgumentCase{"Canary", {"apply", "/dev/null", "--canary", "-1"}, "--canary: '-1' is not a number 0 to 65536"},
        BadArgumentCase{"JobsTooMany", {"apply", "/dev/null", "--jobs", "65537"}, "--jobs: '65537' is not a number 1 to 65536"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tirv::cli
