// The way back on the paths that stranded devices, with tirvctl against the
// simulator's fleet of FleetFixture.h: a journal torn inside a quoted cell,
// --host beside a device that took another's MAC, devices silent after a
// move whose apply was killed, and a change made by hand since the journal.
// Every device is read back afterwards.

#include <unistd.h>


#include "FleetFixture.h"

namespace tirv::cli {
namespace {

using namespace fleet;
using namespace e2e;

// The rows of a CSV table by host, without the header.
std::map<std::string, std::vector<std::string>> RowsByHost(const std::string& csv) {
    std::map<std::string, std::vector<std::string>> rows;
    const auto records = CsvOf(csv);
    for (std::size_t i = 1; i < records.size(); ++i) rows[records[i][0]] = records[i];
    return rows;
}

class RollbackEndToEnd : public FleetEndToEnd {
protected:
    std::string journal = TempFile("way-back.csv");

    void SetUp() override {
        FleetEndToEnd::SetUp();
        std::remove(journal.c_str());
    }
    void TearDown() override {
        for (const std::string& path : {journal, journal + ".torn-1"}) std::remove(path.c_str());
        FleetEndToEnd::TearDown();
    }

    // The seven settings of each device of the first count, by the address it answers at.
    std::map<std::string, std::vector<std::string>> Settings(int count) {
        const auto read = Tool({"--format", "csv", "read", Device(1) + "-" + std::to_string(count)});
        std::map<std::string, std::vector<std::string>> settings;
        for (const auto& [host, row] : RowsByHost(read.out)) {
            if (row[8] == "ok") settings[host] = std::vector<std::string>(row.begin() + 1, row.begin() + 8);
        }
        return settings;
    }

