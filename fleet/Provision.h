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

// What a record file holds. Each row says where its device (its MAC)
// answers; a MAC's last row is where it is now: provisioned when that row is
// ok, a claim in flight when it is pending. The addresses held are every
// MAC's last host, and its row's IP address too where the write may have
// moved it unconfirmed (pending, sent, error, no-reply-after-write, lost).
struct RecordState {
    std::map<std::string, RecordEntry> provisioned;  // by MAC
    std::map<std::string, RecordEntry> claims;       // by MAC: a station's claim without its outcome
    std::map<std::string, RecordEntry> last;         // by MAC: its last row
    std::set<std::uint32_t> used;
    std::size_t records = 0;
    std::vector<std::string> skipped;  // with skipBad: the rows left out, and why
    // The MACs provisioned at an address of the pool.
    std::size_t DoneIn(const std::vector<std::uint32_t>& pool) const;
};

// The records of a record file's text (empty: none). The error names the
// row: a host, IP address or MAC that is no valid value, or one address held
// by two MACs (both rows). skipBad leaves such a row out, said in skipped,
// its addresses still held.
Checked<RecordState> ReadRecord(std::string_view text, bool skipBad = false);

// The record at path as it is, read without creating or changing it (a dry
// run): no file is an empty record; a torn last line is left out.
Checked<RecordState> ReadRecordFile(const std::string& path, bool skipBad = false);

// The record file: the header on a new or empty file, an existing one's
// header checked, a torn last line (a station killed while appending) cut
// back and saved beside it as FILE.torn-N. Every append is under an exclusive
// lock of the file, so several stations (and the window) share one record.
// RecordRefused when it cannot be opened or is not a record file.
struct RecordRefused {
    std::string message;
};

class RecordFile {
public:
    explicit RecordFile(const std::string& path, bool skipBad = false);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    const std::string& Path() const { return path_; }
    // What the file held when it was opened.
    const RecordState& Before() const { return before_; }
    // What opening said: a torn line cut back, rows left out.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // Under the file's lock: the file read again into now, and the claim
    // appended when no device holds address there. False when another holds
    // it, or when the record was not taken (Failure() says why).
    bool Claim(std::uint32_t address, const RecordEntry& claim, RecordState& now);
    // The file read again, under its lock; false when it cannot be.
    bool Reread(RecordState& now);
    // False, with Failure() saying why, when the record was not taken.
    bool Append(const RecordEntry& entry);
    const std::string& Failure() const { return failure_; }

private:
    void Start();
    bool ReadLocked(RecordState& now);
    bool AppendLocked(const RecordEntry& entry);

    std::string path_;
    bool skipBad_;
    int fd_ = -1;
    RecordState before_;
    std::vector<std::string> warnings_;
    std::string failure_;
};

// ---- Two devices at one address ----

// The MACs of the reads of the factory address, in order: none when one
// device answers them all; otherwise the distinct MACs in the order seen.
std::vector<std::string> Twins(const std::vector<std::string>& macs);

// "two devices answer at 192.168.119.141 (MACs A, B): connect one at a time".
std::string TwinsMessage(const std::string& at, const std::vector<std::string>& macs);

// ---- The probe of an address ----

// What an ARP probe heard of an address: a host that holds it, or another
// station probing for it (it is about to take it).
struct ArpAnswer {
    std::string mac;
    bool probing = false;
    bool operator==(const ArpAnswer&) const = default;
};

// An RFC 5227 ARP probe, behind an interface so tests can fake it.
class ArpProbe {
public:
    virtual ~ArpProbe() = default;
    // Why probes cannot be sent (no CAP_NET_RAW); empty when they can.
    virtual std::string Unavailable() = 0;
    // A new round of probes of address: what was heard of it before is forgotten.
    virtual void Begin(std::uint32_t address) = 0;
    // Sends one probe for address (host byte order).
    virtual void Send(std::uint32_t address) = 0;
    // What was heard of address since Begin(); read without waiting.
    virtual std::optional<ArpAnswer> Answer(std::uint32_t address) = 0;
};

// RFC 5227's waits: a random time up to `first` before the first probe, a
// random one from `between` to `betweenMax` before each of the others, and
// `last` after the last, listening all along.
struct ProbeTiming {
    std::chrono::milliseconds first{1000};       // PROBE_WAIT
    std::chrono::milliseconds between{1000};     // PROBE_MIN
    std::chrono::milliseconds betweenMax{2000};  // PROBE_MAX
    std::chrono::milliseconds last{2000};        // ANNOUNCE_WAIT
    int probes = 3;                              // PROBE_NUM
};

// Probes an address: a GO read, and the ARP probe when arp is given and
// available. done gets the reason it is in use ("another station is claiming
// ADDR" for another host's probe of it), empty when it is free. sendErrorFree:
// an address whose GO cannot be sent counts as free (a local address about to
// be added).
void ProbeAddress(Fleet& fleet, ArpProbe* arp, std::uint32_t address, bool sendErrorFree,
                  std::function<void(const std::string& inUse)> done, const ProbeTiming& timing = {});

// ---- The job ----

struct ProvisionOptions {
    std::uint32_t factory = 0;
    std::vector<std::uint32_t> pool;
    SettingsChange change;  // the settings given; the IP address comes from the pool
    WriteOptions write;     // clock, force, verify as for any write
    // The devices of the pool the record should hold provisioned, every
    // station's together (--count); or the devices of this run alone
    // (--count-this-run). Both 0: until the pool is used up.
    std::size_t count = 0;
    std::size_t countThisRun = 0;
    std::chrono::milliseconds twinPause{200};  // between the two reads of a new device
    std::chrono::milliseconds waitPause{500};  // between the reads while waiting
};

// What the station shows: the large status text of the window, the line of the terminal.
// Done: the device is provisioned, the next may come; SetAside: it is not,
// and the technician puts it aside before connecting the next.
enum class StationState { Waiting, Reading, Twins, Probing, Writing, Done, SetAside };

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

// The devices a stopped (killed) station left without an outcome: its claims
// in the record, and the journal's pending writes from the factory address
// into the pool that the record has no later row for. Each is read at its new
// address and recorded as what it is: ok once it reads back there with every
// setting written, otherwise why; journal (when active) gets the outcome too.
// The lines say what was found; false when the record took no row.
bool ReconcileProvision(Fleet& fleet, const ProvisionOptions& options, RecordFile& record,
                        const std::vector<JournalEntry>& journal, Journal& outcomes, std::vector<std::string>& lines);

// The pool's next free address and the probes' results, without waiting for
// a device or sending a write: lines to show, and the address (none: the pool
// is used up).
struct DryRunResult {
    std::optional<std::uint32_t> next;
    std::vector<std::string> lines;
};
DryRunResult ProvisionDryRun(Fleet& fleet, const ProvisionOptions& options, const RecordState& record, ArpProbe* arp);

}  // namespace tirv::fleet
