/*
 * Keeps a name and a success flag per status in one table, read by index when the status is known
 * and searched when a name is given.
 */
#include "fleet/Status.h"

#include <array>
#include <utility>

namespace tirv::fleet {

namespace {

struct StatusInfo {
    Status status;
    std::string_view name;
    bool success;
};

// A new status needs its row here at the place it has in the enum, and the array size raised. Rows
// out of order fail the static_assert below at compile time.
constexpr std::array<StatusInfo, 15> kStatuses = {{
    {Status::Ok, "ok", true},
    {Status::Sent, "sent", true},
    {Status::DryRun, "dry-run", true},
    {Status::Current, "current", true},
    {Status::Unchanged, "unchanged", true},
    {Status::Pending, "pending", false},
    {Status::NoReply, "no-reply", false},
    {Status::BadReply, "bad-reply", false},
    {Status::Error, "error", false},
    {Status::Refused, "refused", false},
    {Status::Mismatch, "mismatch", false},
    {Status::NoReplyAfterWrite, "no-reply-after-write", false},
    {Status::Reverted, "reverted", false},
    {Status::Lost, "lost", false},
    {Status::Skipped, "skipped", false},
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

}  // namespace tirv::fleet
