#include "fleet/Status.h"

#include <array>
#include <utility>

namespace tirv::fleet {

namespace {

struct StatusInfo {
    Status status;
    std::string_view name;
    bool success;
    bool failed;
};

constexpr std::array<StatusInfo, 15> kStatuses = {{
    {Status::Ok, "ok", true, false},
    {Status::Sent, "sent", true, false},
    {Status::DryRun, "dry-run", true, false},
    {Status::Current, "current", true, false},
    {Status::Unchanged, "unchanged", true, false},
    {Status::Pending, "pending", false, false},
    {Status::NoReply, "no-reply", false, true},
    {Status::BadReply, "bad-reply", false, true},
    {Status::Error, "error", false, true},
    {Status::Refused, "refused", false, true},
    {Status::Mismatch, "mismatch", false, true},
    {Status::NoReplyAfterWrite, "no-reply-after-write", false, true},
    {Status::Reverted, "reverted", false, true},
    {Status::Lost, "lost", false, true},
    {Status::Skipped, "skipped", false, true},
}};

const StatusInfo& Info(Status status) { return kStatuses[static_cast<std::size_t>(status)]; }

// The table is in enum order, so a status is its own index.
constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < kStatuses.size(); ++i) {
        if (static_cast<std::size_t>(kStatuses[i].status) != i) return false;
    }
    return true;
}
static_assert(InEnumOrder());

}  // namespace

std::string_view StatusName(Status status) { return Info(status).name; }

// Matches the exact name. Journals store these names, so after a renaming ReadJournal() would
// refuse records that hold the old one.
std::optional<Status> StatusFromName(std::string_view name) {
    for (const StatusInfo& info : kStatuses) {
        if (info.name == name) return info.status;
    }
    return std::nullopt;
}

bool IsSuccess(Status status) { return Info(status).success; }

bool IsFailed(Status status) { return Info(status).failed; }

}  // namespace tirv::fleet
