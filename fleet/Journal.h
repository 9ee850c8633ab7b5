#pragma once
// The journal of a write job, written ahead: a device's record (before and
// after values, status pending) is on disk before its write command goes
// out, and a second record with its outcome follows. Rollback reads it back.
//
// A CSV file: time, job, host, the settings before under the columns apply
// reads, the settings after as new_<column>, status, detail.

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/Status.h"
#include "fleet/Values.h"
#include "protocol/DeviceProtocol.h"

namespace tirv::fleet {

struct JournalEntry {
    std::string time;  // JournalTime()
    std::string job;   // JobName()
    std::string host;
    std::optional<DeviceSettings> before;
    std::optional<DeviceSettings> after;
    Status status = Status::Pending;
    std::string detail;
};

std::vector<std::string> JournalColumns();
// True for the header a journal begins with; apply refuses such a file.
bool IsJournalHeader(const std::vector<std::string>& header);
// True for a text whose first line is that header.
bool IsJournal(std::string_view text);
std::string JournalHeader();
std::string JournalRecord(const JournalEntry& entry);
// The records of a journal. A last line without its line end is a record
// cut short: it is left out, with a warning in warnings. Any other record
// that cannot be read is the error, naming its line; with skipBad it is left
// out with a warning instead.
Checked<std::vector<JournalEntry>> ReadJournal(std::string_view text, std::vector<std::string>* warnings = nullptr,
                                               bool skipBad = false);

// Local time with its offset from UTC: 2025-03-14T09:26:53+01:00.
std::string JournalTime(std::time_t time);
// The moment a JournalTime() names; none for another form.
std::optional<std::time_t> ParseJournalTime(std::string_view text);
// A run's name: its start time and process id, "2025-03-14T09:26:53+01:00/4242".
std::string JobName(std::time_t started, long pid);

// The journal is refused before anything is sent: the message names the file
// and says why.
struct JournalRefused {
    std::string message;
};

// Every byte written to fd (a short write's rest next) and synced; the
// system's error text otherwise. A pipe or a terminal needs no sync.
std::optional<std::string> PutSynced(int fd, std::string_view bytes);
// PutSynced(), and on a regular file a record that was not taken whole cut
// away again, so a record is whole or absent.
std::optional<std::string> AppendWhole(int fd, bool regular, std::string_view bytes);

class Journal {
public:
    // No journal for an empty path. Otherwise opens without blocking (a FIFO
    // that nothing reads is refused), takes the file's lock (waiting for
    // another process that writes it), checks an existing file's header (or
    // writes it to a new or empty one) and cuts a record cut short at its
    // end aside (CutTornTail(), with a warning in Warnings()); JournalRefused
    // when any of that fails. checkOnly (a dry run) makes the same checks,
    // writes nothing (no header either) and takes no record.
    Journal(const std::string& path, std::string job, bool checkOnly = false);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    bool Active() const { return fd_ >= 0; }
    // Appends the record, stamped with the time and this job, with one write
    // under the file's lock, and syncs it to disk. False (and Failure() says
    // why) when it was not taken: what went of it is cut away again (and
    // synced), so the file holds it whole or not at all. After one failure
    // every record is refused.
    bool Record(const std::string& host, const std::optional<DeviceSettings>& before,
                const std::optional<DeviceSettings>& after, Status status, const std::string& detail);

    // Group commit: the record, stamped now, joins the batch that the next
    // Flush() writes; onDisk then gets "" once the record is on disk, or
    // Failure() when it was not taken. Without a journal, or after a failure,
    // onDisk runs at once.
    using OnDisk = std::function<void(const std::string& failure)>;
    void Add(const std::string& host, const std::optional<DeviceSettings>& before,
             const std::optional<DeviceSettings>& after, Status status, const std::string& detail,
             OnDisk onDisk = {});
    // The batch under one lock with one write and one sync, whole or not at
    // all, as Record() takes one record; then each record's onDisk, in the
    // order they were added. False when it was not taken.
    bool Flush();
    // Records wait for the next Flush().
    bool Unflushed() const { return !batch_.empty(); }
    // Empty while every record was taken.
    const std::string& Failure() const { return failure_; }
    // What opening it found and mended, for the front end to show.
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    // Opens (or creates) the file and takes its lock; true when this made it.
    bool Open();
    // The checks of Open() and CheckStart() without creating or writing anything.
    void CheckOnly();
    // What goes before the first record of an existing file: nothing, or the
    // line end of a header that lost its own; a torn last record is cut aside
    // (in a check only, told of). JournalRefused for no journal.
    std::string CheckStart(off_t size, bool checkOnly);
    // PutSynced(), and a record that was not taken whole cut away again. Under the lock.
    std::optional<std::string> Append(std::string_view bytes);

    // "time,job," of a record stamped now and a line end; made again only when the second changes.
    const std::string& Stamp();

    std::string path_;
    std::string job_;
    int fd_ = -1;
    bool regular_ = false;  // a regular file: locked while written, cut back after a failed record
    std::string failure_;
    std::string batch_;              // the records added since the last Flush()
    std::vector<OnDisk> waiting_;    // their onDisk, in order
    std::time_t stampTime_ = -1;
    std::string stamp_;
    std::vector<std::string> warnings_;
};

}  // namespace tirv::fleet
