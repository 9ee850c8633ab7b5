// The engine over tirvctl's library against the simulator on loopback
// addresses of this test's own (no root needed): scan, a write journaled
// ahead and its rollback, a journal that stops taking records, a reply port
// held by another socket, and Stop.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "fleet/Csv.h"
#include "EngineJob.h"
#include "fleet-ui/InProcessEngine.h"
#include "fleet/DateTime.h"
#include "fleet-ui/Journal.h"
#include "support/Loopback.h"
#include "support/Process.h"
#include "support/Wait.h"

namespace tirv::fleetui {
namespace {

using namespace std::chrono_literals;

// Everything the engine reported for one job, once it ended.
using Job = EngineJob;

// Finds a row by the exact host text it was requested with, or gives null when the job reported
// none. The pointer goes into the job's own results, so the Job has to be a named variable that
// outlives its use, not the temporary that Await returns.
const DeviceResult* Of(const Job& job, const std::string& host) {
    for (const auto& result : job.results) {
        if (result.host == host) return &result;
    }
    return nullptr;
}

// Each test gets a fresh fixture, and so its own simulator and engine. Within the /24, hosts 1 to
// 3 are the simulated devices, 254 is the engine and gateway, and 253 sends the log markers. A
// test that needs another device has to pick a host outside these, as the one at 10 does.
class InProcessEngineTest : public testing::Test {
protected:
    // The process id in the name keeps test processes running side by side from writing to one
    // journal.
    std::string journal = testing::TempDir() + "/fleet-engine-" + std::to_string(getpid()) + ".csv";
    std::unique_ptr<test::LoggedProcess> fleet;
    InProcessEngine engine;
    EngineOptions options;
    // A port of this test's own, so a program holding port 4000 on all addresses does not get in the way.
    std::uint16_t port = test::FreeLoopbackPort();

    // Addresses of this process's own /24: no other test's devices there.
    static std::string At(int host) { return test::Dotted(test::OwnLoopback(host)); }

    void SetUp() override {
        // Records left by an earlier process with the same id would mix with this test's. The
        // result is ignored because the file is normally absent.
        std::remove(journal.c_str());
        // The devices answer at the port of the sender: the engine binds an address of this test's own.
        options.bindAddress = test::OwnLoopback(254);
        // Devices and engine can share one port number because each binds an address of its own.
        options.devicePort = port;
        options.replyPort = port;
        // One retry makes two attempts in all, which the scan test expects to read in the detail
        // of a silent host.
        options.retries = 1;
        options.rate = 0;
        options.clock = false;
        fleet = std::make_unique<test::LoggedProcess>(
            std::vector<std::string>{TIRV_DEVICE_SIM_PATH, "--address", At(1), "--count", "3", "--gateway", At(254),
                                     "--port", std::to_string(port), "--reply-port", std::to_string(port)},
            "state ", 3);
        // A fatal failure in SetUp keeps the test body from running, so no test reports missing
        // replies when the simulator never came up.
        ASSERT_TRUE(fleet->Started());
    }
    void TearDown() override { std::remove(journal.c_str()); }

    // One new setting for the three devices, one device at a time.
    void WriteThreeOneByOne(const std::string& journalPath) {
        // With one job at a time, hosts 2 and 3 are still waiting while host 1 is in flight. Both
        // tests that interrupt a write count on this order.
        options.jobs = 1;
        fleet::SettingsChange change;
        change[Field::TelemetryPort] = "6100";
        // The call returns while the job is still running, so the caller can interfere midway and
        // must then use Await for the outcome.
        engine.Apply({WriteRequest{At(1), change, std::nullopt}, WriteRequest{At(2), change, std::nullopt},
                      WriteRequest{At(3), change, std::nullopt}},
                     options, journalPath);
    }
    // The write commands the devices received, once they logged all sent to them.
    std::size_t WritesReceived() {
        // The marker travels to device 1 as a datagram like the engine's own, so once it shows up
        // in the log, what was sent to that device earlier has been logged too. Port 0 lets the
        // system pick a free sender port.
        fleet->Settle([&](const std::string& marker) {
            test::UdpPeer(0, test::OwnLoopback(253)).SendTo(test::OwnLoopback(1), port, marker);
        });
        // The count runs from the simulator's start and covers the fixture's three devices only,
        // not a second simulator a test may start.
        return fleet->Matching("recv ", "kind=write").size();
    }
};

TEST_F(InProcessEngineTest, AScanReportsEveryTargetTheSilentOnesAsNoReply) {
    // The range ends at host 5 while the simulator has only 1 to 3, so 4 and 5 stay silent.
    engine.Scan({At(1) + "-5"}, options);
    const Job job = Await(engine);
    EXPECT_EQ(job.end.failure, "");
    EXPECT_EQ(job.end.targets, 5u);
    EXPECT_EQ(job.total, 5u);
    ASSERT_EQ(job.results.size(), 5u);
    for (int host = 1; host <= 3; ++host) {
        const auto* result = Of(job, At(host));
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->status, fleet::Status::Ok);
        ASSERT_TRUE(result->settings);
        EXPECT_EQ(result->settings->IPAddress, At(host));
    }
    EXPECT_EQ(Of(job, At(4))->status, fleet::Status::NoReply);
    EXPECT_EQ(Of(job, At(4))->detail, "no reply after 2 attempts") << "the engine's own retries count as tirvctl's";

