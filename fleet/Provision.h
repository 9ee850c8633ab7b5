#pragma once
// The provisioning station: new devices arrive one after another at the
// factory address; each is read twice (two devices answering there are
// refused), given the pool's next free address with the settings asked for
// through the write job (journal ahead, checks, read-back at the new address),
// recorded, and then the next one is awaited.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/Fields.h"
#include "fleet/Fleet.h"
#include "fleet/Journal.h"
#include "fleet/Job.h"
#include "fleet/Rows.h"
#include "fleet/Write.h"

namespace tirv::fleet {

// Where a new device answers out of the box, and that network's mask.
inline constexpr const char* kFactoryAddress = "192.168.119.141";
inline constexpr const char* kFactoryNetmask = "255.255.255.0";

// ---- The pool ----

// The addresses of a --pool: A.B.C.D-E, A.B.C.D-W.X.Y.Z, a network, or one
// address, in order; no host names. The error says why.
Checked<std::vector<std::uint32_t>> ParsePool(std::string_view text);

// The first address of pool from `from` on that is not in used; none when
// every one is.
std::optional<std::size_t> NextFreeAddress(const std::vector<std::uint32_t>& pool, const std::set<std::uint32_t>& used,
                                           std::size_t from = 0);

// ---- The record file ----

// time, host, the seven settings, status, detail: the tool's columns with
// the time; mac is one of the seven.
std::vector<std::string> RecordColumns();

struct RecordEntry {
    std::string time;  // JournalTime()
    Row row;           // host: where the device answers; settings as read back or as written
};

std::string RecordLine(const RecordEntry& entry);

// What a record file already holds: the MACs provisioned (with their entry)
// and every address it lists, so a restart goes on where it stopped.
struct RecordState {
    std::map<std::string, RecordEntry> provisioned;  // by MAC
    std::set<std::uint32_t> used;
    std::size_t records = 0;
};

// The records of a record file's text (empty: none); the error names the line.
Checked<RecordState> ReadRecord(std::string_view text);

// The record file: the header on a new or empty file, an existing one's header
// checked, each record appended and synced. RecordRefused when it cannot be
// opened or is not a record file.
struct RecordRefused {
    std::string message;
};

class RecordFile {
public:
    explicit RecordFile(const std::string& path);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    const std::string& Path() const { return path_; }
    // What the file held when it was opened.
    const RecordState& Before() const { return before_; }
    // False, with Failure() saying why, when the record was not taken.
    bool Append(const RecordEntry& entry);
    const std::string& Failure() const { return failure_; }

private:
    std::string path_;
    int fd_ = -1;
    RecordState before_;
    std::string failure_;
};

// ---- Two devices at one address ----

// The MACs of the reads of the factory address, in order: none when one
// device answers them all; otherwise the distinct MACs in the order seen.
std::vector<std::string> Twins(const std::vector<std::string>& macs);

// "two devices answer at 192.168.119.141 (MACs A, B): connect one at a time".
std::string TwinsMessage(const std::string& at, const std::vector<std::string>& macs);

// ---- The probe of an address ----

// An RFC 5227 ARP probe, behind an interface so tests can fake it.
class ArpProbe {
public:
    virtual ~ArpProbe() = default;
    // Why probes cannot be sent (no CAP_NET_RAW); empty when they can.
    virtual std::string Unavailable() = 0;
    // Sends one probe for address (host byte order).
    virtual void Send(std::uint32_t address) = 0;
    // The MAC of a host that answered a probe of address, or probes for it
    // itself, since its first probe; read without waiting.
    virtual std::optional<std::string> Answer(std::uint32_t address) = 0;
};

// Probes an address: a GO read, and the ARP probe (three probes 100 ms apart,
// answers taken until 300 ms) when arp is given and available. done gets the
// reason it is in use, empty when it is free. sendErrorFree: an address whose
// GO cannot be sent counts as free (a local address about to be added).
void ProbeAddress(Fleet& fleet, ArpProbe* arp, std::uint32_t address, bool sendErrorFree,
                  std::function<void(const std::string& inUse)> done);

// ---- The job ----

struct ProvisionOptions {
    std::uint32_t factory = 0;
    std::vector<std::uint32_t> pool;
    SettingsChange change;  // the settings given; the IP address comes from the pool
    WriteOptions write;     // clock, force, verify as for any write
    std::size_t count = 0;  // devices to provision; 0: until the pool is used up
    std::chrono::milliseconds twinPause{200};  // between the two reads of a new device
    std::chrono::milliseconds waitPause{500};  // between the reads while waiting
};

// What the station shows: the large status text of the window, the line of the terminal.
enum class StationState { Waiting, Reading, Twins, Probing, Writing, Done };

class ProvisionObserver {
public:
    virtual ~ProvisionObserver() = default;
    // The station's state, and the line that says it.
    virtual void State(StationState state, const std::string& line) = 0;
    // A message for the technician (a skipped address, a provisioned MAC seen again).
    virtual void Message(const std::string& line) = 0;
    virtual void Warning(const std::string& line) = 0;
    // A device ended, its record in the file; provisioned: it counts as done.
    virtual void Device(const RecordEntry& entry, bool provisioned, const std::string& line) = 0;
    // The devices done in this run and the run's total (--count, or those
    // done and the pool's addresses left), whenever either may have changed.
    virtual void Counts(std::size_t /*done*/, std::size_t /*total*/) {}
    // Every turn of the poll loop.
    virtual void Tick() {}
};

enum class ProvisionEnd { Count, PoolUsedUp, Stopped, RecordFailed };

struct ProvisionResult {
    ProvisionEnd end = ProvisionEnd::Count;
    std::size_t done = 0;    // devices provisioned in this run
    std::size_t failed = 0;  // devices that ended otherwise
    std::string stopReason;
};

// The journal a device's write is recorded in, asked just before it (the
// command line's one journal, or the window's job of that device alone);
// JournalRefused ends the run.
using JournalFor = std::function<Journal&(const std::string& mac)>;

// Runs the station until count devices are done, the pool is used up, the
// record or journal cannot take a record, or stop gives a reason (the
// device in flight is finished and recorded first).
ProvisionResult RunProvision(Fleet& fleet, const ProvisionOptions& options, RecordFile& record,
                             const JournalFor& journal, ArpProbe* arp, ProvisionObserver& observer,
                             const StopReason& stop);

// The pool's next free address and the probes' results, without waiting for
// a device or sending a write: lines to show, and the address (none: the pool
// is used up).
struct DryRunResult {
    std::optional<std::uint32_t> next;
    std::vector<std::string> lines;
};
DryRunResult ProvisionDryRun(Fleet& fleet, const ProvisionOptions& options, const RecordState& record, ArpProbe* arp);

}  // namespace tirv::fleet
