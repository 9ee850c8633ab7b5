#pragma once
// Everything the window's engine reported for one job, waited for until it
// ended: the engine tests' way of running a job.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "fleet-ui/Engine.h"
#include "support/Wait.h"

namespace tirv::fleetui {

struct EngineJob {
    std::vector<DeviceResult> results;
    JobEnd end;
    std::size_t total = 0;
};

// The job that runs, once it ended; a failure when it does not end within patienceMs.
inline EngineJob Await(Engine& engine, int patienceMs = test::kPatienceMs) {
    using namespace std::chrono_literals;
    EngineJob job;
    for (int waited = 0; waited < patienceMs; waited += 5) {
        auto batch = engine.Queue().Take();
        job.results.insert(job.results.end(), batch.results.begin(), batch.results.end());
        job.total = std::max(job.total, batch.total);
        if (batch.end) {
            job.end = *batch.end;
            return job;
        }
        std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "the job did not end";
    return job;
}

}  // namespace tirv::fleetui
