// Every status prints as one name and reads back from it; success is the
// statuses a technician counts as done.

#include <gtest/gtest.h>

#include "fleet/Status.h"

namespace tirv::fleet {
namespace {

// One row drives three checks: the status to its name, the name back to the status, and whether it
// is a success. The rows are written by hand, so a new status goes unchecked here until it gets
// one.
TEST(Status, NamesReadBackAndSuccessIsWhatNeedsNoAction) {
    const struct {
        Status status;
        const char* name;
        bool success;
    } cases[] = {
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusName(c.status), c.name);
        EXPECT_EQ(StatusFromName(c.name), c.status) << c.name;
        EXPECT_EQ(IsSuccess(c.status), c.success) << c.name;
    }
    // Reading is exact: other case, a trailing space, an underscore for the hyphen and extra
    // characters are all refused. "pending2" begins with a real name, so a reader that matched
    // only the beginning would fail here.
    for (const char* notAStatus : {"", "OK", "ok ", "no_reply", "pending2"}) {
        EXPECT_FALSE(StatusFromName(notAStatus)) << notAStatus;
    }
}

}  // namespace
}  // namespace tirv::fleet
