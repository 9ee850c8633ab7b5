#include "fleet-ui/Journal.h"

#include <algorithm>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "fleet/Rollback.h"

namespace tirv::fleetui {

namespace {

constexpr std::string_view kUndoMark = "/undo";
constexpr std::string_view kRedoMark = "/redo";
constexpr std::string_view kProvisionMark = "/provision";

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The error for a job the journal at path holds no record of.
std::string NoRecordsOf(const std::string& path, const std::string& job) {
    return fleet::Quote(path) + " holds no records of the write job " + job;
}

// warnings, when given, gets what reading left out, as tirvctl's rollback tells it.
Checked<std::vector<fleet::JournalEntry>> ReadJournal(const std::string& path, bool missingIsEmpty,
                                                      std::vector<std::string>* warnings = nullptr) {
    // Only a file is read back: opening a pipe would wait for a writer.
    struct stat file {};
    if (stat(path.c_str(), &file) == 0 && !S_ISREG(file.st_mode)) {
        return {{}, fleet::Quote(path) + " is no regular file"};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT && missingIsEmpty) return {std::vector<fleet::JournalEntry>{}, {}};
        return {{}, "cannot open the journal " + fleet::Quote(path) + ": " + std::strerror(errno)};
    }
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.empty()) return {std::vector<fleet::JournalEntry>{}, {}};
    if (!fleet::IsJournal(text)) return {{}, fleet::Quote(path) + " is not a journal of writes"};
    std::vector<std::string> left;
    auto entries = fleet::ReadJournal(text, &left);
    if (!entries.value) return {{}, fleet::Quote(path) + ": " + entries.error};
    if (warnings) {
        for (const std::string& warning : left) warnings->push_back("journal " + fleet::Quote(path) + ": " + warning);
    }
    return entries;
}

}  // namespace

Checked<std::vector<fleet::JournalEntry>> ReadJournalFile(const std::string& path) { return ReadJournal(path, true); }

Checked<std::vector<fleet::JournalEntry>> ReadJournalJob(const std::string& path, const std::string& job) {
    auto entries = ReadJournal(path, false);
    if (!entries.value) return entries;
    std::erase_if(*entries.value, [&](const fleet::JournalEntry& entry) { return entry.job != job; });
    if (entries.value->empty()) return {{}, NoRecordsOf(path, job)};
    return entries;
}

JobKind KindOf(const std::string& job) {
    if (EndsWith(job, kUndoMark)) return JobKind::Undo;
    if (EndsWith(job, kRedoMark)) return JobKind::Redo;
    if (EndsWith(job, kProvisionMark)) return JobKind::Provision;
    return JobKind::Write;
}

std::string JobNameOf(const std::string& run, JobKind kind) {
    switch (kind) {
        case JobKind::Undo: return run + std::string(kUndoMark);
        case JobKind::Redo: return run + std::string(kRedoMark);
        case JobKind::Provision: return run + std::string(kProvisionMark);
        default: return run;
    }
}

void CountStatus(StatusCounts& counts, fleet::Status status) {
    auto count = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == status; });
    if (count == counts.end()) {
        counts.emplace_back(status, 1);
    } else {
        ++count->second;
    }
}

std::vector<JournalJob> JournalJobs(const std::vector<fleet::JournalEntry>& entries) {
    std::vector<JournalJob> jobs;
    std::map<std::string, std::size_t> place;  // a job's index in jobs
    std::vector<std::size_t> last;             // the index of each job's last record
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const fleet::JournalEntry& entry = entries[i];
        const auto [it, added] = place.try_emplace(entry.job, jobs.size());
        if (added) {
            jobs.push_back(JournalJob{entry.job, entry.time, KindOf(entry.job), 0, {}, false, std::nullopt});
            last.push_back(i);
        }
        JournalJob& job = jobs[it->second];
        last[it->second] = i;
        if (entry.status == fleet::Status::Pending) {
            job.wrote = true;
            continue;
        }
        ++job.devices;
        CountStatus(job.outcomes, entry.status);
    }
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return last[a] > last[b]; });
    std::vector<JournalJob> newest;
    for (const std::size_t i : order) newest.push_back(std::move(jobs[i]));
    return newest;
}

std::optional<JournalJob> LastWriteJob(const std::string& path) {
    const auto entries = ReadJournalFile(path);
    if (!entries.value) return std::nullopt;
    for (JournalJob& job : JournalJobs(*entries.value)) {
        // A provisioned device is undone from the History alone.
        if (job.wrote && job.kind != JobKind::Provision) return std::move(job);
    }
    return std::nullopt;
}

Checked<UndoJournal> ReadUndo(const std::string& path, const std::string& job) {
    UndoJournal undo;
    auto entries = ReadJournal(path, false, &undo.warnings);
    if (!entries.value) return {{}, entries.error};
    undo.entries = std::move(*entries.value);
    if (std::none_of(undo.entries.begin(), undo.entries.end(), [&](const auto& entry) { return entry.job == job; })) {
        return {{}, NoRecordsOf(path, job)};
    }
    fleet::RollbackScope scope;
    scope.job = job;
    undo.chains = fleet::PlanRollback(undo.entries, scope);
    if (undo.chains.empty()) return {{}, "the write job " + job + " sent no device a write"};
    return {std::move(undo), {}};
}

}  // namespace tirv::fleetui