    void Journaled(const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--journal", journal});
        const auto ended = Tool(all);
        ASSERT_EQ(ended.exitCode, 0) << ended.err << ended.out;
    }
};

// A MAC that must be quoted, two journaled writes, the journal cut three
// bytes into that MAC (a power cut); then a move of another device and a
// port change are journaled: the torn bytes go aside with a warning, and
// rollback puts every device back.
TEST_F(RollbackEndToEnd, ATornQuotedRecordIsCutAsideAndEveryLaterRecordIsRolledBack) {
    StartFleet(4);
    const auto before = Settings(4);
    ASSERT_EQ(before.size(), 4u);
    Journaled({"write", Device(1), "--mac", "q,\"x"});
    Journaled({"write", Device(1), "--telemetry-port", "6100"});
    std::string text = ReadFile(journal);
    const auto quoted = text.rfind("\"q,");
    ASSERT_NE(quoted, std::string::npos) << text;
    text.resize(quoted + 3);
    { std::ofstream(journal, std::ios::binary | std::ios::trunc) << text; }

    const std::string input = "host,ip_address\r\n" + Device(2) + "," + Device(102) + "\r\n";
    const auto moved = Tool({"apply", "-", "--journal", journal}, &input);
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_NE(moved.err.find("--journal '" + journal + "': its last record is cut short (a crash or a power cut while "
                             "it was written); its "),
              std::string::npos)
        << moved.err;
    EXPECT_NE(moved.err.find("were moved to '" + journal + ".torn-1'"), std::string::npos) << moved.err;
    EXPECT_EQ(ReadFile(journal + ".torn-1"), text.substr(text.rfind('\n') + 1));
    Journaled({"write", Device(3), "--telemetry-port", "6200"});

    const auto plan = Tool({"--format", "csv", "rollback", journal, "--dry-run"});
    EXPECT_EQ(plan.exitCode, 0) << plan.err;
    EXPECT_EQ(plan.err.find("cut short"), std::string::npos) << "the journal reads whole: " << plan.err;
    const auto planned = RowsByHost(plan.out);
    for (const std::string& host : {Device(1), Device(102), Device(3)}) {
        EXPECT_TRUE(planned.contains(host)) << host << " is in the plan:\n" << plan.out;
    }
    const auto rolledBack = Tool({"--format", "csv", "rollback", journal, "--journal", journal});
    EXPECT_EQ(rolledBack.exitCode, 0) << rolledBack.err << rolledBack.out;
    EXPECT_EQ(Settings(4), before);
}

// D2 takes D1's MAC; job 1 moves D1 .2 -> .5, job 2 moves D2 .3 -> .2; D1 is
// then moved by hand. rollback --host .5 finds D1's MAC at .2, where D2's
// chain left it: refused, D2 named, nothing written. (.1 stays, where the
// tests' marker reaches the fleet.)
TEST_F(RollbackEndToEnd, HostBesideADeviceThatTookAnothersMacIsRefusedNotWritten) {
    StartFleet(3);
    const auto start = Settings(3);
    ASSERT_EQ(start.size(), 3u);
    const std::string d1Mac = start.at(Device(2))[6];
    Journaled({"write", Device(3), "--mac", d1Mac});
    Journaled({"write", Device(2), "--ip-address", Device(5)});
    Journaled({"write", Device(3), "--ip-address", Device(2)});
    ASSERT_EQ(Tool({"--quiet", "write", Device(5), "--ip-address", Device(9)}).exitCode, 0) << "moved by hand";
    const auto d2 = Settings(2).at(Device(2));

    const auto rolledBack = Tool({"--format", "csv", "rollback", journal, "--host", Device(5), "--journal", journal});
    EXPECT_EQ(rolledBack.exitCode, 1) << rolledBack.err;
    const auto rows = RowsByHost(rolledBack.out);
    ASSERT_EQ(rows.size(), 1u) << rolledBack.out;
    const auto& row = rows.begin()->second;
    EXPECT_EQ(row[8], "refused");
    EXPECT_EQ(row[9], "found at " + Device(2) + " with MAC " + d1Mac +
                          ", where the journal last left another device with that MAC (the one first at " + Device(3) +
                          "): not written, so that it never gets another's settings");
    EXPECT_EQ(Settings(2).at(Device(2)), d2) << "D2 keeps its own settings";
}

// A fleet silent at its new addresses; apply moving four is killed once
// their writes are out, leaving pending records: rollback sends each the
// revert blind and finds it home.
TEST_F(RollbackEndToEnd, DevicesSilentAfterAKilledMoveGetTheRevertBlindAndAreHome) {
    StartFleet(5, {"--silent-after-move"});
    const auto before = Settings(5);
    ASSERT_EQ(before.size(), 5u);
    std::string input = "host,ip_address\r\n";
    for (int host = 2; host <= 5; ++host) input += Device(host) + "," + Device(100 + host) + "\r\n";
    ASSERT_TRUE(network->ApplyKilledAfterItsWrites(TIRVCTL_PATH, *fleet, input, 4, journal))
        << "the four writes did not reach the devices";
    const auto records = JournalOf(journal);
    ASSERT_EQ(records.size(), 4u);
    for (const auto& record : records) EXPECT_EQ(record.status, Status::Pending) << record.host;

    const auto plan = Tool({"--format", "csv", "rollback", journal, "--dry-run"});
    for (const auto& [host, row] : RowsByHost(plan.out)) {
        if (row[8] == "dry-run") {
            EXPECT_NE(row[9].find("would send the revert blind to " + host), std::string::npos) << row[9];
        }
    }
    const auto rolledBack = Tool({"--format", "csv", "rollback", journal, "--journal", journal});
    EXPECT_EQ(rolledBack.exitCode, 0) << rolledBack.err << rolledBack.out;
    std::size_t blind = 0;
    for (const auto& [host, row] : RowsByHost(rolledBack.out)) {
        EXPECT_EQ(row[8], "ok") << host << ": " << row[9];
        const int k = std::stoi(host.substr(host.rfind('.') + 1)) - 100;
        if (row[9].find("sent the revert blind to " + host + "; answers at " + Device(k) +
                        " with its settings from before") != std::string::npos) {
            ++blind;
        }
    }
    EXPECT_GT(blind, 0u) << rolledBack.out;
    EXPECT_EQ(Settings(5), before) << "every device home with its settings";
}

// Journaled 7100, then 7200 by hand: the plan names the change, rollback
// --keep-changed leaves it, rollback writes it back.
TEST_F(RollbackEndToEnd, AChangeMadeByHandIsNamedKeptWithKeepChangedAndOtherwiseWrittenBack) {
    StartFleet(2);
    const auto before = Settings(2);
    Journaled({"write", Device(1), "--telemetry-port", "7100"});
    ASSERT_EQ(Tool({"--quiet", "write", Device(1), "--telemetry-port", "7200"}).exitCode, 0);
    const std::string words = "telemetry_port 7200, the journal left 7100: changed since";

    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string status;  // of the row with the words
        std::string port;    // the device's afterwards
    } cases[] = {
        {"the plan", {"--dry-run"}, 0, "current", "7200"},
        {"--keep-changed", {"--keep-changed", "--journal", journal}, 1, "skipped", "7200"},
        {"written back", {"--journal", journal}, 0, "ok", before.at(Device(1))[0]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--format", "csv", "rollback", journal};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto ended = Tool(args);
        EXPECT_EQ(ended.exitCode, c.exitCode) << ended.err << ended.out;
        EXPECT_NE(ended.err.find("warning: " + Device(1) + ": " + words), std::string::npos) << ended.err;
        const auto records = CsvOf(ended.out);
        ASSERT_GE(records.size(), 2u) << ended.out;
        EXPECT_EQ(records[1][8], c.status);
        EXPECT_NE(records[1][9].find(words), std::string::npos) << records[1][9];
        EXPECT_EQ(Settings(2).at(Device(1))[0], c.port);
    }
    EXPECT_EQ(Settings(2), before);
}

}  // namespace
}  // namespace tirv::cli
