#pragma once
// A device's status at the end of a job, and the journal's record written
// before its write goes out; each with the one name it prints as.

#include <optional>
#include <string_view>

namespace tirv::fleet {

enum class Status {
    Ok,                 // read, or written and read back as written
    Sent,               // written (or the clock set) without a read-back
    DryRun,             // what a write would send
    Current,            // a dry run's values read
    Unchanged,          // the device already holds the settings: nothing sent
    Pending,            // the journal's record before the write goes out
    NoReply,
    BadReply,
    Error,
    Refused,            // a check stands against the write: nothing sent
    Mismatch,           // read back otherwise than written
    NoReplyAfterWrite,
    Reverted,           // a move that could not be confirmed, undone
    Lost,               // a move that could not be confirmed nor undone
    Skipped,            // not started: a canary failed, or too many rows failed
};

// "ok", "no-reply-after-write", ...
std::string_view StatusName(Status status);
// The status of a name; none for a name that is no status.
std::optional<Status> StatusFromName(std::string_view name);

// The statuses that leave the exit status 0.
bool IsSuccess(Status status);
// The outcomes of a device whose change did not reach it (or not as asked):
// a pending record is no outcome yet.
bool IsFailed(Status status);

}  // namespace tirv::fleet
