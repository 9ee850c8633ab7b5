/*
 * Gives devices found at one factory address their own addresses from a pool, one device after
 * another, and keeps a CSV record that several stations can share. RecordFile guards the file with
 * a lock, and ReadRecord folds its rows into the latest state of each MAC. Station probes pool
 * addresses ahead, waits for a device, claims an address in the record, writes the device and
 * appends the outcome. The claim comes before the write, so that other stations see the address as
 * used. ReconcileProvision settles what stopped stations left open, and ProvisionDryRun tells the
 * next step without writing.
 */
#include "fleet/Provision.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "fleet/Csv.h"
#include "fleet/Targets.h"
#include "fleet/TornTail.h"

namespace tirv::fleet {

using namespace std::chrono_literals;

// ---- The pool ----

Checked<std::vector<std::uint32_t>> ParsePool(std::string_view text) {
    // The callback is asked about names and refuses them, so a pool is made of literal addresses,
    // ranges and networks only.
    const auto targets = ExpandTarget(text, [](const std::string& name) -> Checked<std::uint32_t> {
        return {{}, Quote(name) + " is no address, range or network"};
    });
    if (!targets.value) {
        // The pool's own words, not those of a TARGET argument.
        const std::string prefix = "TARGET " + Quote(text) + ": ";
        // For the text x the prefix is "TARGET 'x': ", and the reason behind it is kept. An error
        // that begins otherwise is passed on whole.
        return {{}, targets.error.starts_with(prefix) ? targets.error.substr(prefix.size()) : targets.error};
    }
    if (targets.value->empty()) return {{}, Quote(text) + " holds no address"};
    std::vector<std::uint32_t> pool;
    for (const Target& target : *targets.value) pool.push_back(target.address);
    return {pool, {}};
}

// Returns an index into the pool, not an address, so that a caller can go on from it in the pool's
// order. With the pool {A, B, C}, A used and from 0 the result is 1; a from at or past the end
// gives none.
std::optional<std::size_t> NextFreeAddress(const std::vector<std::uint32_t>& pool, const std::set<std::uint32_t>& used,
                                           std::size_t from) {
    for (std::size_t i = from; i < pool.size(); ++i) {
        if (!used.contains(pool[i])) return i;
    }
    return std::nullopt;
}

// ---- The record file ----

namespace {

constexpr std::size_t kHostCell = 1;
constexpr std::size_t kSettingsCell = 2;
// Cell 0 is the time, cell 1 the host, then come the settings in the order of kFields, the status
// and the detail. With n fields the status is cell 2 + n, the detail 3 + n, and a record has n + 4
// cells.
constexpr std::size_t kStatusCell = kSettingsCell + kFields.size();
constexpr std::size_t kRecordCells = kStatusCell + 2;

std::string RecordHeader() { return CsvRecord(RecordColumns()); }

// Takes the error number as an argument, so that a caller can save errno before a call such as
// close() changes it.
std::string FileError(const std::string& what, const std::string& path, int error) {
    return "--record: " + what + " " + Quote(path) + ": " + std::strerror(error);
}

}  // namespace

// ReadRecord compares a file's first row with this whole list, so renaming, adding or reordering a
// column makes existing records refused.
std::vector<std::string> RecordColumns() {
    std::vector<std::string> names{"time"};
    for (auto& name : ColumnNames()) names.push_back(std::move(name));
    return names;
}

// The time goes in front of the row's own cells, in step with RecordColumns(); ReadRecord takes
// them out again by position.
std::string RecordLine(const RecordEntry& entry) {
    std::vector<std::string> cells{entry.time};
    for (auto& cell : RowCells(entry.row)) cells.push_back(std::move(cell));
    return CsvRecord(cells);
}

namespace {

// The statuses after which a write may have moved the device unconfirmed:
// its row's IP address is held besides its host.
bool MayHoldNewAddress(Status status) {
    // Error is in the list although some errors come before the command is sent: the status alone
    // cannot tell them apart, so the row's address stays held. Mismatch is not, so such a row
    // holds its host alone.
    return status == Status::Pending || status == Status::Sent || status == Status::Error ||
           status == Status::NoReplyAfterWrite || status == Status::Lost;
}

// The pool address a row gives its device, where no other MAC may be: an
// ok row's host, the new address of a write that may have moved it. (Many
// devices set aside may answer at the factory address.)
std::optional<std::uint32_t> GivenBy(const RecordEntry& entry) {
    // The results are dereferenced untested here and in HeldBy(): RowProblem() has checked the
    // host and ip_address of each row that gets this far.
    if (entry.row.status == Status::Ok) return *CheckAddress(entry.row.host).value;
    if (MayHoldNewAddress(entry.row.status)) return *CheckAddress(entry.row.settings->IPAddress).value;
    return std::nullopt;
}

std::vector<std::uint32_t> HeldBy(const RecordEntry& entry) {
    std::vector<std::uint32_t> held{*CheckAddress(entry.row.host).value};
    if (MayHoldNewAddress(entry.row.status)) held.push_back(*CheckAddress(entry.row.settings->IPAddress).value);
    return held;
}

// "record 3 (2025-...,10.20.0.10,...)": a row as the file has it.
std::string RowName(std::size_t index, const std::vector<std::string>& cells) {
    // The header has index 0, so the first row under it is named record 2. The line end is
    // stripped to let the row stand inside a message.
    std::string line = CsvRecord(cells);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return "record " + std::to_string(index + 1) + " (" + line + ")";
}

// Why a row cannot be taken; empty when it can.
std::string RowProblem(const std::vector<std::string>& cells) {
    // The number of cells comes first because the checks below index into them. Status, host, IP
    // address and MAC are what the rest of the reading relies on; the other settings are taken as
    // they stand.
    if (cells.size() != kRecordCells) {
        return "has " + std::to_string(cells.size()) + (cells.size() == 1 ? " cell" : " cells") + ", the header " +
               std::to_string(kRecordCells);
    }
    if (!StatusFromName(cells[kStatusCell])) return Quote(cells[kStatusCell]) + " is no status";
    // Using the Field value as an offset needs the enum to number the fields in the order of
    // kFields, by which ReadRecord fills the settings.
    const std::size_t ip = kSettingsCell + static_cast<std::size_t>(Field::IPAddress);
    const std::size_t mac = kSettingsCell + static_cast<std::size_t>(Field::MAC);
    if (const auto host = CheckAddress(cells[kHostCell]); !host.value) return "host: " + host.error;
    if (const auto address = CheckAddress(cells[ip]); !address.value) return "ip_address: " + address.error;
    if (const auto checked = CheckMac(cells[mac]); !checked.value) return "mac: " + checked.error;
    return {};
}

}  // namespace

// Goes by where the provisioned devices answer, so a record that also holds devices of another
// pool adds nothing for them to this pool's count.
std::size_t RecordState::DoneIn(const std::vector<std::uint32_t>& pool) const {
    const std::set<std::uint32_t> addresses(pool.begin(), pool.end());
    std::size_t done = 0;
    for (const auto& [mac, entry] : provisioned) done += addresses.contains(*CheckAddress(entry.row.host).value) ? 1 : 0;
    return done;
}

// Works in three passes: the rows are folded to the last one of each MAC, then addresses held for
// two MACs are looked for, then the state is filled. An empty text is an empty state, but a first
// row that differs from the header is refused. With skipBad a bad row becomes a line in
// state.skipped instead of an error.
Checked<RecordState> ReadRecord(std::string_view text, bool skipBad) {
    RecordState state;
    const auto records = ParseCsv(text);
    if (!records.value) return {{}, records.error};
    if (records.value->empty()) return {state, {}};
    if (records.value->front() != RecordColumns()) return {{}, "line 1 is not the header of a provisioning record"};
    // The index is the row's place in the file, by which a clash between two MACs can name both
    // rows.
    struct Last {
        RecordEntry entry;
        std::size_t index;
    };
    std::map<std::string, Last> last;  // by MAC
    for (std::size_t r = 1; r < records.value->size(); ++r) {
        const auto& cells = (*records.value)[r];
        if (const std::string problem = RowProblem(cells); !problem.empty()) {
            const std::string why = RowName(r, cells) + ": " + problem;
            if (!skipBad) return {{}, why};
            state.skipped.push_back(why + ": left out");
            continue;
        }
        RecordEntry entry{cells[0], Row{cells[kHostCell], DeviceSettings{}, *StatusFromName(cells[kStatusCell]),
                                        cells[kStatusCell + 1]}};
        for (std::size_t i = 0; i < kFields.size(); ++i) Value(*entry.row.settings, kFields[i]) = cells[kSettingsCell + i];
        // Copied now, because the settings that hold it are moved away with entry on the next
        // line.
        const std::string mac = entry.row.settings->MAC;
        // A later row replaces the earlier one of the same MAC. A Pending claim followed by an Ok
        // row leaves the Ok row alone, so appending an outcome is all it takes to close a claim.
        // The count of records below still includes the rows replaced.
        last[mac] = Last{std::move(entry), r};
        ++state.records;
    }
    // Only the last row of each MAC takes part, so an address that a device has since left does
    // not clash with its new owner. The pointers stay valid because last is not changed any more.
    std::map<std::uint32_t, const Last*> holder;
    for (const auto& [mac, row] : last) {
        if (const auto address = GivenBy(row.entry)) {
            const auto [it, free] = holder.emplace(*address, &row);
            if (free || it->second == &row) continue;
            // The map runs in the order of the MACs, so the two rows are put back into the file's
            // order for the message.
            const Last& first = it->second->index < row.index ? *it->second : row;
            const Last& second = it->second->index < row.index ? row : *it->second;
            const std::string why = RowName(first.index, (*records.value)[first.index]) + " and " +
                                    RowName(second.index, (*records.value)[second.index]) + " both hold " +
                                    FormatAddress(*address) + ", for MACs " + first.entry.row.settings->MAC + " and " +
                                    second.entry.row.settings->MAC;
            if (!skipBad) return {{}, why};
            // Unlike a row with a bad cell, both rows stay in last, so the loop below still marks
            // their addresses as used.
            state.skipped.push_back(why + ": both kept from being given again");
        }
    }
    // Every last row counts for used, also with the factory address where it is a row's host. Only
    // an Ok row makes a device provisioned: one with a Mismatch row is written again when it comes
    // back to a station.
    for (const auto& [mac, row] : last) {
        state.last[mac] = row.entry;
        for (const std::uint32_t address : HeldBy(row.entry)) state.used.insert(address);
        if (row.entry.row.status == Status::Ok) state.provisioned[mac] = row.entry;
        if (row.entry.row.status == Status::Pending) state.claims[mac] = row.entry;
    }
    return {state, {}};
}

namespace {

// Waits until the other stations have let go of the file; a signal that interrupts the wait starts
// it again. A flock lock belongs to one open() of the file, so two RecordFile objects in one
// process keep each other out too.
void LockFile(int fd) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Lets go of the lock at the end of the scope, on early returns and thrown refusals too. It takes
// no lock itself, so it goes right after LockFile().
struct Unlocked {
    int fd;
    ~Unlocked() { flock(fd, LOCK_UN); }
};

// The file's whole text; none with errno set when it cannot be read.
std::optional<std::string> ReadAll(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    // pread() starts at offset 0 wherever the descriptor stands. Fewer bytes than fstat()
    // announced count as a failure, so that no half text is parsed.
    if (!text.empty() && pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return std::nullopt;
    return text;
}

}  // namespace

// Takes no lock and changes nothing in the file. A missing file is an empty record, not an error,
// as a first run has none yet.
Checked<RecordState> ReadRecordFile(const std::string& path, bool skipBad) {
    // O_NONBLOCK keeps open() from hanging on a pipe that nobody writes to.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) return {RecordState{}, {}};
    if (fd < 0) return {{}, FileError("cannot open", path, errno)};
    auto text = ReadAll(fd);
    // close() may change errno, so the value ReadAll() left is saved before it.
    const int error = errno;
    close(fd);
    if (!text) return {{}, FileError("cannot read", path, error)};
    if (const auto end = text->rfind('\n'); !text->empty() && text->back() != '\n') {
        // Another station may be in the middle of writing the last line, so it is left out in
        // memory only. In "h\nab" the last newline is at 1, the text is cut to 2 characters and
        // "h\n" remains.
        text->resize(end == std::string::npos ? 0 : end + 1);
    }
    auto state = ReadRecord(*text, skipBad);
    if (!state.value) return {{}, "--record: " + Quote(path) + ": " + state.error};
    return state;
}

RecordFile::RecordFile(const std::string& path, bool skipBad) : path_(path), skipBad_(skipBad) {
    // O_APPEND puts each write at the end the file has at that moment, behind the lines other
    // stations have added since this one last read it.
    fd_ = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd_ < 0) throw RecordRefused{FileError("cannot open", path, errno)};
    // Non-blocking mode was wanted for open() alone; the reads and writes that follow are to wait
    // as usual.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    try {
        Start();
    } catch (const RecordRefused&) {
        // The destructor does not run for an object whose constructor throws, so the descriptor is
        // closed here.
        close(fd_);
        throw;
    }
}

