#pragma once
// The jobs over many devices: read (and scan), clock, and the write job
// (apply, rollback, one write): at most --jobs in flight, canary rows first, a
// stop after too many failures, a journal record before each write and after
// each outcome, and a stop the front end asks for. Rows not started end `skipped`.
// The write job commits its journal by the batch: the records added in one
// turn of the loop go to disk together (one lock, one write, one sync) at
// its end, and only then do that turn's write commands go out.

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fleet/ApplyFile.h"
#include "fleet/Fleet.h"
#include "fleet/Journal.h"
#include "fleet/MoveOrder.h"
#include "fleet/Write.h"

namespace tirv::fleet {

// What a job tells while it runs: the command line's console draws it, the
// window's engine passes it on.
class JobObserver {
public:
    virtual ~JobObserver() = default;
    virtual void Warning(const std::string& message) = 0;
    // One device ended: it answered at all, and its row counts as failed.
    virtual void Count(bool answered, bool failed) = 0;
    // Every turn of the poll loop.
    virtual void Tick() = 0;
    // Row i of a write job ended (its record is in the journal), in the order they end.
    virtual void Ended(std::size_t /*i*/, const WriteOutcome& /*outcome*/) {}
};

// The front end's reason to stop ("interrupted by SIGINT"), empty while the
// job may go on. A write job asks it before each row and once at the end; a
// read or clock job on every turn of its loop, and then sends nothing more:
// the rows not sent end `skipped`, "not started: " and the reason.
using StopReason = std::function<std::string()>;

// The reads in flight at once in a read job.
inline constexpr std::size_t kReadsInFlight = 65536;

// Row i of a read job, final.
using RowSink = std::function<void(std::size_t i, Row row)>;

// Reads every target and gives each row to sink as soon as it and every row
// before it have ended, so in the targets' order; no duplicates flagged.
// scan: a target that stays silent does not count as failed. Once stop gives
// a reason nothing more goes out: a read in flight ends with its attempt, the
// rest are `skipped`.
void StreamReadJob(Fleet& fleet, const std::vector<Target>& targets, bool scan, JobObserver& observer,
                   const RowSink& sink, const StopReason& stop = {});

// Reads every target: rows in the targets' order, devices with the same MAC
// or IP address setting flagged.
std::vector<Row> RunReadJob(Fleet& fleet, const std::vector<Target>& targets, bool scan, JobObserver& observer,
                            const StopReason& stop = {});

// Sends every target the clock command with the time given, or the local time
// as it goes out; the rows say the time sent. Each row goes to sink as it ends.
void StreamClockJob(Fleet& fleet, const std::vector<Target>& targets, const std::optional<std::tm>& given,
                    const RowSink& sink, const StopReason& stop = {});
// The same, the rows in the targets' order.
std::vector<Row> RunClockJob(Fleet& fleet, const std::vector<Target>& targets, const std::optional<std::tm>& given,
                             const StopReason& stop = {});

struct JobLimits {
    std::size_t jobs = OptionOf(Option::Jobs).fallback;  // devices in flight at once
    // true: jobs counts the devices with a datagram outstanding, and a row
    // waiting out its pause before the clock command or the read-back holds
    // no slot; false: a row holds its slot from its start to its end.
    bool slotFreeInPauses = false;
    // Rows written alone first; the rest only when each ends ok or unchanged.
    std::size_t canary = OptionOf(Option::Canary).fallback;
    // No new rows after this many failed; 0: no limit.
    std::size_t maxFailures = OptionOf(Option::MaxFailures).fallback;
};

struct JobResult {
    std::vector<WriteOutcome> outcomes;  // one per row, in the rows' order
};

// The journal's pending record of the device at host, written and synced
// at once, before its write command goes out; the reason not to send it
// when it cannot be taken. (The write job commits its records by the batch.)
BeforeSend PendingRecord(Journal& journal, const std::string& host);

class ArpProbe;
struct ProbeTiming;

// How a write job orders its moves (see MoveOrder.h).
struct JobMoves {
    // Rows of one device (rollback's steps back) share a number and go in
    // row order; empty: each row is a device of its own.
    std::vector<std::size_t> deviceOf;
    // The ARP half of the probe of a free address that sets a ring of moves
    // going; none: GO only.
    ArpProbe* arp = nullptr;
    // The probe's waits; none: RFC 5227's, as the provisioning station's.
    const ProbeTiming* timing = nullptr;
    // The rows a line may hold once a move is proved only by its read-back.
    std::size_t longestLine = MoveOrder::kLongestLine;
};

// The rows start in the order of their moves: a row whose new address a
// device of the job holds waits until that device is read back where it
// went; a ring of such rows goes through a free address of its subnet. A
// dry run says the order in each row's detail.
JobResult RunWriteJob(Fleet& fleet, const std::vector<ApplyRow>& rows, const WriteOptions& options,
                      const JobLimits& limits, Journal& journal, JobObserver& observer, const StopReason& stop,
                      const JobMoves& moves = {});

}  // namespace tirv::fleet