    // An octet of 300 is out of range. A bad target fails the whole scan before any row is
    // reported, whereas Clock and Apply give a bad host an error row and carry on.
    engine.Scan({"10.0.0.300"}, options);
    const Job bad = Await(engine);
    EXPECT_NE(bad.end.failure.find("10.0.0.300"), std::string::npos) << bad.end.failure;
    EXPECT_TRUE(bad.results.empty());
}

TEST_F(InProcessEngineTest, AWriteIsJournaledAheadAndItsRollbackPutsTheOldSettingsBack) {
    engine.Scan({At(2)}, options);
    // The settings are copied out here because the Job they belong to is a temporary that is gone
    // at the end of the statement.
    const DeviceSettings known = *Await(engine).results.at(0).settings;
    fleet::SettingsChange change;
    change[Field::TelemetryPort] = "6100";
    engine.Apply({WriteRequest{At(2), change, known}, WriteRequest{"no such host!", change, known}}, options, journal);
    const Job written = Await(engine);
    ASSERT_EQ(written.results.size(), 2u);
    EXPECT_EQ(Of(written, At(2))->status, fleet::Status::Ok) << Of(written, At(2))->detail;
    EXPECT_EQ(Of(written, At(2))->settings->TelemetryPort, "6100");
    EXPECT_EQ(Of(written, "no such host!")->status, fleet::Status::Error);

    ASSERT_FALSE(written.end.journalJob.empty());
    const auto entries = ReadJournalJob(journal, written.end.journalJob);
    ASSERT_TRUE(entries.value) << entries.error;
    std::vector<std::string> statuses;
    for (const auto& entry : *entries.value) {
        statuses.push_back(entry.host + " " + std::string(fleet::StatusName(entry.status)));
    }
    // The unusable host comes first although it was requested second, and it has no pending
    // record, since nothing was about to be sent to it.
    EXPECT_EQ(statuses, (std::vector<std::string>{"no such host! error", At(2) + " pending", At(2) + " ok"}))
        << "the pending record goes before the device's outcome";

    engine.Rollback(journal, written.end.journalJob, JobKind::Undo, options, false);
    const Job undone = Await(engine);
    // Only the device that was written has something to restore, so the host that ended in error
    // gets no row.
    ASSERT_EQ(undone.results.size(), 1u);
    EXPECT_EQ(undone.results[0].status, fleet::Status::Ok) << undone.results[0].detail;
    EXPECT_EQ(undone.results[0].settings->TelemetryPort, known.TelemetryPort);
    EXPECT_NE(undone.end.journalJob, written.end.journalJob) << "the rollback is a job of its own in the journal";
    EXPECT_TRUE(ReadJournalJob(journal, undone.end.journalJob).value);

    // A journal that cannot be opened is reported through the job's end, like other failures, so
    // the caller still has to await it.
    engine.Rollback(journal + ".none", written.end.journalJob, JobKind::Undo, options, false);
    EXPECT_NE(Await(engine).end.failure.find("cannot open"), std::string::npos);
}

TEST_F(InProcessEngineTest, AnUndosPlanReadsWhatTheDevicesHoldAndItsRollbackIsMarkedSoARedoCanFollow) {
    // A device that answers reads but keeps its settings.
    test::LoggedProcess ignoring({TIRV_DEVICE_SIM_PATH, "--address", At(10), "--count", "1", "--mac", "00-AC-6E-24-19-02", "--gateway", At(254), "--port",
                                  std::to_string(port), "--reply-port", std::to_string(port), "--ignore-writes"},
                                 "state ", 1);
    ASSERT_TRUE(ignoring.Started());
    fleet::SettingsChange change;
    change[Field::TelemetryPort] = "6100";
    engine.Apply({WriteRequest{At(1), change, std::nullopt}, WriteRequest{At(10), change, std::nullopt}}, options, journal);
    const Job written = Await(engine);
    ASSERT_EQ(Of(written, At(1))->status, fleet::Status::Ok) << Of(written, At(1))->detail;
    // The device answers the read after the write with its old value, which makes the row a
    // mismatch rather than an error.
    ASSERT_EQ(Of(written, At(10))->status, fleet::Status::Mismatch) << Of(written, At(10))->detail;

    engine.PlanRollback(journal, written.end.journalJob, options);
    const Job planned = Await(engine);
    ASSERT_EQ(planned.end.failure, "");
    ASSERT_EQ(planned.end.plan.size(), 2u);
    EXPECT_TRUE(planned.results.empty()) << "a plan writes nothing";
    for (const UndoStep& step : planned.end.plan) {
        SCOPED_TRACE(step.host);
        ASSERT_TRUE(step.now && step.restore) << step.detail;
        EXPECT_EQ(step.restore->TelemetryPort, "6024");
        // Both devices should return to 6024. Device 1 now holds 6100, so its step is a write;
        // device 10 still holds 6024, so there is nothing to do.
        if (step.host == At(1)) {
            EXPECT_EQ(step.state, UndoStep::State::Write);
            EXPECT_EQ(step.now->TelemetryPort, "6100") << "what the device holds, read";
        } else {
            EXPECT_EQ(step.host, At(10));
            EXPECT_EQ(step.state, UndoStep::State::AlreadyBack);
            EXPECT_EQ(step.now->TelemetryPort, "6024") << "it ignored the write: it holds its old value";
        }
    }
    const std::size_t writesBefore = WritesReceived();
    EXPECT_EQ(WritesReceived(), writesBefore) << "the plan sent no write";

    engine.Rollback(journal, written.end.journalJob, JobKind::Undo, options, false);
    const Job undone = Await(engine);
    EXPECT_EQ(Of(undone, At(1))->status, fleet::Status::Ok) << Of(undone, At(1))->detail;
    EXPECT_EQ(Of(undone, At(10))->status, fleet::Status::Unchanged) << "already back: nothing sent";
    EXPECT_EQ(KindOf(undone.end.journalJob), JobKind::Undo) << undone.end.journalJob;

    // The undo's own rollback writes the change again.
    engine.PlanRollback(journal, undone.end.journalJob, options);
    const Job redo = Await(engine);
    ASSERT_EQ(redo.end.failure, "");
    // Device 10 was unchanged in the undo, so the undo's job has nothing of it to reverse.
    ASSERT_EQ(redo.end.plan.size(), 1u) << "only the device the undo wrote";
    EXPECT_EQ(redo.end.plan[0].host, At(1));
    // Device 1 went from 6024 to 6100 with the write and back to 6024 with the undo. The undo's
    // old value is therefore 6100, and rolling the undo back restores that.
    EXPECT_EQ(redo.end.plan[0].restore->TelemetryPort, "6100");
    engine.Rollback(journal, undone.end.journalJob, JobKind::Redo, options, false);
    const Job redone = Await(engine);
    EXPECT_EQ(Of(redone, At(1))->settings->TelemetryPort, "6100");
    EXPECT_EQ(KindOf(redone.end.journalJob), JobKind::Redo);
}

TEST_F(InProcessEngineTest, AHeldReplyPortEndsTheJobBeforeAnythingIsSent) {
    // Takes the very address and port the engine binds for replies, and holds them until the test
    // ends.
    test::UdpPeer holder(port, test::OwnLoopback(254));
    ASSERT_TRUE(holder.Bound());
    engine.Scan({At(1)}, options);
    const Job job = Await(engine);
    EXPECT_EQ(job.end.failureErrno, EADDRINUSE);
    EXPECT_TRUE(job.results.empty());
    EXPECT_TRUE(fleet->Lines().empty()) << testing::PrintToString(fleet->Lines());
}

TEST_F(InProcessEngineTest, StopEndsAScanWithTheRestSkipped) {
    options.rate = 100;  // the 253 requests would take 2.5 s
    engine.Scan({At(1) + "-253"}, options);
    // Stopped once the first device has answered.
    std::vector<DeviceResult> before;
    ASSERT_TRUE(test::WaitUntil([&] {
        auto batch = engine.Queue().Take();
        // Take removes the rows from the queue, so Await will not see them again. They are kept
        // here and put back in front of the rest below.
        before.insert(before.end(), batch.results.begin(), batch.results.end());
        return !before.empty();
    }));
    engine.Stop();
    Job job = Await(engine);
    job.results.insert(job.results.begin(), before.begin(), before.end());
    EXPECT_TRUE(job.end.stopped);
    ASSERT_EQ(job.results.size(), 253u) << "every target is reported";
    std::size_t skipped = 0;
    for (const auto& result : job.results) {
        if (result.status != fleet::Status::Skipped) continue;
        ++skipped;
        EXPECT_EQ(result.detail, "not started: stopped");
    }
    // More than 200 skipped leaves at most 52 targets started, about half a second at 100 requests
    // per second. That is the time the stop has to take effect.
    EXPECT_GT(skipped, 200u);
    EXPECT_EQ(Of(job, At(1))->status, fleet::Status::Ok);
}

TEST_F(InProcessEngineTest, AClockRowSaysTheTimeSentAndAHostThatNamesNoDeviceIsAnError) {
    engine.Clock({At(1), "10.0.0.300", At(2)}, options);
    const Job job = Await(engine);
    EXPECT_EQ(job.end.failure, "");
    EXPECT_FALSE(job.end.stopped);
    ASSERT_EQ(job.results.size(), 3u);
    for (const int host : {1, 2}) {
        ASSERT_NE(Of(job, At(host)), nullptr);
        EXPECT_EQ(Of(job, At(host))->status, fleet::Status::Sent);
        // The first five characters are the word "time" and a space; what follows has to parse as
        // a date and time.
        EXPECT_TRUE(fleet::ReadDateTime(Of(job, At(host))->detail.substr(5), ' ')) << Of(job, At(host))->detail;
        EXPECT_TRUE(Of(job, At(host))->detail.starts_with("time ")) << Of(job, At(host))->detail;
    }
    ASSERT_NE(Of(job, "10.0.0.300"), nullptr);
    EXPECT_EQ(Of(job, "10.0.0.300")->status, fleet::Status::Error);
}

TEST_F(InProcessEngineTest, StopDuringAWriteStartsNoFurtherDeviceAndLetsTheOneInFlightFinish) {
    WriteThreeOneByOne(journal);
    // Stopped once the first device's record is on disk: its write is in flight.
    ASSERT_TRUE(test::WaitUntil([&] {
        std::ifstream in(journal, std::ios::binary);
        // Until the engine creates the file, the stream yields an empty string and the wait goes
        // on. The commas make the word match a whole field.
        return std::string((std::istreambuf_iterator<char>(in)), {}).find(",pending,") != std::string::npos;
    }));
    engine.Stop();
    const Job job = Await(engine);
    ASSERT_EQ(job.results.size(), 3u);
    EXPECT_EQ(Of(job, At(1))->status, fleet::Status::Ok) << "the device in flight finishes: " << Of(job, At(1))->detail;
    EXPECT_EQ(Of(job, At(2))->status, fleet::Status::Skipped);
    EXPECT_EQ(Of(job, At(3))->status, fleet::Status::Skipped);
    EXPECT_TRUE(job.end.stopped);
    EXPECT_EQ(WritesReceived(), 1u);
}

TEST_F(InProcessEngineTest, AJournalThatStopsTakingRecordsStartsNoFurtherDevice) {
    // The journal is a FIFO whose reader goes away once the first device's
    // pending record came: its outcome's record fails with EPIPE.
    const std::string fifo = journal + ".fifo";
    // mkfifo fails when the path already exists.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // By default SIGPIPE would kill the whole test process at the engine's next write. Ignored, it
    // lets that write return EPIPE instead.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // Without O_NONBLOCK the open would wait for a writer, and the engine that will be the writer
    // has not started yet.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    WriteThreeOneByOne(fifo);
    std::string written;
    // This is an EXPECT so that a timeout still reaches the cleanup below: closing the reader,
    // restoring the signal handler and removing the FIFO.
    EXPECT_TRUE(test::WaitUntil([&] {
        char buffer[4096];
        // The loop ends both when the FIFO is empty for now and when no writer has opened it yet;
        // WaitUntil then polls again.
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<std::size_t>(n));
        return written.find(",pending,") != std::string::npos;
    })) << written;
    // Closing the only reader is what breaks the pipe, so it has to come before Await.
    close(reader);
    const Job job = Await(engine);
    // Restored only after the job has ended, because the engine may write to the broken pipe until
    // then.
    std::signal(SIGPIPE, previous);
    std::remove(fifo.c_str());

    const std::string failure = "--journal: cannot write to '" + fifo + "': Broken pipe";
    EXPECT_EQ(job.end.failure, failure);
    EXPECT_FALSE(job.end.stopped);
    ASSERT_EQ(job.results.size(), 3u);
    EXPECT_EQ(Of(job, At(1))->status, fleet::Status::Ok) << "the device in flight finishes: " << Of(job, At(1))->detail;
    for (const int host : {2, 3}) {
        EXPECT_EQ(Of(job, At(host))->status, fleet::Status::Skipped);
        // The skipped rows carry the journal's failure as their reason, unlike those of a stopped
        // job, which say "not started: stopped".
        EXPECT_EQ(Of(job, At(host))->detail, "not sent: " + failure);
    }
    // The first write had gone out before its outcome failed to be recorded, so it counts; the
    // other two were never sent.
    EXPECT_EQ(WritesReceived(), 1u);
}

}  // namespace
}  // namespace tirv::fleetui
