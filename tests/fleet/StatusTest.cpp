// Every status prints as one name and reads back from it; success is the
// statuses a technician counts as done, failed those whose change did not
// reach the device.

#include <gtest/gtest.h>

#include "fleet/Status.h"

namespace tirv::fleet {
namespace {

TEST(Status, NamesReadBackSuccessIsWhatNeedsNoActionAndFailedIsEveryOutcomeThatIsNot) {
    const struct {
        Status status;
        const char* name;
        bool success;
        bool failed;
    } cases[] = {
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
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusName(c.status), c.name);
        EXPECT_EQ(StatusFromName(c.name), c.status) << c.name;
        EXPECT_EQ(IsSuccess(c.status), c.success) << c.name;
        EXPECT_EQ(IsFailed(c.status), c.failed) << c.name;
    }
    for (const char* notAStatus : {"", "OK", "ok ", "no_reply", "pending2"}) {
        EXPECT_FALSE(StatusFromName(notAStatus)) << notAStatus;
    }
}

}  // namespace
}  // namespace tirv::fleet
