#include "fleet-ui/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>

#include "cli/Csv.h"
#include "cli/Table.h"

namespace tirv::fleetui {

namespace {

// Local time with its offset from UTC: 2025-03-14T09:26:53+01:00.
std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string stamp(text);
    if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
    return stamp;
}

// The seven cells from first on; none when they are all empty (no settings).
std::optional<DeviceSettings> SettingsAt(const std::vector<std::string>& record, std::size_t first) {
    DeviceSettings settings;
    bool any = false;
    for (std::size_t i = 0; i < cli::kFields.size(); ++i) {
        cli::Value(settings, cli::kFields[i]) = record[first + i];
        any = any || !record[first + i].empty();
    }
    if (!any) return std::nullopt;
    return settings;
}

// The statuses after which a device may hold other settings than before.
bool MayHaveChanged(const std::string& status) {
    return status == "ok" || status == "mismatch" || status == "no-reply-after-write" || status == "sent" ||
           status == "error" || status == kPending;
}

}  // namespace

JournalFile::JournalFile(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        failure_ = "cannot open the journal " + cli::Quote(path) + ": " + std::strerror(errno);
        return;
    }
    struct stat info {};
    if (fstat(fd_, &info) == 0 && info.st_size == 0) Append(cli::JournalHeader());
}

JournalFile::~JournalFile() {
    if (fd_ >= 0) close(fd_);
}

bool JournalFile::Record(const std::string& host, const std::optional<DeviceSettings>& before,
                         const std::optional<DeviceSettings>& after, const std::string& status,
                         const std::string& detail) {
    return Append(cli::JournalRecord(Now(), host, before, after, status, detail));
}

bool JournalFile::Append(const std::string& bytes) {
    if (!failure_.empty()) return false;
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd_) != 0) {
        failure_ = "cannot write to the journal " + cli::Quote(path_) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

long long JournalSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

cli::Checked<std::vector<JournalEntry>> ReadJournalJob(const std::string& path, JournalJob job) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {{}, "cannot open the journal " + cli::Quote(path) + ": " + std::strerror(errno)};
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string header = cli::JournalHeader();
    if (text.compare(0, header.size(), header) != 0) return {{}, cli::Quote(path) + " is not a journal of writes"};
    // A job that found no journal wrote the header first.
    if (job.start == 0) job.start = static_cast<long long>(header.size());
    if (job.start < static_cast<long long>(header.size()) || job.end > static_cast<long long>(text.size()) ||
        job.start > job.end) {
        return {{}, cli::Quote(path) + " no longer holds the last write job"};
    }
    const auto records = cli::ParseCsv(std::string_view(text).substr(job.start, job.end - job.start));
    if (!records.value) return {{}, cli::Quote(path) + ": " + records.error};
    std::vector<JournalEntry> entries;
    const std::size_t columns = 2 + 2 * cli::kFields.size() + 2;
    for (const auto& record : *records.value) {
        if (record.size() != columns) return {{}, cli::Quote(path) + ": a record without the journal's columns"};
        entries.push_back(JournalEntry{record[1], SettingsAt(record, 2), SettingsAt(record, 2 + cli::kFields.size()),
                                       record[columns - 2], record[columns - 1]});
    }
    return {std::move(entries), {}};
}

std::vector<JournalEntry> RollbackEntries(const std::vector<JournalEntry>& entries) {
    // A device is known by its MAC before the write: its outcome's host is
    // where it answers after the job, which may differ from the pending
    // record's. The latest record of a device tells.
    std::vector<JournalEntry> chosen;
    std::set<std::string> seen;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!it->before || !it->after || it->before == it->after) continue;
        if (!seen.insert(it->before->MAC).second) continue;
        if (MayHaveChanged(it->status)) chosen.insert(chosen.begin(), *it);
    }
    return chosen;
}

}  // namespace tirv::fleetui