// Holds one lock from the first read to the header's write, so no other station sees or changes a
// file that is half repaired. Each refusal leaves by an exception, which the constructor passes on
// after closing the file.
void RecordFile::Start() {
    const std::string& path = path_;
    const auto refuse = [](std::string message) { throw RecordRefused{std::move(message)}; };
    struct stat info {};
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) refuse("--record: " + Quote(path) + " is not a regular file");
    LockFile(fd_);
    Unlocked unlock{fd_};
    auto text = ReadAll(fd_);
    if (!text) refuse(FileError("cannot read", path, errno));
    auto state = ReadRecord(*text, skipBad_);
    if (!text->empty() && text->back() != '\n') {
        // Torn only when the lines before it are a record; any other file is left as it is.
        std::string whole = text->substr(0, text->rfind('\n') == std::string::npos ? 0 : text->rfind('\n') + 1);
        // The text up to the last newline must itself read as a record before the file is changed:
        // of "h\nab" that is "h\n".
        if (ReadRecord(whole, skipBad_).value) {
            const auto cut = CutTornTail(fd_, path);
            if (!cut.value) refuse("--record: " + cut.error);
            if (!cut.value->savedAs.empty()) {
                // Takes the bytes cut from the file off the text in memory too, so that the second
                // ReadRecord() sees what the file now holds.
                text->resize(text->size() - cut.value->bytes);
                warnings_.push_back("--record: the last line of " + Quote(path) +
                                    " was cut short (a station stopped while writing it): cut back, its " +
                                    std::to_string(cut.value->bytes) + (cut.value->bytes == 1 ? " byte" : " bytes") +
                                    " saved in " + Quote(cut.value->savedAs));
            }
            state = ReadRecord(*text, skipBad_);
        }
    }
    if (!state.value) refuse("--record: " + Quote(path) + ": " + state.error + "; give a new file or an earlier provisioning record" +
                             (skipBad_ ? "" : " (--skip-bad-records leaves such rows out)"));
    before_ = std::move(*state.value);
    for (const auto& skipped : before_.skipped) warnings_.push_back("--record: " + skipped);
    // Still under the lock: of two stations that start on one new file, only the first finds it
    // empty and writes the header.
    if (text->empty()) {
        if (const auto error = PutSynced(fd_, RecordHeader())) refuse("--record: cannot write to " + Quote(path) + ": " + *error);
    }
}

