#pragma once
// The fleet window's side of tirvctl's journal (fleet/Journal): its jobs
// newest first, the records of one job, and which jobs were undos.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fleet/Journal.h"
#include "fleet/Rollback.h"

namespace tirv::fleetui {

// Every record of the journal at path; none when there is no file yet. The
// error names the file's fault.
Checked<std::vector<fleet::JournalEntry>> ReadJournalFile(const std::string& path);

// The records of the job named job in the journal at path; the error names
// the file's fault.
Checked<std::vector<fleet::JournalEntry>> ReadJournalJob(const std::string& path, const std::string& job);

// What a job of the window's was: a write of changed rows, the undo of a
// job, or the undo of an undo (it writes again what the undo took back). The
// journal's job name says it: an undo's ends in "/undo", a redo's in "/redo".
// A provisioned device is a job of its own, marked "/provision": the table's
// Undo passes it by, the History undoes it device by device.
enum class JobKind { Write, Undo, Redo, Provision };
JobKind KindOf(const std::string& job);
// A job's name for the journal: the run's name and, for an undo or a redo, its mark.
std::string JobNameOf(const std::string& run, JobKind kind);

// Statuses and how many ended with each, in the order each first came.
using StatusCounts = std::vector<std::pair<fleet::Status, std::size_t>>;
// One more of status.
void CountStatus(StatusCounts& counts, fleet::Status status);

// One job of the journal as the History lists it.
struct JournalJob {
    std::string job;
    std::string time;  // its first record's
    JobKind kind = JobKind::Write;
    std::size_t devices = 0;  // the rows it ended
    StatusCounts outcomes;
    bool wrote = false;  // a write command went out (a pending record)
    // Stopped: the devices it was to write (the journal holds only those it
    // started); none when it ran to its end or is not known to have stopped.
    std::optional<std::size_t> stoppedOf;
};
// The journal's jobs, the newest (the one whose records came last) first.
std::vector<JournalJob> JournalJobs(const std::vector<fleet::JournalEntry>& entries);
// The newest job of the journal at path that sent a write and is no
// provisioning (Undo's); none when there is none or the journal cannot be read.
std::optional<JournalJob> LastWriteJob(const std::string& path);

// What an undo of a job takes from the journal: every record (its moves are
// undone step by step from them), and the devices it writes back, as
// tirvctl's rollback plans them: each device's way through the whole journal
// (so that moves, MAC changes and earlier undos are followed), the writes of
// that job put back. warnings: what reading the journal left out ("journal
// 'PATH': the last record (line 5) is cut short; it is left out").
struct UndoJournal {
    std::vector<fleet::JournalEntry> entries;
    std::vector<fleet::Chain> chains;
    std::vector<std::string> warnings;
};
// The error names the file's fault, or says the job wrote nothing.
Checked<UndoJournal> ReadUndo(const std::string& path, const std::string& job);

}  // namespace tirv::fleetui
