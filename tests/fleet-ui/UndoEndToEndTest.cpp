// The window's undo is tirvctl's rollback: the window's engine against the
// simulator's fleet in network namespaces of this test's own (support/
// FleetNetwork.h). A swap applied through the engine is undone step by step,
// both devices read back home; a device changed by hand since the journal is
// named in the plan, kept when asked and otherwise written back; a torn
// journal is said in the plan and cut aside by the undo; devices silent
// after a killed tirvctl apply get the revert blind. The engine runs
// without CAP_NET_RAW, as tirvctl does in tests/cli: the devices' namespace
// answers ARP for every address of its subnet. Needs root; skips otherwise.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "EngineInNamespace.h"
#include "EngineJob.h"
#include "fleet-ui/InProcessEngine.h"
#include "fleet-ui/Journal.h"
#include "support/FleetNetwork.h"
#include "support/Process.h"
#include "support/Wait.h"

namespace tirv::fleetui {
namespace {

using namespace std::chrono_literals;
using test::FleetNetwork;

using Job = EngineJob;
// A swap's ring waits for its free address's probe, under the sanitizers too.
constexpr int kPatience = 4 * test::kPatienceMs;

std::string Described(const Job& job) {
    std::string text = job.end.failure.empty() ? "" : "failure: " + job.end.failure + "\n";
    for (const auto& warning : job.end.warnings) text += "warning: " + warning + "\n";
    for (const auto& result : job.results) {
        text += result.host + " " + std::string(fleet::StatusName(result.status)) + " " + result.detail + "\n";
    }
    for (const auto& step : job.end.plan) text += "step " + step.host + ": " + step.detail + "\n";
    return text;
}

bool Contains(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

class UndoEndToEnd : public EngineInNamespace {
protected:
    UndoEndToEnd() : EngineInNamespace("tu", "for the window's engine and the simulator") {}

    std::string journal = testing::TempDir() + "/window-undo-" + std::to_string(getpid()) + ".csv";
    EngineOptions options;

    void SetUp() override {
        EngineInNamespace::SetUp();
        if (IsSkipped()) return;
        Clean();
        options.retries = 1;
        options.rate = 0;
        options.clock = false;
    }
    void TearDown() override {
        EngineInNamespace::TearDown();
        Clean();
    }
    void Clean() {
        for (const std::string& path : {journal, journal + ".torn-1"}) std::remove(path.c_str());
    }

    // What answers at each of the first count addresses (and two more), read back.
    std::map<std::string, DeviceSettings> ReadBack(int count) {
        engine->Scan({FleetNetwork::Device(1) + "-" + std::to_string(count + 2)}, options);
        std::map<std::string, DeviceSettings> found;
        for (const DeviceResult& result : Await(*engine, kPatience).results) {
            if (result.settings) found[result.host] = *result.settings;
        }
        return found;
    }

    Job Write(const std::string& host, Field field, const std::string& value, const std::string& path) {
        fleet::SettingsChange change;
        change[field] = value;
        engine->Apply({WriteRequest{host, change, std::nullopt}}, options, path);
        return Await(*engine, kPatience);
    }
};

TEST_F(UndoEndToEnd, ASwapIsUndoneStepByStepAndBothDevicesAreReadBackHome) {
    Start(4);
    const std::string a = FleetNetwork::Device(2), b = FleetNetwork::Device(3);
    const auto home = ReadBack(4);
    ASSERT_EQ(home.size(), 4u);
    fleet::SettingsChange toB, toA;
    toB[Field::IPAddress] = b;
    toA[Field::IPAddress] = a;
    engine->Apply({WriteRequest{a, toB, std::nullopt}, WriteRequest{b, toA, std::nullopt}}, options, journal);
    const Job applied = Await(*engine, kPatience);
    ASSERT_EQ(applied.end.failure, "");
    for (const DeviceResult& result : applied.results) {
        EXPECT_EQ(result.status, fleet::Status::Ok) << Described(applied);
    }
    EXPECT_TRUE(Contains(applied.end.warnings, "no CAP_NET_RAW for ARP probes")) << "the ring went through a free address by GO";
    auto now = ReadBack(4);
    EXPECT_EQ(now[b].MAC, home.at(a).MAC);
    EXPECT_EQ(now[a].MAC, home.at(b).MAC);

    engine->PlanRollback(journal, applied.end.journalJob, options);
    const Job planned = Await(*engine, kPatience);
    ASSERT_EQ(planned.end.failure, "");
    EXPECT_EQ(planned.end.targets, 2u) << "two devices";
    ASSERT_EQ(planned.end.plan.size(), 3u) << "the ring's breaker back through its free address, the other straight"
                                           << Described(planned);
    for (const UndoStep& step : planned.end.plan) {
        EXPECT_EQ(step.state, UndoStep::State::Write) << Described(planned);
        EXPECT_NE(step.detail.find("undoes the move from "), std::string::npos) << step.detail;
        EXPECT_NE(step.detail.find("round "), std::string::npos) << "the order of the moves: " << step.detail;
        ASSERT_TRUE(step.now && step.restore);
        EXPECT_NE(step.now->IPAddress, step.restore->IPAddress) << "each step is a move";
    }
    const auto goesTo = [&](const std::string& address) {
        return std::any_of(planned.end.plan.begin(), planned.end.plan.end(),
                           [&](const UndoStep& step) { return step.restore->IPAddress == address; });
    };
    EXPECT_TRUE(goesTo(a) && goesTo(b)) << "each device's last step puts it home";

    engine->Rollback(journal, applied.end.journalJob, JobKind::Undo, options, false);
    const Job undone = Await(*engine, kPatience);
    ASSERT_EQ(undone.end.failure, "");
    ASSERT_EQ(undone.results.size(), 3u) << Described(undone);
    for (const DeviceResult& result : undone.results) {
        EXPECT_EQ(result.status, fleet::Status::Ok) << Described(undone);
        EXPECT_NE(result.detail.find("undoes the move from "), std::string::npos) << result.detail;
    }
    EXPECT_EQ(ReadBack(4), home) << "both devices home, nothing left at a free address";
    EXPECT_TRUE(fleet->Matching("move-error ").empty()) << testing::PrintToString(fleet->Matching("move-error "));
}

TEST_F(UndoEndToEnd, AChangeByHandSinceTheJournalIsNamedInThePlanKeptWhenAskedAndOtherwiseWrittenBack) {
    Start(2);
    const std::string host = FleetNetwork::Device(1);
    const auto home = ReadBack(2);
    const Job journaled = Write(host, Field::TelemetryPort, "7100", journal);
    ASSERT_EQ(journaled.results.at(0).status, fleet::Status::Ok) << Described(journaled);
    ASSERT_EQ(Write(host, Field::TelemetryPort, "7200", "").results.at(0).status, fleet::Status::Ok) << "by hand";
    const std::string words = "telemetry_port 7200, the journal left 7100: changed since";

    engine->PlanRollback(journal, journaled.end.journalJob, options);
    const Job planned = Await(*engine, kPatience);
    ASSERT_EQ(planned.end.plan.size(), 1u) << Described(planned);
    const UndoStep& step = planned.end.plan[0];
    EXPECT_TRUE(step.changedSince);
    EXPECT_EQ(step.detail, words);
    EXPECT_EQ(step.now->TelemetryPort, "7200") << "what it holds, read";
    EXPECT_EQ(step.restore->TelemetryPort, home.at(host).TelemetryPort);
    EXPECT_EQ(planned.end.warnings, std::vector<std::string>{host + ": " + words + "; written back all the same"});

    const struct {
        bool keepChanged;
        fleet::Status status;
        std::string detail;
        std::string port;  // the device's afterwards
    } cases[] = {
        {true, fleet::Status::Skipped, words + "; left as it is (--keep-changed)", "7200"},
        {false, fleet::Status::Ok, words, home.at(host).TelemetryPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepChanged ? "kept" : "written back");
        engine->Rollback(journal, journaled.end.journalJob, JobKind::Undo, options, c.keepChanged);
        const Job undone = Await(*engine, kPatience);
        ASSERT_EQ(undone.results.size(), 1u) << Described(undone);
        EXPECT_EQ(undone.results[0].status, c.status) << Described(undone);
        EXPECT_EQ(undone.results[0].detail, c.detail);
        EXPECT_TRUE(Contains(undone.end.warnings, host + ": " + words)) << Described(undone);
        EXPECT_EQ(ReadBack(2).at(host).TelemetryPort, c.port);
    }
    EXPECT_EQ(ReadBack(2), home);
}

TEST_F(UndoEndToEnd, ATornJournalIsSaidInThePlanAndCutAsideByTheUndo) {
    Start(2);
    const std::string host = FleetNetwork::Device(2);
    const auto home = ReadBack(2);
    const Job journaled = Write(host, Field::TelemetryPort, "7100", journal);
    ASSERT_EQ(journaled.results.at(0).status, fleet::Status::Ok) << Described(journaled);
    const std::string torn = "2026-01-01T00:00:00+00:00,power-cut,10.2";
    { std::ofstream(journal, std::ios::binary | std::ios::app) << torn; }
    const std::string file = fleet::Quote(journal), saved = fleet::Quote(journal + ".torn-1");
    const std::string cut = "--journal " + file + ": its last record is cut short (a crash or a power cut while it was written); ";
    const std::string bytes = std::to_string(torn.size()) + " bytes";

    engine->PlanRollback(journal, journaled.end.journalJob, options);
    const Job planned = Await(*engine, kPatience);
    ASSERT_EQ(planned.end.failure, "");
    ASSERT_EQ(planned.end.plan.size(), 1u) << Described(planned);
    EXPECT_TRUE(Contains(planned.end.warnings, "journal " + file + ": the last record (line 4) is cut short; it is left out"))
        << Described(planned);
    EXPECT_TRUE(Contains(planned.end.warnings, cut + "a run that writes moves its " + bytes + " to " + saved))
        << Described(planned);
    EXPECT_FALSE(std::ifstream(journal + ".torn-1").good()) << "the plan changes no file";

    engine->Rollback(journal, journaled.end.journalJob, JobKind::Undo, options, false);
    const Job undone = Await(*engine, kPatience);
    ASSERT_EQ(undone.end.failure, "");
    EXPECT_TRUE(Contains(undone.end.warnings, cut + "its " + bytes + " were moved to " + saved)) << Described(undone);
    std::ifstream aside(journal + ".torn-1", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(aside)), {}), torn);
    ASSERT_EQ(undone.results.size(), 1u);
    EXPECT_EQ(undone.results[0].status, fleet::Status::Ok) << Described(undone);
    EXPECT_EQ(ReadBack(2), home);
    EXPECT_TRUE(ReadJournalJob(journal, undone.end.journalJob).value) << "the undo's records follow the cut";
}

// tirvctl apply killed once its four moves reached devices that stop
// answering at a new address leaves them stranded (pending records): the
// window's plan says the revert goes blind, its undo sends it and reads each
// back home.
TEST_F(UndoEndToEnd, DevicesSilentAfterAKilledMoveGetTheRevertBlindFromTheWindowsUndo) {
    fleet = network->StartFleet(TIRV_DEVICE_SIM_PATH, 5, {"--silent-after-move"});
    ASSERT_TRUE(fleet->Started()) << "the fleet simulator did not start";
    std::string input = "host,ip_address\r\n";
    for (int host = 2; host <= 5; ++host) input += FleetNetwork::Device(host) + "," + FleetNetwork::Device(100 + host) + "\r\n";
    ASSERT_TRUE(network->ApplyKilledAfterItsWrites(TIRVCTL_PATH, *fleet, input, 4, journal))
        << "the four writes did not reach the devices";
    inside.emplace(network->Tool());
    ASSERT_TRUE(inside->Entered()) << inside->Failure();
    engine.emplace();
    const auto entries = ReadJournalFile(journal);
    ASSERT_TRUE(entries.value && entries.value->size() == 4u) << entries.error;
    const std::string job = entries.value->front().job;

    const std::size_t writesBefore = fleet->Matching("recv ", "kind=write").size();
    engine->PlanRollback(journal, job, options);
    const Job planned = Await(*engine, kPatience);
    ASSERT_EQ(planned.end.plan.size(), 4u) << Described(planned);
    for (const UndoStep& step : planned.end.plan) {
        EXPECT_EQ(step.state, UndoStep::State::Write) << "the revert is sent: " << Described(planned);
        EXPECT_NE(step.detail.find("would send the revert blind to " + step.host), std::string::npos) << step.detail;
        ASSERT_TRUE(step.now && step.restore);
        EXPECT_EQ(step.now->IPAddress, step.host) << "what the journal left it holding";
    }
    network->Settle(*fleet);
    EXPECT_EQ(fleet->Matching("recv ", "kind=write").size(), writesBefore) << "the plan sends nothing";

    engine->Rollback(journal, job, JobKind::Undo, options, false);
    const Job undone = Await(*engine, kPatience);
    ASSERT_EQ(undone.results.size(), 4u) << Described(undone);
    for (const DeviceResult& result : undone.results) {
        EXPECT_EQ(result.status, fleet::Status::Ok) << Described(undone);
        const std::string home = FleetNetwork::Device(std::stoi(result.host.substr(result.host.rfind('.') + 1)) - 100);
        EXPECT_NE(result.detail.find("sent the revert blind to " + result.host + "; answers at " + home +
                                     " with its settings from before"),
                  std::string::npos)
            << result.detail;
        EXPECT_EQ(result.movedTo, home) << "the table follows it home";
    }
    const auto back = ReadBack(5);
    for (int host = 1; host <= 5; ++host) EXPECT_EQ(back.count(FleetNetwork::Device(host)), 1u) << host;
    EXPECT_EQ(back.size(), 5u) << "none left at a new address";
}

}  // namespace
}  // namespace tirv::fleetui