RecordFile::~RecordFile() {
    if (fd_ >= 0) close(fd_);
}

// The caller holds the lock. The whole file is parsed anew, as other stations append to it at any
// time; on failure now stays as it was. Once failure_ is set, Claim(), Reread() and Append()
// return false at once, so the first failure ends the use of this object.
bool RecordFile::ReadLocked(RecordState& now) {
    const auto text = ReadAll(fd_);
    if (!text) {
        failure_ = FileError("cannot read", path_, errno);
        return false;
    }
    auto state = ReadRecord(*text, skipBad_);
    if (!state.value) {
        failure_ = "--record: " + Quote(path_) + " was changed: " + state.error;
        return false;
    }
    now = std::move(*state.value);
    return true;
}

// The caller holds the lock here too. RecordLine() gives the entry as one record, and an error
// goes into failure_ as in ReadLocked().
bool RecordFile::AppendLocked(const RecordEntry& entry) {
    if (const auto error = AppendWhole(fd_, true, RecordLine(entry))) {
        failure_ = "--record: cannot write to " + Quote(path_) + ": " + *error;
        return false;
    }
    return true;
}

// Reads, tests and appends under one hold of the lock; with the lock released in between, two
// stations could both find the address free. False has two meanings: with an empty Failure()
// another row holds the address and now is the fresh record, otherwise the file failed.
bool RecordFile::Claim(std::uint32_t address, const RecordEntry& claim, RecordState& now) {
    if (!failure_.empty()) return false;
    LockFile(fd_);
    Unlocked unlock{fd_};
    if (!ReadLocked(now)) return false;
    if (now.used.contains(address)) return false;
    if (!AppendLocked(claim)) return false;
    // Brings used and claims in step with the line just appended, without reading the file a
    // second time.
    now.used.insert(address);
    now.claims[claim.row.settings->MAC] = claim;
    return true;
}

bool RecordFile::Reread(RecordState& now) {
    if (!failure_.empty()) return false;
    LockFile(fd_);
    Unlocked unlock{fd_};
    return ReadLocked(now);
}

// Does not read what other stations have added; a caller that needs it calls Reread() afterwards,
// as Station::Append() does.
bool RecordFile::Append(const RecordEntry& entry) {
    if (!failure_.empty()) return false;
    LockFile(fd_);
    Unlocked unlock{fd_};
    return AppendLocked(entry);
}

// ---- Two devices at one address ----

std::vector<std::string> Twins(const std::vector<std::string>& macs) {
    // Keeps the order in which the MACs were first seen. {A, A} is one device that answered twice
    // and gives an empty list; {A, B} gives both.
    std::vector<std::string> distinct;
    for (const auto& mac : macs) {
        if (std::find(distinct.begin(), distinct.end(), mac) == distinct.end()) distinct.push_back(mac);
    }
    if (distinct.size() < 2) return {};
    return distinct;
}

std::string TwinsMessage(const std::string& at, const std::vector<std::string>& macs) {
    std::string list;
    for (std::size_t i = 0; i < macs.size(); ++i) list += (i == 0 ? "" : ", ") + macs[i];
    return "two devices answer at " + at + " (MACs " + list + "): connect one at a time";
}

// ---- The probe of an address ----

