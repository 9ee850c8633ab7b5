// The journal: what it refuses before a job sends anything, the records in
// the order they were taken, what it does when it can take no more, and the
// plan rollback reads from it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "fleet/Journal.h"
#include "fleet/Rollback.h"

namespace tirv::fleet {
namespace {

const DeviceSettings kBefore{"6024",            "6025",          "10.0.0.254",       "10.0.0.7",
                             "192.168.119.240", "255.255.255.0", "00-AC-6E-24-18-08"};

// Returns a copy with one member changed, picked by a member pointer. The settings passed in are
// left as they were, so calls can be nested to change several fields.
DeviceSettings With(DeviceSettings s, std::string DeviceSettings::*field, std::string value) {
    s.*field = std::move(value);
    return s;
}

// Binary mode keeps the CR LF line ends, which the journal's format depends on. A file that cannot
// be opened reads as empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces any earlier content. The temporary stream is destroyed at the end of the statement, so
// the text is in the file when the next call reads it.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The process id in the folder's name keeps test runs side by side apart. dir must stay declared
// before path, which is built from it.
class JournalFile : public testing::Test {
protected:
    std::string dir = testing::TempDir() + "/journal-test-" + std::to_string(getpid());
    std::string path = dir + "/journal.csv";

    void SetUp() override {
        mkdir(dir.c_str(), 0700);
        // A journal is appended to, so a file left by a broken run would add its records to this
        // one.
        std::remove(path.c_str());
    }
    void TearDown() override {
        std::remove(path.c_str());
        // Removes the folder just when it is empty, so a test that makes more files in it, such as
        // a FIFO, has to delete them itself.
        rmdir(dir.c_str());
    }
};

TEST_F(JournalFile, KeepsTheRecordsInTheOrderTakenAndReadsThemBack) {
    const auto after = With(kBefore, &DeviceSettings::TelemetryPort, "6100");
    // A device text with the CSV's own separators comes back exactly.
    const auto odd = With(kBefore, &DeviceSettings::MAC, "a,\"b\"\r\nc\xC0");
    {
        // The block ends this journal before a second one opens the same file, as two runs of the
        // tool would.
        Journal journal(path, "2025-03-14T09:26:53+01:00/4242");
        ASSERT_TRUE(journal.Record("10.0.0.7", kBefore, after, Status::Pending, ""));
        ASSERT_TRUE(journal.Record("10.0.0.9", odd, odd, Status::Unchanged, "nothing sent"));
        ASSERT_TRUE(journal.Record("10.0.0.7", kBefore, after, Status::Ok, ""));
        // No settings were read for this host. The missing values must come back as missing and
        // not as settings full of empty or zero texts.
        ASSERT_TRUE(journal.Record("bad host", std::nullopt, std::nullopt, Status::Error, "host not found"));
        EXPECT_EQ(journal.Failure(), "");
    }
    {
        // A second job appends below the first.
        Journal journal(path, "2025-03-14T10:00:00+01:00/4243");
        ASSERT_TRUE(journal.Record("10.0.0.7", after, kBefore, Status::Pending, ""));
    }
    const std::string text = ReadFile(path);
    // The header has to stand at the top. The five entries read back below also show that the
    // second job did not write it again, since a repeated header would be read as a record and its
    // status cell refused.
    ASSERT_EQ(text.rfind(JournalHeader(), 0), 0u) << text;
    const auto entries = ReadJournal(text);
    ASSERT_TRUE(entries.value) << entries.error;
    const std::vector<std::pair<std::string, Status>> order = {{"10.0.0.7", Status::Pending},
                                                               {"10.0.0.9", Status::Unchanged},
                                                               {"10.0.0.7", Status::Ok},
                                                               {"bad host", Status::Error},
                                                               {"10.0.0.7", Status::Pending}};
    ASSERT_EQ(entries.value->size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const JournalEntry& entry = (*entries.value)[i];
        EXPECT_EQ(entry.host, order[i].first) << i;
        EXPECT_EQ(entry.status, order[i].second) << i;
        // The time comes from the clock, so just its form is checked.
        EXPECT_TRUE(ParseJournalTime(entry.time)) << entry.time;
        EXPECT_EQ(entry.job, i < 4 ? "2025-03-14T09:26:53+01:00/4242" : "2025-03-14T10:00:00+01:00/4243");
    }
    EXPECT_EQ((*entries.value)[0].before, kBefore);
    EXPECT_EQ((*entries.value)[0].after, after);
    EXPECT_EQ((*entries.value)[1].after, odd);
    EXPECT_EQ((*entries.value)[1].detail, "nothing sent");
    EXPECT_FALSE((*entries.value)[3].before);
    EXPECT_FALSE((*entries.value)[3].after);
}

TEST_F(JournalFile, AnUnendedLastLineIsEndedBeforeTheFirstRecord) {
    const std::string header = JournalHeader();
    // Two characters are cut because the line ends in CR LF. If the journal did not supply the
    // line end, the first record would run on from the header and the file would no longer read as
    // a journal.
    WriteFile(path, header.substr(0, header.size() - 2));  // the header alone, its line end lost
    {
        Journal journal(path, "job");
        ASSERT_TRUE(journal.Record("10.0.0.7", kBefore, kBefore, Status::Pending, ""));
    }
    const auto entries = ReadJournal(ReadFile(path));
    ASSERT_TRUE(entries.value) << entries.error;
    ASSERT_EQ(entries.value->size(), 1u);
    EXPECT_EQ(entries.value->front().host, "10.0.0.7");
}

// Each is refused before a job sends anything, and a file that is there is left as it was.
TEST_F(JournalFile, RefusesWhatCannotBeAJournal) {
    // A CSV file with a host column, so close to a journal that it must be told apart by its whole
    // header line.
    const std::string backup = "host,telemetry_port\r\n10.0.0.7,6024\r\n";
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The cases fail at different points: a wrong header, a path that cannot be opened, and
    // /dev/full, which opens but takes no bytes. The last shows that the constructor tries a write
    // itself. Opening a FIFO for writing would normally wait for a reader, so it is refused
    // instead of hanging the tool.
    const struct {
        const char* name;
        std::string path;
        std::string message;
    } cases[] = {
        {"a read backup", path,
         "--journal: '" + path + "' is not a tirvctl journal (its first line is not the journal's header); give a "
                                 "new file or an earlier journal"},
        {"a directory", dir, "--journal: cannot open '" + dir + "': Is a directory"},
        {"no such folder", dir + "/none/j.csv", "--journal: cannot open '" + dir + "/none/j.csv': No such file or directory"},
        {"a full device", "/dev/full", "--journal: cannot write to '/dev/full': No space left on device"},
        {"a FIFO nothing reads", fifo, "--journal: '" + fifo + "' is a FIFO that nothing reads"},
    };
    for (const auto& c : cases) {
        // Written anew for each case, so that the comparison after the attempt judges that case
        // alone.
        WriteFile(path, backup);
        try {
            Journal journal(c.path, "job");
            ADD_FAILURE() << c.name << ": taken";
        } catch (const JournalRefused& refused) {
            EXPECT_EQ(refused.message, c.message) << c.name;
        }
        EXPECT_EQ(ReadFile(path), backup) << c.name;
    }
    std::remove(fifo.c_str());
}

TEST_F(JournalFile, OneRecordNotTakenRefusesEveryLaterOne) {
    // A FIFO whose reader goes away: the write fails with EPIPE, and the tool lives on.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // By default SIGPIPE would kill the process before the write could return EPIPE. The earlier
    // handling is put back at the end for the tests that follow.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // The reader must be open before the journal is made, as a FIFO without one is refused.
    // O_NONBLOCK lets this open return although nobody writes yet.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        Journal journal(fifo, "job");
        // Closed after the constructor has succeeded, so the failure falls on the first record and
        // not on opening.
        close(reader);
        EXPECT_FALSE(journal.Record("10.0.0.7", kBefore, kBefore, Status::Pending, ""));
        EXPECT_EQ(journal.Failure(), "--journal: cannot write to '" + fifo + "': Broken pipe");
        // The second record is for another host and is refused as well, and the reason stays that
        // of the first failure. A journal with a gap would mislead a rollback, so one failure is
        // final.
        EXPECT_FALSE(journal.Record("10.0.0.8", kBefore, kBefore, Status::Pending, ""));
        EXPECT_EQ(journal.Failure(), "--journal: cannot write to '" + fifo + "': Broken pipe");
    }
    std::signal(SIGPIPE, previous);
    std::remove(fifo.c_str());
}

TEST(JournalText, RefusesWhatIsNoJournal) {
    const std::string header = JournalHeader();
    // Records are counted with the header as number 1, so the first one below it is record 2. The
    // long rows have the full 19 cells: time, job and host, 14 empty cells for the settings before
    // and after, then status and detail. They pass the count and fail on the one bad cell.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "line 1 is not the header of a tirvctl journal"},
        {"host,telemetry_port\r\n10.0.0.7,6024\r\n", "line 1 is not the header of a tirvctl journal"},
        {header + "x,y\r\n", "record 2 has 2 cells, the header 19"},
        {header + "2025-03-14T09:26:53+01:00,j,h" + std::string(14, ',') + ",done,\r\n", "record 2: 'done' is no status"},
        {header + "yesterday,j,h" + std::string(14, ',') + ",ok,\r\n", "record 2: 'yesterday' is not a journal time"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadJournal(c.text).error, c.error) << c.text;
    EXPECT_TRUE(IsJournal(header));
    EXPECT_FALSE(IsJournal("host,telemetry_port\r\n"));
}

TEST(JournalTime, ReadsTheFormItWrites) {
    const std::time_t now = std::time(nullptr);
    // Journal times are exact to the second, so a round trip loses nothing.
    EXPECT_EQ(ParseJournalTime(JournalTime(now)), now);
    // The offset is subtracted to get UTC: 01:00 at +01:00 is 00:00 UTC, which is 0. In the next
    // line, 00:00 at -00:30 is 00:30 UTC, which is 1800 seconds; the minus sign must count even
    // though the hours are zero.
    EXPECT_EQ(ParseJournalTime("1970-01-01T01:00:00+01:00"), 0);
    EXPECT_EQ(ParseJournalTime("1970-01-01T00:00:00-00:30"), 1800);
    // The form is strict, with fixed width and a numeric offset. Among these are a Z for the
    // offset, a month 13 and an hour 24, and also " 9" and "+025", which lenient number parsing
    // would accept.
    for (const char* bad : {"", "2025-03-14 09:26:53+01:00", "2025-03-14T09:26:53", "2025-03-14T09:26:53Z",
                            "2025-13-14T09:26:53+01:00", "2025-03-14T24:00:00+01:00", "2025-03-14T09:26:53+01:00x",
                            "2025-03-14T 9:26:53+01:00", "+025-03-14T09:26:53+01:00"}) {
        EXPECT_FALSE(ParseJournalTime(bad)) << bad;
    }
}

TEST(PlanRollback, TheMostRecentJobFirstWithEachDevicesEarliestSettings) {
    const auto moved = With(kBefore, &DeviceSettings::IPAddress, "10.0.0.70");
    const auto moved2 = With(moved, &DeviceSettings::IPAddress, "10.0.0.71");
    const auto other = With(With(kBefore, &DeviceSettings::MAC, "00-AC-6E-24-18-09"), &DeviceSettings::IPAddress,
                            "10.0.0.8");
    const auto ported = With(other, &DeviceSettings::TelemetryPort, "7000");
    const auto third = With(With(kBefore, &DeviceSettings::MAC, "m3"), &DeviceSettings::IPAddress, "10.0.0.9");
    const std::string t1 = "2025-03-14T09:00:00+00:00", t2 = "2025-03-14T10:00:00+00:00";
    // A Pending entry marks a write that was begun, even where no result follows, as in job2.
    // Unchanged and Refused mean nothing was written, so those entries alone give a device no
    // place in the plan.
    const std::vector<JournalEntry> entries = {
        {t1, "job1", "10.0.0.7", kBefore, moved, Status::Pending, ""},
        {t1, "job1", "10.0.0.70", kBefore, moved, Status::Ok, ""},
        {t1, "job1", "10.0.0.9", third, third, Status::Unchanged, ""},  // never written
        {t1, "job1", "10.0.0.8", other, ported, Status::Refused, ""},   // never written
        {t2, "job2", "10.0.0.8", other, ported, Status::Pending, ""},
        {t2, "job2", "10.0.0.70", moved, moved2, Status::Pending, ""},
    };
    // Without a start time the whole journal counts. The third device was never written, so two
    // steps remain.
    const auto plan = PlanRollback(entries, std::nullopt);
    ASSERT_EQ(plan.size(), 2u);
    // Both were written in job2; in the journal's order within it.
    EXPECT_EQ(plan[0].mac, kBefore.MAC);
    // The device is now expected at the address of its latest write, while the settings to
    // restore, and the address it returns to, come from before its earliest.
    EXPECT_EQ(plan[0].afterAddress, "10.0.0.71");
    EXPECT_EQ(plan[0].beforeAddress, "10.0.0.7");
    EXPECT_EQ(plan[0].restore, kBefore);
    EXPECT_EQ(plan[1].mac, other.MAC);
    EXPECT_EQ(plan[1].restore, other);

    // From job2 on, the first device's earliest settings are those job2 found.
    const auto since = PlanRollback(entries, ParseJournalTime(t2));
    ASSERT_EQ(since.size(), 2u);
    EXPECT_EQ(since[0].mac, other.MAC);
    EXPECT_EQ(since[1].restore, moved);
    EXPECT_EQ(since[1].beforeAddress, "10.0.0.70");
    // One second later than the last entry, so nothing is left to undo and the plan is empty.
    EXPECT_TRUE(PlanRollback(entries, *ParseJournalTime(t2) + 1).empty());
}

}  // namespace
}  // namespace tirv::fleet
