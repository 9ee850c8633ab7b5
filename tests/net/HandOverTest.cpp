/*
 * Runs a worker thread against the thread that owns the HandOver: the worker posts jobs, and they
 * run on the owner's thread, either while it spins its events or inside Stop. Jobs therefore
 * change the plain fields runs and ranOn on the test's own thread. The worker itself writes posted
 * after Post returns, so that field is atomic and is read only after Stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/HandOver.h"
#include "UdpTestSupport.h"

namespace tirv {
namespace {

using test::SpinUntil;

class HandOverTest : public ::testing::Test {
protected:
    // The worker posts one job that records the thread it ran on.
    void StartPostingOnce() {
        handOver.Start([this] {
            posted = handOver.Post([this] {
                ranOn = std::this_thread::get_id();
                ++runs;
            });
        });
    }

    HandOver handOver;
    std::atomic<bool> posted = false;
    std::thread::id ranOn;
    int runs = 0;
};

TEST_F(HandOverTest, JobRunsOnTheCreatingThreadWhileTheWorkerWaits) {
    StartPostingOnce();
    ASSERT_TRUE(SpinUntil([&] { return runs == 1; }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    handOver.Stop();
    EXPECT_TRUE(posted);
    EXPECT_FALSE(handOver.Running());
}

TEST_F(HandOverTest, StopRunsAJobAlreadyPosted) {
    // Calling SpinUntil here could run the job early, so the loop only yields.
    StartPostingOnce();
    // No event is processed here: only Stop can run the job.
    while (!handOver.JobWaiting()) std::this_thread::yield();
    handOver.Stop();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(posted);
    // An event left over from the post must not run the job a second time.
    test::DrainEvents();
    EXPECT_EQ(runs, 1);
}

TEST_F(HandOverTest, JobPostedAfterTheStopNeverRuns) {
    // Starts true, so the false expected below can only come from Post.
    std::atomic<bool> result = true;
    handOver.Start([&] {
        while (!handOver.WaitForStop(std::chrono::hours(1))) {
        }
        result = handOver.Post([&] { ++runs; });
    });
    handOver.Stop();
    test::DrainEvents();
    EXPECT_FALSE(result);
    EXPECT_EQ(runs, 0);
}

TEST_F(HandOverTest, FailingJobIsDroppedAndTheWorkerGoesOn) {
    handOver.Start([&] {
        // Throws an int, which a handler for std::exception alone would miss.
        handOver.Post([] { throw 1; });
        handOver.Post([&] { ++runs; });
    });
    ASSERT_TRUE(SpinUntil([&] { return runs == 1; }));
    handOver.Stop();
}

TEST_F(HandOverTest, StopFromInsideAJob) {
    handOver.Start([this] {
        // Stop inside the job sets the request, which ends this loop after one run.
        while (!handOver.StopRequested()) {
            handOver.Post([this] {
                ++runs;
                handOver.Stop();
            });
        }
    });
    ASSERT_TRUE(SpinUntil([&] { return !handOver.Running(); }));
    EXPECT_EQ(runs, 1);
}

TEST_F(HandOverTest, RestartsAfterAStop) {
    StartPostingOnce();
    ASSERT_TRUE(SpinUntil([&] { return runs == 1; }));
    handOver.Stop();
    StartPostingOnce();
    ASSERT_TRUE(SpinUntil([&] { return runs == 2; }));
    handOver.Stop();
}

}  // namespace
}  // namespace tirv