void ProbeAddress(Fleet& fleet, ArpProbe* arp, std::uint32_t address, bool sendErrorFree,
                  std::function<void(const std::string& inUse)> done, const ProbeTiming& timing) {
    // Shared by the GO read and the ARP probe, which may end in either order. left goes from 2 to
    // 0, and done is then called once, with the first reason found or an empty text for a free
    // address. The callbacks hold it by shared_ptr, as they run after this function has returned.
    struct State {
        int left = 2;  // the GO read and the ARP probe
        std::string inUse;
        std::function<void(const std::string&)> done;
        void Found(const std::string& why) {
            if (inUse.empty()) inUse = why;
        }
        void End() {
            if (--left == 0) done(inUse);
        }
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    fleet.Read(address, [state, sendErrorFree](const ReadOutcome& outcome) {
        switch (outcome.kind) {
            case ReadOutcome::Kind::Settings: state->Found("the device with MAC " + outcome.settings.MAC + " answers there"); break;
            case ReadOutcome::Kind::BadReply: state->Found("something answers GO there"); break;
            case ReadOutcome::Kind::SendError:
                // Without sendErrorFree an address that GO cannot be sent to counts as in use;
                // with it, the ARP half decides alone.
                if (!sendErrorFree) state->Found("GO cannot be sent there: " + outcome.text);
                break;
            // Silence is what a free address gives, so nothing is noted.
            case ReadOutcome::Kind::NoReply: break;
        }
        state->End();
    });
    // Without ARP this half ends at once, and the GO read decides alone.
    if (arp == nullptr || !arp->Unavailable().empty()) {
        state->End();
        return;
    }
    // The waits are random, so that two stations probing one pool at one
    // time fall out of step instead of each taking the other's probe for ever.
    thread_local std::mt19937 random{std::random_device{}()};
    // Both ends are possible results, and low must not be above high, which the distribution
    // requires.
    const auto upTo = [](std::chrono::milliseconds low, std::chrono::milliseconds high) {
        return std::chrono::milliseconds(std::uniform_int_distribution<long long>(low.count(), high.count())(random));
    };
    // Looks at what has been heard so far, so it can run many times; Found() keeps the first
    // reason.
    const auto check = [state, arp, address] {
        const auto heard = arp->Answer(address);
        if (!heard) return;
        state->Found(heard->probing ? "another station is claiming " + FormatAddress(address) + " (MAC " + heard->mac + ")"
                                    : "a host with MAC " + heard->mac + " answers ARP for it");
    };
    arp->Begin(address);
    // All steps are scheduled now, each at a sum of delays. If the random waits come out as 500,
    // 1500 and 1200 ms, with three probes and a last wait of 2000 ms, the probes go out at 500,
    // 2000 and 3200 ms and the last look is at 5200 ms.
    auto at = upTo(std::chrono::milliseconds(0), timing.first);
    for (int probe = 0; probe < timing.probes; ++probe) {
        fleet.After(at, [check, arp, address] {
            check();
            arp->Send(address);
        });
        at += probe + 1 < timing.probes ? upTo(timing.between, timing.betweenMax) : timing.last;
    }
    // The ARP half ends only here, after the last wait, even when an earlier look has found the
    // address in use.
    fleet.After(at, [check, state] {
        check();
        state->End();
    });
}

// ---- The job ----

namespace {

// The statuses after which the write command may have reached the device, so
// that the address may be taken.
bool WriteWentOut(const WriteOutcome& outcome) {
    // The last row tells how the whole write ended, and the statuses listed are those where the
    // device was not sent the command.
    const Status status = outcome.rows.back().status;
    if (status == Status::NoReply || status == Status::BadReply || status == Status::Refused ||
        status == Status::Skipped || status == Status::Unchanged) {
        return false;
    }
    // An Error counts as sent unless its detail begins with exactly these words. They must stay in
    // step with the code that writes them, or an address that was never given away is not offered
    // again.
    return !(status == Status::Error && outcome.rows.back().detail.starts_with("write command not sent"));
}

// A station's claim names its process, so that a later start knows whether it still runs.
constexpr std::string_view kClaimedBy = "claimed by process ";

// Gives "claimed by process 4242 for its write", which ProcessAlive() reads back with the same
// prefix; changing the prefix makes claims already in a record look stopped.
std::string ClaimDetail() { return std::string(kClaimedBy) + std::to_string(getpid()) + " for its write"; }

// True when text (after prefix) names a process that runs: the station that
// wrote it may be writing still. A text that names none counts as stopped.
bool ProcessAlive(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    // Takes the leading digits: "4242 for its write" has 4. When the text is digits to its end,
    // find_first_not_of() gives npos, which min() turns into the length. No digits at all fail the
    // number check below, and the process counts as stopped.
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    const auto pid = CheckNumber(text.substr(0, digits), 1, std::numeric_limits<pid_t>::max());
    if (!pid.value) return false;
    // Signal 0 delivers nothing and only tests that the process exists. EPERM means that it does,
    // but belongs to another user.
    return kill(static_cast<pid_t>(*pid.value), 0) == 0 || errno == EPERM;
}

// One run, as two chains of callbacks on the fleet's loop. One follows the device: Wait(),
// OnWaitRead(), OnSecondRead(), Write(), OnWritten() and back to Wait(). The other, ProbeNext(),
// keeps free addresses at hand. They meet in Write(), which needs both a device and a Ready()
// address and is started by whichever comes last. End() sets ended_, which the callbacks of reads,
// probes and timers test before they go on.
class Station {
public:
    Station(Fleet& fleet, const ProvisionOptions& options, RecordFile& record, const JournalFor& journal, ArpProbe* arp,
            ProvisionObserver& observer, const StopReason& stop)
        : fleet_(fleet), options_(options), record_(record), journalFor_(journal), arp_(arp), observer_(observer),
          stop_(stop), factory_(FormatAddress(options.factory)), known_(record.Before()) {}

    ProvisionResult Run() {
        if (!Reread()) return result_;  // as reconciled, or as another station left it
        if (options_.count > 0) {
            observer_.Message(std::to_string(Done()) + " of " + std::to_string(options_.count) + " done, from the record");
        }
        if (CountReached()) {
            result_.end = ProvisionEnd::Count;
            return result_;
        }
        ProbeNext();
        // ProbeNext() has ended the run already when the pool has no address left to probe.
        if (!ended_) Wait();
        fleet_.Run([this] {
            observer_.Tick();
            // A stop is not asked for during a write, so that the write's outcome still gets into
            // the journal and the record; OnWritten() asks right after.
            if (!ended_ && !writing_) {
                if (std::string reason = stop_(); !reason.empty()) Stop(reason);
            }
        });
        return result_;
    }

private:
    // --count counts the record's devices of the pool, every station's;
    // --count-this-run this run's.
    std::size_t Done() const { return options_.count > 0 ? known_.DoneIn(options_.pool) : result_.done; }
    // 0 means that no number was asked for: the run goes on until the pool is used up or it is
    // stopped.
    std::size_t Wanted() const { return options_.count > 0 ? options_.count : options_.countThisRun; }
    // Other stations add to the same count, so it may jump past the wanted number; hence not a
    // test for equality.
    bool CountReached() const { return Wanted() > 0 && Done() >= Wanted(); }

    // The addresses ready or being probed here are in no record until they are claimed, so they
    // are added by hand; otherwise ProbeNext() would pick the same ones again.
    std::set<std::uint32_t> Taken() const {
        std::set<std::uint32_t> taken = known_.used;
        taken.insert(skipped_.begin(), skipped_.end());
        for (const auto* indexes : {&candidates_, &probing_}) {
            for (const std::size_t i : *indexes) taken.insert(options_.pool[i]);
        }
        return taken;
    }

    // Addresses ready or being probed can still be given, though Taken() lists them, so they are
    // counted first. With a pool of 10, 2 used, 3 ready and 4 being probed the result is 7 + 1 =
    // 8.
    std::size_t FreeLeft() const {
        const auto taken = Taken();
        std::size_t left = candidates_.size() + probing_.size();
        for (const auto address : options_.pool) left += taken.contains(address) ? 0 : 1;
        return left;
    }

    // The address to give next: the pool's first one probed or being
    // probed, once its probe found it free (none while it is still probed).
    std::optional<std::size_t> Ready() const {
        if (candidates_.empty()) return std::nullopt;
        // Indexes stand for the pool's order. With 3 ready and 2 still being probed there is none
        // to give; once 2 is found in use, 3 is given.
        if (!probing_.empty() && *probing_.begin() < *candidates_.begin()) return std::nullopt;
        return *candidates_.begin();
    }

    // Without a wanted number the total is what is done plus what the pool can still give, so it
    // shrinks when an address turns out to be in use.
    std::size_t Total() const { return Wanted() > 0 ? Wanted() : Done() + FreeLeft(); }
    std::string OfTotal() const { return std::to_string(Done()) + " of " + std::to_string(Total()); }

    // The first end wins and later calls change nothing. A caller may therefore report its own end
    // after a failed Reread() without hiding the record's failure.
    void End(ProvisionEnd end, std::string reason = {}) {
        if (ended_) return;
        ended_ = true;
        result_.end = end;
        result_.stopReason = std::move(reason);
        if (timer_ != 0) fleet_.Cancel(timer_);
        timer_ = 0;
    }

    void Stop(const std::string& reason) { End(ProvisionEnd::Stopped, reason); }

    void Later(std::chrono::milliseconds delay, std::function<void()> action) {
        // There is one timer at a time, and timer_ is 0 while none is set. It is cleared before
        // the action runs, because the action may set the next one.
        timer_ = fleet_.After(delay, [this, action = std::move(action)] {
            timer_ = 0;
            if (!ended_) action();
        });
    }

    void Show(StationState state, const std::string& line) {
        observer_.Counts(Done(), Total());
        // The counts go out on each call, but the same state with the same line is told once, as
        // Wait() comes here on every round.
        if (state == shown_ && line == shownLine_) return;
        shown_ = state;
        shownLine_ = line;
        observer_.State(state, line);
    }

    // The record as every station left it; false when it ended the run.
    bool Reread() {
        // Replaces what known_ held, so iterators and references into it do not outlive this call.
        if (record_.Reread(known_)) return true;
        End(ProvisionEnd::RecordFailed, record_.Failure());
        return false;
    }

    bool Append(const RecordEntry& entry) {
        if (!record_.Append(entry)) {
            End(ProvisionEnd::RecordFailed, record_.Failure());
            return false;
        }
        // Reading back what was just appended puts this outcome and the rows of other stations
        // into known_, from which Done() counts.
        return Reread();
    }

    // The pool's next addresses that no record lists and no probe found in
    // use, probed while the station waits or writes: eight at a time, as
    // RFC 5227's waits (5.5 s on average) take longer than a device's write,
    // and other stations on the record may take some of them first.
    void ProbeNext() {
        constexpr std::size_t kAhead = 8;
        while (!ended_ && candidates_.size() + probing_.size() < kAhead) {
            const auto next = NextFreeAddress(options_.pool, Taken());
            if (!next) break;
            // Entered before the probe starts, so that Taken() makes the next turn of the loop
            // pick another address.
            probing_.insert(*next);
            const std::uint32_t address = options_.pool[*next];
            ProbeAddress(fleet_, arp_, address, false, [this, index = *next, address](const std::string& inUse) {
                probing_.erase(index);
                if (ended_) return;
                if (!inUse.empty()) {
                    skipped_.insert(address);
                    observer_.Message(FormatAddress(address) + " is in use (" + inUse + "): skipped");
                } else {
                    candidates_.insert(index);
                }
                // A device has been waiting for this address, so it is written at once; Write()
                // tops up the probes itself.
                if (device_ && !writing_ && Ready()) return Write();
                ProbeNext();
            });
        }
        // Nothing ready, nothing being probed and nothing left to probe. During a write the run is
        // not ended for that, since OnWritten() may give its address back.
        poolUsedUp_ = candidates_.empty() && probing_.empty();
        if (poolUsedUp_ && !writing_ && !ended_) End(ProvisionEnd::PoolUsedUp);
    }

    void Wait() {
        // From here on no device waits for an address, so a probe that ends meanwhile only adds a
        // candidate and starts no write.
        device_.reset();
        // Two devices stay the news until one is gone.
        if (!twinsShown_) Show(StationState::Waiting, "Waiting for a device at " + factory_ + " ... (" + OfTotal() + " done)");
        fleet_.Read(options_.factory, [this](const ReadOutcome& outcome) { OnWaitRead(outcome); });
    }

    void WaitAgain() { Later(options_.waitPause, [this] { Wait(); }); }

    void OnWaitRead(const ReadOutcome& outcome) {
        if (ended_) return;
        if (const std::string reason = stop_(); !reason.empty()) return Stop(reason);
        switch (outcome.kind) {
            case ReadOutcome::Kind::NoReply:
                // Nobody answers any more, so the twins are gone and the next Show() may replace
                // their message.
                twinsShown_ = false;
                // Other stations on the record may finish the count meanwhile.
                if (options_.count > 0 && (!Reread() || CountReached())) return End(ProvisionEnd::Count);
                return Wait();  // the read sent GO every timeout; it goes on
            case ReadOutcome::Kind::BadReply:
                // Two devices answered the one request with their own replies.
                if (!outcome.detail.empty()) return OnTwoReplies(outcome);
                // Said once in a run, as badShown_ is not cleared, while the reading itself goes
                // on after each pause.
                if (!badShown_) observer_.Warning("something at " + factory_ + " answers without a settings reply: " + outcome.text);
                badShown_ = true;
                return WaitAgain();
            case ReadOutcome::Kind::SendError:
                if (!sendErrorShown_) observer_.Warning("GO cannot be sent to " + factory_ + ": " + outcome.text);
                sendErrorShown_ = true;
                return WaitAgain();
            case ReadOutcome::Kind::Settings: break;
        }
        const std::string mac = outcome.settings.MAC;
        // The device dealt with last is still connected; without this test it would go through the
        // reads and the record again on each round.
        if (last_ && mac == last_->mac) return SameDeviceStill();
        if (!twinsShown_) ShowReading(mac);
        // One settings reply does not show whether two devices share the address. A second read
        // after a pause tells them apart when the other one answers it.
        Later(options_.twinPause, [this, mac] {
            fleet_.Read(options_.factory, [this, mac](const ReadOutcome& second) { OnSecondRead(mac, second); });
        });
    }

    void ShowReading(const std::string& mac) {
        Show(StationState::Reading, "Reading the device at " + factory_ + " (MAC " + mac + ")");
    }

    // The device just written still answers at the factory address. One
    // whose move was confirmed at its new address answers at both: it is
    // not done after all, and is set aside.
    void SameDeviceStill() {
        // Done once for a device, and only for one that counted as provisioned; one set aside or
        // recognised from the record has confirmed false.
        if (last_->confirmed && !last_->reported) {
            last_->reported = true;
            const auto done = known_.provisioned.find(last_->mac);
            if (done != known_.provisioned.end()) {
                // A copy, because Append() below rereads the record and replaces the map that done
                // points into.
                Row row = done->second.row;
                row.status = Status::Mismatch;
                row.detail = "answers at " + factory_ + " too after its move to " + last_->address + " was confirmed";
                const RecordEntry entry{JournalTime(std::time(nullptr)), row};
                if (!Append(entry)) return;
                // The Mismatch row has replaced the Ok row of this MAC, so the record's count
                // falls by itself; this run's own count is corrected by hand.
                if (result_.done > 0) --result_.done;
                ++result_.failed;
                observer_.Device(entry, false, SetAside(last_->mac, entry.row));
                Show(StationState::SetAside, SetAside(last_->mac, entry.row));
            }
        }
        WaitAgain();
    }

    static std::string SetAside(const std::string& mac, const Row& row) {
        return "SET IT ASIDE: " + mac + " is not provisioned (" + std::string(StatusName(row.status)) + ": " +
               Printable(row.detail) + ")";
    }

    void OnTwoReplies(const ReadOutcome& outcome) {
        // The first reply is in settings and the second, still undecoded, in text. If it does not
        // decode, the text itself stands in for a MAC, so the two count as different devices.
        const auto second = DecodeCompleteReply(outcome.text);
        const auto twins = Twins({outcome.settings.MAC, second ? second->MAC : outcome.text});
        if (twins.empty()) {
            if (!badShown_) {
                observer_.Warning(outcome.detail + ", both with MAC " + outcome.settings.MAC + ": nothing is written on them");
            }
            badShown_ = true;
        } else if (!twinsShown_) {
            Show(StationState::Twins, TwinsMessage(factory_, twins));
            twinsShown_ = true;
        }
        WaitAgain();
    }

    void OnSecondRead(const std::string& first, const ReadOutcome& second) {
        if (ended_) return;
        // The device was unplugged or did not answer properly between the two reads, so the whole
        // sequence starts over.
        if (second.kind != ReadOutcome::Kind::Settings) return Wait();
        const auto twins = Twins({first, second.settings.MAC});
        if (!twins.empty()) {
            if (!twinsShown_) Show(StationState::Twins, TwinsMessage(factory_, twins));
            twinsShown_ = true;
            return WaitAgain();
        }
        const std::string& mac = first;
        if (twinsShown_) ShowReading(mac);  // the twin is gone: this one is read on its own
        twinsShown_ = false;
        if (last_ && mac == last_->mac) return SameDeviceStill();
        if (!Reread()) return;  // another station may have provisioned it, or claimed addresses probed here
        // An address probed here may have been claimed by another station since; dropping it lets
        // Ready() move on to the next.
        std::erase_if(candidates_, [this](std::size_t i) { return known_.used.contains(options_.pool[i]); });
        if (const auto done = known_.provisioned.find(mac); done != known_.provisioned.end()) {
            observer_.Message(mac + " was given " + done->second.row.host + " at " + done->second.time + " (" +
                              record_.Path() + "): not written again; disconnect it and connect the next");
            // With confirmed false and reported true, SameDeviceStill() appends nothing for this
            // device and simply waits until it is gone.
            last_ = Last{mac, done->second.row.host, false, true};
            return WaitAgain();
        }
        // The reread above may show that other stations have reached the count since this device
        // was first seen.
        if (CountReached()) return End(ProvisionEnd::Count);
        // Set before the search for an address: from now on a probe that finds one free starts the
        // write for this device.
        device_ = mac;
        deviceSettings_ = second.settings;
        if (Ready()) return Write();
        if (poolUsedUp_) return End(ProvisionEnd::PoolUsedUp);
        Show(StationState::Probing, "Looking for a free address of the pool for " + mac + " ...");
        ProbeNext();
    }

    void Write() {
        // Needs device_ and Ready() to be set, as both are dereferenced untested; each caller
        // tests or sets them first.
        const std::string mac = *device_;
        const std::size_t index = *Ready();
        // Taken out before the claim, so that an address lost to another station is not tried
        // again. OnWritten() puts it back when nothing was sent.
        candidates_.erase(index);
        const std::uint32_t address = options_.pool[index];
        const std::string to = FormatAddress(address);
        SettingsChange change = options_.change;
        change[Field::IPAddress] = to;
        // The address is this device's once its claim is in the record, under
        // the record's lock; another station may have claimed it meanwhile.
        const RecordEntry claim{JournalTime(std::time(nullptr)),
                                Row{factory_, Merge(deviceSettings_, change), Status::Pending, ClaimDetail()}};
        // On a lost race Failure() is empty and known_ is already the fresh record, so the search
        // goes on with what the others have left.
        if (!record_.Claim(address, claim, known_)) {
            if (!record_.Failure().empty()) return End(ProvisionEnd::RecordFailed, record_.Failure());
            observer_.Message(to + " was claimed by another station meanwhile: the next address");
            Show(StationState::Probing, "Looking for a free address of the pool for " + mac + " ...");
            ProbeNext();
            // Goes on at once when another address is ready. Otherwise device_ is still set, and
            // the probe that finds the next one free starts the write.
            if (!ended_ && Ready()) Write();
            return;
        }
        try {
            journal_ = &journalFor_(mac);
        } catch (const JournalRefused& refused) {
            // This Skipped row replaces the claim as the last one of the MAC, which frees the pool
            // address for other devices.
            Append(RecordEntry{JournalTime(std::time(nullptr)),
                               Row{factory_, deviceSettings_, Status::Skipped, "not written: " + refused.message}});
            return End(ProvisionEnd::RecordFailed, refused.message);
        }
        // Keeps a probe that ends during the write from starting a second one, and a used-up pool
        // or a stop from ending the run under it.
        writing_ = true;
        Show(StationState::Writing, "Writing " + to + " to " + mac + " ...");
        WriteOptions write = options_.write;
        write.probeNewAddress = false;  // probed just before
        write.clockFollowsMove = true;
        write.newDevice = true;
        const BeforeSend pending = PendingRecord(*journal_, factory_);
        const BeforeSend sameDevice = [mac, pending, this](const DeviceSettings& before, const DeviceSettings& after,
                                                           SendOrNot send) {
            // The operator may have changed devices since the second read. The claim is for this
            // MAC alone, so for another one a reason goes to send and pending is not called.
            if (before.MAC != mac) return send("another device answers at " + factory_ + " now (MAC " + before.MAC + ")");
            pending(before, after, std::move(send));
        };
        const Warn warn = [this](const std::string& text) { observer_.Warning(text); };
        // The callback takes index and mac by value, as it runs long after this function has
        // returned.
        StartWrite(fleet_, Target{factory_, options_.factory}, change, write, claims_, warn, sameDevice,
                   [this, index, mac](WriteOutcome outcome) { OnWritten(index, mac, std::move(outcome)); });
        // Uses the time of the write to get the addresses for the next devices probed.
        ProbeNext();
    }

    void OnWritten(std::size_t index, const std::string& mac, WriteOutcome outcome) {
        const std::uint32_t address = options_.pool[index];
        writing_ = false;
        const Row& last = outcome.rows.back();
        // A later entry of the same job, host and values closes a pending one in the journal;
        // ReconcileProvision() takes up those left open by a stopped process.
        journal_->Record(outcome.journalHost, outcome.before, outcome.after, last.status, last.detail);
        const bool wentOut = WriteWentOut(outcome);
        // With 3 given back and 4 to 8 ready, Ready() picks 3 again. The row appended below
        // replaces the claim, so the record lets go of the address too.
        if (!wentOut) {
            // Nothing reached the device: the address is the next one to give.
            candidates_.insert(index);
        }
        // The row says where the device answers: where its read-back found it.
        Row row = last;
        row.host = outcome.readBackAt.empty() ? outcome.journalHost : outcome.readBackAt;
        // Where the row has no settings of its own and nothing was sent, it gets those from before
        // the write. An unsent Error then holds the device's old address in the record, not the
        // pool's.
        if (!row.settings) row.settings = wentOut ? outcome.after : outcome.before;
        if (!row.settings) row.settings = deviceSettings_;
        // The record is keyed by MAC, so the outcome must carry the claim's MAC to replace it,
        // whatever was read back.
        row.settings->MAC = mac;
        const RecordEntry entry{JournalTime(std::time(nullptr)), row};
        // Ok alone is not enough: the device must also have been found at the very address it was
        // given.
        const bool provisioned = last.status == Status::Ok && row.host == FormatAddress(address);
        if (!Append(entry)) return;
        if (outcome.addressTaken) {
            // Another station's device took it meanwhile: skipped for the run.
            skipped_.insert(address);
            observer_.Message(FormatAddress(address) + " is in use (another device answers there after the write): skipped");
        }
        // A device that stayed because its new address was taken is simply written again with the next one.
        const bool again = outcome.addressTaken && row.host == factory_;
        std::string line;
        if (provisioned) {
            ++result_.done;
            line = mac + " is now " + FormatAddress(address) + " (" + OfTotal() + "): disconnect it and connect the next";
        } else if (again) {
            line = mac + " did not move to " + FormatAddress(address) + ", where another device answers: the next address";
        } else {
            ++result_.failed;
            line = SetAside(mac, row);
        }
        if (again) {
            observer_.Message(line);  // no device to set aside: it is written again at once
            // The device is still at the factory address. If last_ named it, OnWaitRead() would
            // take it for one already dealt with and never write it.
            last_.reset();
        } else {
            observer_.Device(entry, provisioned, line);
            last_ = Last{mac, row.host, provisioned, false};
            Show(provisioned ? StationState::Done : StationState::SetAside, line);
        }
        // The order decides which end is reported: a failed journal comes before a reached count,
        // and that before a stop asked for during the write.
        if (!journal_->Failure().empty()) return End(ProvisionEnd::RecordFailed, journal_->Failure());
        if (CountReached()) return End(ProvisionEnd::Count);
        if (const std::string reason = stop_(); !reason.empty()) return Stop(reason);
        ProbeNext();  // an address given back may be free again
        if (ended_) return;
        Wait();
    }

    struct Last {
        std::string mac;
        std::string address;  // where it answers
        bool confirmed = false;  // read back at its new address
        bool reported = false;   // seen at the factory address again, and said so
    };

    Fleet& fleet_;
    // Kept by reference, like the record, the journals and the stop test: the Station lives only
    // as long as the call of RunProvision() that was given them.
    const ProvisionOptions& options_;
    RecordFile& record_;
    const JournalFor& journalFor_;
    Journal* journal_ = nullptr;  // the device's in flight
    ArpProbe* arp_;
    ProvisionObserver& observer_;
    const StopReason& stop_;
    const std::string factory_;
    RecordState known_;                // the record as last read
    std::set<std::uint32_t> skipped_;  // found in use in this run
    std::set<std::size_t> candidates_;  // indexes into the pool: probed and free
    std::set<std::size_t> probing_;     // being probed
    bool poolUsedUp_ = false;
    std::optional<std::string> device_;  // the MAC waiting for its address
    DeviceSettings deviceSettings_;      // as it answered at the factory address
    std::optional<Last> last_;
    bool writing_ = false;
    bool ended_ = false;
    bool twinsShown_ = false;
    bool badShown_ = false;
    bool sendErrorShown_ = false;
    std::optional<StationState> shown_;
    std::string shownLine_;
    std::uint64_t timer_ = 0;
    AddressClaims claims_;
    ProvisionResult result_;
};

}  // namespace

ProvisionResult RunProvision(Fleet& fleet, const ProvisionOptions& options, RecordFile& record,
                             const JournalFor& journal, ArpProbe* arp, ProvisionObserver& observer,
                             const StopReason& stop) {
    return Station(fleet, options, record, journal, arp, observer, stop).Run();
}

// Works from the record and the journal first and reads devices last, each at the address it was
// sent to. It drives the fleet's loop itself, one device at a time. False means that the record
// could not be read or appended to; lines then tells what was settled until then.
bool ReconcileProvision(Fleet& fleet, const ProvisionOptions& options, RecordFile& record,
                        const std::vector<JournalEntry>& journal, Journal& outcomes, std::vector<std::string>& lines) {
    RecordState now;
    if (!record.Reread(now)) return false;
    const std::string factory = FormatAddress(options.factory);
    const std::set<std::uint32_t> pool(options.pool.begin(), options.pool.end());
    struct InFlight {
        // Known from the journal alone. A device known only by its claim has none, and no outcome
        // goes to the journal for it.
        std::optional<DeviceSettings> before;
        DeviceSettings after;
    };
    std::map<std::string, InFlight> inFlight;  // by MAC
    for (const auto& [mac, claim] : now.claims) {
        // A claim whose process still runs is left alone, as that station may be writing at this
        // moment.
        if (!ProcessAlive(claim.row.detail, kClaimedBy)) inFlight[mac] = InFlight{std::nullopt, *claim.row.settings};
    }
    // A pending journal record is open until a record of the same job, host and values follows.
    const auto key = [](const JournalEntry& entry) {
        // The zero bytes keep neighbouring values apart: without them "ab" and "c" would give the
        // same key as "a" and "bc".
        std::string text = entry.job + '\0' + entry.host;
        for (const Field field : kFields) text += '\0' + Value(*entry.before, field) + '\0' + Value(*entry.after, field);
        return text;
    };
    std::map<std::string, const JournalEntry*> open;
    for (const JournalEntry& entry : journal) {
        if (!entry.before || !entry.after || entry.host != factory) continue;
        // A job's name holds its process: "2025-03-14T09:26:53+01:00/4242...".
        const auto slash = entry.job.find('/');
        if (slash == std::string::npos || ProcessAlive(entry.job.substr(slash + 1), "")) continue;
        // The journal is walked in its order, so an outcome closes the pending entry before it,
        // and a later try of the same write opens it again.
        if (entry.status == Status::Pending) open[key(entry)] = &entry;
        else open.erase(key(entry));
    }
    for (const auto& [k, entry] : open) {
        const auto address = CheckAddress(entry->after->IPAddress);
        // Other jobs may have written a device at the factory address as well; only moves into
        // this pool are taken up.
        if (!address.value || !pool.contains(*address.value)) continue;
        // Only where the record has no outcome of the MAC since: none, or the claim of this write.
        const auto last = now.last.find(entry->before->MAC);
        if (last != now.last.end() && !(last->second.row.status == Status::Pending &&
                                        last->second.row.settings->IPAddress == entry->after->IPAddress)) {
            continue;
        }
        // Replaces what the claim gave for this MAC, adding the settings from before the write.
        inFlight[entry->before->MAC] = InFlight{entry->before, *entry->after};
    }
    bool taken = true;
    // A provisioned device put back since (rollback, the History's undo):
    // the record says so, and a later run provisions it again.
    for (const auto& [mac, done] : now.provisioned) {
        const auto provisionedAt = ParseJournalTime(done.time);
        const JournalEntry* back = nullptr;
        for (const JournalEntry& entry : journal) {
            // Looks for confirmed writes that moved this very MAC away from the address the record
            // has it at.
            if (!entry.before || !entry.after || entry.status != Status::Ok || entry.before->IPAddress != done.row.host ||
                entry.before->MAC != mac || entry.after->IPAddress == done.row.host) {
                continue;
            }
            const auto at = ParseJournalTime(entry.time);
            // A move at the same time counts, and one whose time cannot be parsed does not. The
            // last match in the journal wins, so back says where the device went in the end.
            if (provisionedAt && at && *at >= *provisionedAt) back = &entry;
        }
        if (back == nullptr) continue;
        // As the last row of the MAC, this takes the device out of provisioned and holds the
        // address it went to. The one it left can be given again.
        const Row row{back->after->IPAddress, back->after, Status::Reverted,
                      "moved from " + done.row.host + " to " + back->after->IPAddress + " by job " + back->job +
                          " (put back, or moved on): a later run provisions it again"};
        if (!record.Append(RecordEntry{JournalTime(std::time(nullptr)), row})) return false;
        lines.push_back(mac + " was " + row.detail);
    }
    for (const auto& [mac, device] : inFlight) {
        const std::string to = device.after.IPAddress;
        // Starts from the worst case and is changed only by what the read shows. NoReplyAfterWrite
        // holds both the factory and the pool address, so the latter goes to no other device while
        // it is unknown where this one is.
        Row row{factory, device.after, Status::NoReplyAfterWrite, ""};
        // The callback may use the row and the address by reference, because fleet.Run() below
        // finishes before they go out of scope.
        fleet.Read(*CheckAddress(to).value, [&](const ReadOutcome& back) {
            const std::string after = " after the station that wrote it stopped";
            if (back.kind != ReadOutcome::Kind::Settings) {
                row.detail = "does not answer at " + to + after;
                return;
            }
            if (back.settings.MAC != mac) {
                row.detail = "another device (MAC " + back.settings.MAC + ") answers at " + to + after;
                return;
            }
            row.host = to;
            row.settings = back.settings;
            std::vector<std::string> parts;
            for (const Field field : DifferingFields(back.settings, device.after)) {
                parts.push_back(std::string(ColumnName(field)) + " " + Value(back.settings, field) + " (written " +
                                Value(device.after, field) + ")");
            }
            // The device did move; Mismatch says that it holds other values than those written,
            // each of which the detail names.
            row.status = parts.empty() ? Status::Ok : Status::Mismatch;
            row.detail = parts.empty() ? "read back at " + to + after : "reads back " + Join(parts, ", ") + after;
        });
        fleet.Run();
        if (!record.Append(RecordEntry{JournalTime(std::time(nullptr)), row})) {
            taken = false;
            break;
        }
        if (device.before) outcomes.Record(row.host, device.before, device.after, row.status, row.detail);
        lines.push_back(mac + " was in flight when a station stopped: " + std::string(StatusName(row.status)) + " (" +
                        Printable(row.detail) + ")");
    }
    return taken;
}

namespace {

// "telemetry_port 7001, h323_port 1789, ...": every field, in the device's order.
std::string SettingsText(const DeviceSettings& settings) {
    std::vector<std::string> parts;
    for (const Field field : kFields) parts.push_back(std::string(ColumnName(field)) + " " + Value(settings, field));
    return Join(parts, ", ");
}

}  // namespace

// Reads and probes, but writes no device and appends to no file: what it would do goes into
// result.lines. The first address found free ends the search, then the device at the factory
// address is read, if there is one.
DryRunResult ProvisionDryRun(Fleet& fleet, const ProvisionOptions& options, const RecordState& record, ArpProbe* arp) {
    DryRunResult result;
    SettingsChange change = options.change;
    std::set<std::uint32_t> taken = record.used;
    // The search goes on from the address just refused, which is in taken by then. If A is in use,
    // index 0 is passed over and B at 1 is probed next.
    for (auto next = NextFreeAddress(options.pool, taken); next; next = NextFreeAddress(options.pool, taken, *next)) {
        const std::uint32_t address = options.pool[*next];
        std::string inUse;
        ProbeAddress(fleet, arp, address, false, [&inUse](const std::string& why) { inUse = why; });
        fleet.Run();
        if (inUse.empty()) {
            result.next = address;
            change[Field::IPAddress] = FormatAddress(address);
            result.lines.push_back("next address: " + FormatAddress(address) + " (free: no device answers GO there" +
                                   (arp != nullptr && arp->Unavailable().empty() ? ", no host answers ARP for it)" : ")"));
            break;
        }
        result.lines.push_back(FormatAddress(address) + " is in use (" + inUse + "): skipped");
        taken.insert(address);
    }
    if (!result.next) result.lines.push_back("the pool is used up: every address is in the record or in use");
    const std::string factory = FormatAddress(options.factory);
    fleet.Read(options.factory, [&](const ReadOutcome& outcome) {
        if (outcome.kind != ReadOutcome::Kind::Settings) {
            result.lines.push_back("no device answers at " + factory + " now");
            return;
        }
        const std::string& mac = outcome.settings.MAC;
        if (const auto done = record.provisioned.find(mac); done != record.provisioned.end()) {
            result.lines.push_back(mac + " at " + factory + " was given " + done->second.row.host + " at " +
                                   done->second.time + ": it would not be written again");
        } else if (result.next) {
            result.lines.push_back(mac + " at " + factory + " would be given " + FormatAddress(*result.next) +
                                   "; nothing is sent (--dry-run)");
            // change has the free address in it by now, so the merged settings show the device as
            // it would be after the write.
            result.lines.push_back(mac + " would hold " + SettingsText(Merge(outcome.settings, change)));
        }
    });
    fleet.Run();
    if (result.next) {
        std::vector<std::string> given;
        for (const Field field : kFields) {
            if (change[field]) given.push_back(std::string(ColumnName(field)) + " " + *change[field]);
        }
        result.lines.push_back("the next device gets " + Join(given, ", ") + " (the rest as it holds them)");
    }
    return result;
}

}  // namespace tirv::fleet
