#pragma once
// The journal of the fleet window's writes, in the format of tirvctl's
// --journal: a record per device before its write command goes out (status
// "pending", on disk before anything is sent) and one with its outcome.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Values.h"
#include "fleet-ui/Engine.h"
#include "protocol/DeviceProtocol.h"

namespace tirv::fleetui {

inline constexpr std::string_view kPending = "pending";

class JournalFile {
public:
    // Opens for appending, with the header when the file is new; Failure() says why not.
    explicit JournalFile(const std::string& path);
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // One record, flushed to disk; false (and Failure()) when it was not.
    bool Record(const std::string& host, const std::optional<DeviceSettings>& before,
                const std::optional<DeviceSettings>& after, const std::string& status, const std::string& detail);
    const std::string& Failure() const { return failure_; }

private:
    bool Append(const std::string& bytes);

    std::string path_;
    int fd_ = -1;
    std::string failure_;
};

// The file's size: where the next job's records start.
long long JournalSize(const std::string& path);

struct JournalEntry {
    std::string host;
    std::optional<DeviceSettings> before;
    std::optional<DeviceSettings> after;
    std::string status;
    std::string detail;
};

// The records of one job; the error names the file's fault.
cli::Checked<std::vector<JournalEntry>> ReadJournalJob(const std::string& path, JournalJob job);

// What a rollback of those records writes back: each device whose settings
// may have changed (its write went out, or its outcome never came), once, at
// the address it answers at after the job.
std::vector<JournalEntry> RollbackEntries(const std::vector<JournalEntry>& entries);

}  // namespace tirv::fleetui
