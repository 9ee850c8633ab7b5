#pragma once
// A write job over many devices (apply, rollback, one write): at most --jobs
// in flight, canary rows first, a stop after too many failures, a journal
// record before each write and after each outcome, and a stop on SIGINT or
// SIGTERM. Rows not started end `skipped`.

#include <cstddef>
#include <vector>

#include "cli/ApplyFile.h"
#include "cli/Console.h"
#include "cli/Fleet.h"
#include "cli/Journal.h"
#include "cli/Write.h"

namespace tirv::cli {

struct JobLimits {
    std::size_t jobs = 32;         // devices in flight at once
    std::size_t canary = 0;        // rows written alone first; the rest only when each ends ok or unchanged
    std::size_t maxFailures = 0;   // no new rows after this many failed; 0: no limit
};

struct JobResult {
    std::vector<WriteOutcome> outcomes;  // one per row, in the rows' order
    int signal = 0;                      // SIGINT or SIGTERM that stopped the job, 0 for none
};

JobResult RunWriteJob(Fleet& fleet, const std::vector<ApplyRow>& rows, const WriteOptions& options,
                      const JobLimits& limits, Journal& journal, Console& console);

}  // namespace tirv::cli
