// The journal: what it refuses before a job sends anything, the records in
// the order they were taken, what it does when it can take no more (the
// record cut away again), records cut short or malformed, and two processes
// that begin one journal at once.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "fleet/Journal.h"
#include "fleet/Rollback.h"

namespace tirv::fleet {
namespace {

// Settings that most records here carry as both before and after. No value holds a comma, quote or
// line break, so no cell of them needs quoting; tests that look for the first quote in a record
// count on this to land in the cell they made odd.
const DeviceSettings kBefore{"6024",            "6025",          "10.0.0.254",       "10.0.0.7",
                             "192.168.119.240", "255.255.255.0", "00-AC-6E-24-18-08"};

// Takes the settings by value, so the caller's copy stays as it was, and changes the one string
// member the pointer names.
DeviceSettings With(DeviceSettings s, std::string DeviceSettings::*field, std::string value) {
    s.*field = std::move(value);
    return s;
}

// Binary mode keeps CR and LF as they are, which the byte comparisons need. A file that is not
// there reads as an empty string, and the torn-file checks use that to mean "no file".
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed by the
// end of the statement and the next line can open the file.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Gives each test a journal path in a directory named by process id, so that test processes
// running side by side don't share files. The path is set before a test body runs, so forked
// children inherit the same one.
class JournalFile : public testing::Test {
protected:
    std::string dir = testing::TempDir() + "/journal-test-" + std::to_string(getpid());
    std::string path = dir + "/journal.csv";

    void SetUp() override {
        // The result is ignored: a directory left by an earlier run will do, and the next line
        // makes sure the test starts with no journal.
        mkdir(dir.c_str(), 0700);
        std::remove(path.c_str());
    }
    void TearDown() override {
        std::remove(path.c_str());
        // Removes the directory only if it is empty, so a test that makes further files there (a
        // FIFO, a torn-N file) has to delete them itself.
        rmdir(dir.c_str());
    }
};

TEST_F(JournalFile, KeepsTheRecordsInTheOrderTakenAndReadsThemBack) {
    const auto after = With(kBefore, &DeviceSettings::TelemetryPort, "6100");
    // A device text with the CSV's own separators, line breaks and backslashes comes back exactly.
    const auto odd = With(kBefore, &DeviceSettings::MAC, "a,\"b\"\r\nc\xC0\\n\\");
    {
        // The inner block destroys this journal before the second one opens the same path.
        Journal journal(path, "2025-03-14T09:26:53+01:00/4242");
        ASSERT_TRUE(journal.Record("10.0.0.7", kBefore, after, Status::Pending, ""));
        ASSERT_TRUE(journal.Record("10.0.0.9", odd, odd, Status::Unchanged, "nothing sent"));
        ASSERT_TRUE(journal.Record("10.0.0.7", kBefore, after, Status::Ok, ""));
        // A row that never reached a device has no settings on either side; they must read back as
        // absent, not as settings with empty fields.
        ASSERT_TRUE(journal.Record("bad host", std::nullopt, std::nullopt, Status::Error, "host not found"));
        EXPECT_EQ(journal.Failure(), "");
    }
    {
        // A second job appends below the first.
        Journal journal(path, "2025-03-14T10:00:00+01:00/4243");
        ASSERT_TRUE(journal.Record("10.0.0.7", after, kBefore, Status::Pending, ""));
    }
    const std::string text = ReadFile(path);
    // rfind from position 0 can match only at the start, so this asks whether the text begins with
    // the header.
    ASSERT_EQ(text.rfind(JournalHeader(), 0), 0u) << text;
    // One header and five records make six LFs. The second record holds a CR LF in both its MACs,
    // so the count is right only if a line break inside a cell is not written as a raw LF.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << "one line a record:\n" << text;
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
        EXPECT_TRUE(ParseJournalTime(entry.time)) << entry.time;
        // The first four records come from the first job, the fifth from the job that appended.
        EXPECT_EQ(entry.job, i < 4 ? "2025-03-14T09:26:53+01:00/4242" : "2025-03-14T10:00:00+01:00/4243");
    }
    EXPECT_EQ((*entries.value)[0].before, kBefore);
    EXPECT_EQ((*entries.value)[0].after, after);
    EXPECT_EQ((*entries.value)[1].after, odd);
    EXPECT_EQ((*entries.value)[1].detail, "nothing sent");
    EXPECT_FALSE((*entries.value)[3].before);
    EXPECT_FALSE((*entries.value)[3].after);
}

// A journal that ends in a record cut short (a power cut while it was
// written) is mended before the next run's first record: the torn bytes go
// to FILE.torn-N, N the first free number, with a warning (a dry run only
// tells), and the new record begins on a line of its own.
TEST_F(JournalFile, ATornLastRecordIsCutAsideBeforeTheFirstRecord) {
    const std::string header = JournalHeader();
    const auto record = [](const std::string& host, const DeviceSettings& settings, const std::string& detail = "") {
        return JournalRecord({"2025-03-14T09:26:53+01:00", "j", host, settings, settings, Status::Pending, detail});
    };
    const std::string whole = record("10.0.0.1", kBefore);
    // The comma and the quote in this MAC force the cell to be quoted, with the inner quote
    // doubled.
    const std::string quotedMac = record("10.0.0.2", With(kBefore, &DeviceSettings::MAC, "q,\"x"));
    // Ends after the opening quote, the q and the comma of the first such MAC, so the file stops
    // inside an open quoted cell.
    const std::string inMac = quotedMac.substr(0, quotedMac.find("\"q") + 3);
    const std::string mismatch = record("10.0.0.2", kBefore, "reads back telemetry_port 6100 (written 6101), h323_port 6025");
    // The last quote closes the detail. Stopping four bytes before it drops "6025" and all that
    // follows, so the text ends in "h323_port " with the quote still open.
    const std::string inDetail = mismatch.substr(0, mismatch.rfind('"') - 4);
    const std::string torn1 = path + ".torn-1";
    const std::string torn2 = path + ".torn-2";
    // Each case gives the file as the crash left it, the beginning that must survive, and the
    // bytes to be set aside. A record that lacks just its LF counts as torn, while a header
    // without its line end is completed and nothing is saved.
    const struct {
        const char* name;
        std::string text;
        bool torn1Taken;  // an earlier torn file is there
        std::string kept;
        std::string torn;  // the bytes saved; none when empty
    } cases[] = {
        {"torn three bytes into a quoted MAC", header + whole + inMac, false, header + whole, inMac},
        {"torn inside a mismatch's quoted detail", header + whole + inDetail, false, header + whole, inDetail},
        {"only its LF lost", header + whole + quotedMac.substr(0, quotedMac.size() - 1), false, header + whole,
         quotedMac.substr(0, quotedMac.size() - 1)},
        {"the first free number", header + inMac, true, header, inMac},
        {"the header alone, its line end lost", header.substr(0, header.size() - 2), false, header, ""},
        {"the header alone, its LF lost", header.substr(0, header.size() - 1), false, header, ""},
        {"a whole journal", header + whole, false, header + whole, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.text);
        // Leftovers of the case before would take up a number and shift the name the next torn
        // bytes get.
        std::remove(torn2.c_str());
        std::remove(torn1.c_str());
        if (c.torn1Taken) WriteFile(torn1, "earlier");
        // With torn-1 already there, the first free number is 2.
        const std::string saved = c.torn1Taken ? torn2 : torn1;
        const std::string bytes = std::to_string(c.torn.size()) + " bytes";
        const std::string told = "--journal '" + path + "': its last record is cut short (a crash or a power cut while "
                                 "it was written); ";
        {
            // The third argument makes this the dry run: it reports what a writing run would do,
            // and neither the journal nor a torn file may change.
            const Journal check(path, "job", true);
            EXPECT_EQ(check.Warnings(), c.torn.empty() ? std::vector<std::string>{}
                                                       : std::vector{told + "a run that writes moves its " + bytes +
                                                                     " to '" + saved + "'"});
            EXPECT_EQ(ReadFile(path), c.text) << "a dry run changes nothing";
            EXPECT_NE(access(saved.c_str(), F_OK), 0);
        }
        {
            Journal journal(path, "job");
            // Read before the first Record call, so the torn bytes have to be moved when the
            // journal is opened.
            EXPECT_EQ(journal.Warnings(), c.torn.empty() ? std::vector<std::string>{}
                                                         : std::vector{told + "its " + bytes + " were moved to '" +
                                                                       saved + "'"});
            ASSERT_TRUE(journal.Record("10.0.0.9", kBefore, kBefore, Status::Pending, ""));
        }
        const std::string text = ReadFile(path);
        // Compares just the beginning, because the new record after it carries the time of this
        // run.
        EXPECT_EQ(text.substr(0, c.kept.size()), c.kept);
        std::vector<std::string> warnings;
        const auto entries = ReadJournal(text, &warnings);
        ASSERT_TRUE(entries.value) << entries.error;
        // A torn record still in the journal would show up here as a warning or an error.
        EXPECT_TRUE(warnings.empty()) << testing::PrintToString(warnings);
        ASSERT_FALSE(entries.value->empty());
        EXPECT_EQ(entries.value->back().host, "10.0.0.9");
        EXPECT_EQ(ReadFile(saved), c.torn) << "the torn bytes, or no file";
        // An earlier torn file must keep its content; in the other cases this is the file just
        // saved, or none.
        EXPECT_EQ(ReadFile(torn1), c.torn1Taken ? "earlier" : c.torn);
        std::remove(torn1.c_str());
        std::remove(torn2.c_str());
    }
}

// Cut at every byte of its last two records (one with a quoted MAC, one with
// a quoted detail), a journal still takes the next run's record on a line of
// its own, and reads every record that was whole and that one.
TEST_F(JournalFile, CutAtAnyByteOfItsLastRecordsItStillReadsEveryWholeRecord) {
    const auto record = [](const std::string& host, const DeviceSettings& settings, const std::string& detail) {
        return JournalRecord({"2025-03-14T09:26:53+01:00", "j", host, settings, settings, Status::Mismatch, detail});
    };
    const std::string first = JournalHeader() + record("10.0.0.1", kBefore, "");
    const std::string tail = record("10.0.0.2", With(kBefore, &DeviceSettings::MAC, "q,\"x"), "") +
                             record("10.0.0.3", kBefore, "reads back telemetry_port 6100 (written 6101), h323_port 6025");
    const std::string torn = path + ".torn-1";
    // Both ends are included: cut 0 leaves just the first record, and cut tail.size() leaves all
    // three whole.
    for (std::size_t cut = 0; cut <= tail.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        WriteFile(path, first + tail.substr(0, cut));
        // Frees number 1 again, so that each round's torn bytes go to the one name checked below.
        std::remove(torn.c_str());
        {
            Journal journal(path, "job");
            ASSERT_TRUE(journal.Record("10.0.0.9", kBefore, kBefore, Status::Pending, ""));
        }
        std::vector<std::string> warnings;
        const auto entries = ReadJournal(ReadFile(path), &warnings);
        ASSERT_TRUE(entries.value) << entries.error;
        EXPECT_TRUE(warnings.empty()) << testing::PrintToString(warnings);
        std::vector<std::string> hosts;
        for (const auto& entry : *entries.value) hosts.push_back(entry.host);
        // A record has one LF, its last byte, so the LFs before the cut count the tail's whole
        // records: 0, 1 or 2.
        const std::size_t whole = std::count(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(cut), '\n');
        std::vector<std::string> expected{"10.0.0.1", "10.0.0.2", "10.0.0.3"};
        expected.resize(1 + whole);
        expected.push_back("10.0.0.9");
        EXPECT_EQ(hosts, expected);
        // Where the last whole record of the tail ends: 0 with none whole, just past the first LF
        // with one, just past the second with two. If the first record were 200 bytes long, a cut
        // at 205 would give kept = 200 and five torn bytes.
        const std::size_t kept = whole == 0 ? 0 : tail.find('\n', whole == 1 ? 0 : tail.find('\n') + 1) + 1;
        // A cut exactly between records leaves nothing torn; the expected text is then empty,
        // which is also what ReadFile gives for no file.
        EXPECT_EQ(ReadFile(torn), tail.substr(kept, cut - kept));
    }
    std::remove(torn.c_str());
}

// Each is refused before a job sends anything, and a file that is there is left as it was.
TEST_F(JournalFile, RefusesWhatCannotBeAJournal) {
    const std::string backup = "host,telemetry_port\r\n10.0.0.7,6024\r\n";
    const std::string fifo = dir + "/fifo";
    // Opening a FIFO for writing normally blocks until something reads it, so a job given this
    // path must be refused rather than hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The cases fail at different points: /dev/full can be opened and fails with "No space left on
    // device" once something is written, while a directory or a missing folder fails on opening.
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
        WriteFile(path, backup);
        try {
            Journal journal(c.path, "job");
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << c.name << ": taken";
        } catch (const JournalRefused& refused) {
            EXPECT_EQ(refused.message, c.message) << c.name;
        }
        EXPECT_EQ(ReadFile(path), backup) << c.name;
    }
    // TearDown can't remove the directory while the FIFO is in it.
    std::remove(fifo.c_str());
}

TEST_F(JournalFile, OneRecordNotTakenRefusesEveryLaterOne) {
    // A FIFO whose reader goes away: the write fails with EPIPE, and the tool lives on.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // By default SIGPIPE ends the process; ignored, it lets the write return EPIPE so that the
    // journal can report it.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // Opened first, and non-blocking so that it does not wait for a writer. With this reader
    // there, the journal accepts the FIFO.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        Journal journal(fifo, "job");
        // The only reader goes once the journal is open, so the failure falls on a record and not
        // on the opening.
        close(reader);
        EXPECT_FALSE(journal.Record("10.0.0.7", kBefore, kBefore, Status::Pending, ""));
        EXPECT_EQ(journal.Failure(), "--journal: cannot write to '" + fifo + "': Broken pipe");
        // The second record is refused as well, and the failure text is still that of the first.
        EXPECT_FALSE(journal.Record("10.0.0.8", kBefore, kBefore, Status::Pending, ""));
        EXPECT_EQ(journal.Failure(), "--journal: cannot write to '" + fifo + "': Broken pipe");
    }
    std::signal(SIGPIPE, previous);
    std::remove(fifo.c_str());
}

TEST(JournalText, RefusesWhatIsNoJournal) {
    const std::string header = JournalHeader();
    // The rows built by hand have the full 19 cells: time, job and host, 14 empty cells for the
    // settings before and after, then status and detail. They pass the cell count, so the error
    // comes from the one bad value.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "line 1 is not the header of a tirvctl journal"},
        {"host,telemetry_port\r\n10.0.0.7,6024\r\n", "line 1 is not the header of a tirvctl journal"},
        {header + "x,y\r\n", "line 2 has 2 cells, the header 19"},
        {header + "2025-03-14T09:26:53+01:00,j,h" + std::string(14, ',') + ",done,\r\n", "line 2: 'done' is no status"},
        {header + "yesterday,j,h" + std::string(14, ',') + ",ok,\r\n", "line 2: 'yesterday' is not a journal time"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadJournal(c.text).error, c.error) << c.text;
    EXPECT_TRUE(IsJournal(header));
    EXPECT_FALSE(IsJournal("host,telemetry_port\r\n"));
}

// A record cut short at the end is left out with a warning; any other bad
// record stops the reading at its line, or is left out with --skip-bad-records.
TEST(JournalText, LeavesOutARecordCutShortAndNamesTheLineOfABadOne) {
    const std::string header = JournalHeader();
    const auto record = [](const std::string& host, const std::string& detail = "") {
        return JournalRecord({"2025-03-14T09:26:53+01:00", "j", host, kBefore, kBefore, Status::Pending, detail});
    };
    const std::string whole = record("10.0.0.1");
    // Sixty bytes end within the seventh cell, hence "7 cells, the header 19" in the cases where a
    // later run ended this line.
    const std::string cut = whole.substr(0, 60);
    // Three bytes into a detail that must be quoted, as a mismatch's is.
    const std::string mismatch = record("10.0.0.2", "reads back telemetry_port 6100 (written 6101), h323_port 6025");
    // The settings need no quotes, so the first quote found opens the detail.
    const std::string quotedCut = mismatch.substr(0, mismatch.find('"') + 3);
    // Without skipBad, a bad record before the end gives an error and no entries at all. With it,
    // the record becomes a warning and the ones after it are still read, even when the bad line
    // left a quote open.
    const struct {
        const char* name;
        std::string text;
        bool skipBad;
        std::string error;
        std::vector<std::string> hosts;
        std::vector<std::string> warnings;
    } cases[] = {
        {"the last record cut short", header + whole + cut, false, "", {"10.0.0.1"},
         {"the last record (line 3) is cut short; it is left out"}},
        {"cut inside a quoted detail that holds a line end", header + whole + record("10.0.0.2", "a\r\nb").substr(0, 150),
         false, "", {"10.0.0.1"}, {"the last record (line 3) is cut short; it is left out"}},
        {"only its line end lost", header + whole.substr(0, whole.size() - 2), false, "", {},
         {"the last record (line 2) is cut short; it is left out"}},
        {"a record cut mid-line, then ended by a later run", header + whole + cut + "\r\n" + record("10.0.0.3"), false,
         "line 3 has 7 cells, the header 19", {}, {}},
        {"the same with --skip-bad-records", header + whole + cut + "\r\n" + record("10.0.0.3"), true, "",
         {"10.0.0.1", "10.0.0.3"}, {"line 3 has 7 cells, the header 19; it is left out"}},
        {"a line end inside a detail stays on its record's line",
         header + record("10.0.0.1", "a\r\nb") + "x\r\n" + record("10.0.0.3"), true, "", {"10.0.0.1", "10.0.0.3"},
         {"line 3 has 1 cell, the header 19; it is left out"}},
        {"a record torn inside a quoted cell, then ended by another program, swallows no later line",
         header + whole + quotedCut + "\r\n" + record("10.0.0.3") + record("10.0.0.4"), false,
         "line 3: a quoted field is not closed", {}, {}},
        {"the same with --skip-bad-records", header + whole + quotedCut + "\r\n" + record("10.0.0.3") + record("10.0.0.4"),
         true, "", {"10.0.0.1", "10.0.0.3", "10.0.0.4"}, {"line 3: a quoted field is not closed; it is left out"}},
        {"a bad status, skipped", header + "2025-03-14T09:26:53+01:00,j,h" + std::string(14, ',') + ",done,\r\n" + whole,
         true, "", {"10.0.0.1"}, {"line 2: 'done' is no status; it is left out"}},
        {"a stray quote, skipped", header + "a\"b\r\n" + whole, true, "", {"10.0.0.1"},
         {"line 2: a double quote inside an unquoted field; it is left out"}},
        {"the header alone, unended", header.substr(0, header.size() - 2), false, "", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        const auto entries = ReadJournal(c.text, &warnings, c.skipBad);
        EXPECT_EQ(entries.error, c.error) << c.name;
        EXPECT_EQ(warnings, c.warnings) << c.name;
        std::vector<std::string> hosts;
        // An error leaves no value, so the hosts compare as an empty list.
        for (const auto& entry : entries.value.value_or(std::vector<JournalEntry>{})) hosts.push_back(entry.host);
        EXPECT_EQ(hosts, c.hosts) << c.name;
    }
}

// A record the file cannot take whole is cut away again: the file ends where
// it began. The file size limit makes the write short, as a full disk does.
TEST_F(JournalFile, ARecordNotTakenWholeIsCutAway) {
    Journal journal(path, "job");
    ASSERT_TRUE(journal.Record("10.0.0.7", kBefore, kBefore, Status::Pending, ""));
    const std::string before = ReadFile(path);
    // By default SIGXFSZ ends a process that writes past its file size limit; ignored, it lets the
    // write fail with EFBIG, "File too large".
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Leaves room for 40 bytes, less than a record takes, so part of the record can reach the file
    // before the write fails. The hard limit stays, so the soft one can be raised again
    // afterwards.
    const rlimit small{static_cast<rlim_t>(before.size() + 40), limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool taken = journal.Record("10.0.0.8", kBefore, kBefore, Status::Pending, "");
    // The limit holds for the whole process, so it and the signal handler are put back before any
    // check can end the test or report.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(taken);
    EXPECT_EQ(journal.Failure(), "--journal: cannot write to '" + path + "': File too large");
    EXPECT_EQ(ReadFile(path), before);
    std::vector<std::string> warnings;
    EXPECT_TRUE(ReadJournal(ReadFile(path), &warnings).value);
    EXPECT_TRUE(warnings.empty());
}

// Two processes that begin one new journal at the same moment both run, and
// the file gets one header and both records.
TEST_F(JournalFile, TwoProcessesBeginningOneJournalBothRunAndWriteOneHeader) {
    // The clash depends on timing, so it is tried many times, each round from no file at all.
    for (int round = 0; round < 100; ++round) {
        std::remove(path.c_str());
        // Both children wait on this pipe. Nothing is written to it; its end of file is the signal
        // to start.
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        for (int k = 0; k < 2; ++k) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // A read sees end of file only when no write end is open anywhere, so the child
                // has to close its own copy or it would wait for itself.
                close(gate[1]);
                char go = 0;
                const bool opened = read(gate[0], &go, 1) == 0;  // the parent's close lets both go at once
                // The exit status tells the parent what went wrong: 1 a record not taken, 2 the
                // journal refused, 3 the gate not opened by end of file.
                int status = opened ? 0 : 3;
                try {
                    Journal journal(path, "job-" + std::to_string(k));
                    if (!journal.Record("10.0.0." + std::to_string(k + 1), kBefore, kBefore, Status::Pending, "")) status = 1;
                } catch (const JournalRefused&) {
                    status = 2;
                }
                // Leaves without running the exit handlers or flushing the output buffers copied
                // from the parent. The journal was already closed at the end of the try block.
                _exit(status);
            }
            children.push_back(child);
        }
        close(gate[0]);
        // Has to come after both forks, since closing the parent's write end is what starts the
        // children.
        close(gate[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << ": status " << status;
        }
        const std::string text = ReadFile(path);
        std::size_t headers = 0;
        // The search goes on one byte past each match, so a second header anywhere in the file
        // would be counted.
        for (std::size_t at = text.find(JournalHeader()); at != std::string::npos; at = text.find(JournalHeader(), at + 1)) {
            ++headers;
        }
        ASSERT_EQ(headers, 1u) << "round " << round << ":\n" << text;
        const auto entries = ReadJournal(text);
        ASSERT_TRUE(entries.value) << entries.error;
        // Either process may come first, so only the number of records is fixed.
        ASSERT_EQ(entries.value->size(), 2u) << "round " << round;
    }
}

TEST(JournalTime, ReadsTheFormItWrites) {
    const std::time_t now = std::time(nullptr);
    EXPECT_EQ(ParseJournalTime(JournalTime(now)), now);
    // One o'clock at an offset of +01:00 is midnight UTC, the epoch itself.
    EXPECT_EQ(ParseJournalTime("1970-01-01T01:00:00+01:00"), 0);
    // Midnight at -00:30 is 00:30 UTC, 30 * 60 = 1800 seconds. The minus must count although the
    // offset's hours are zero.
    EXPECT_EQ(ParseJournalTime("1970-01-01T00:00:00-00:30"), 1800);
    // Besides wrong shapes and ranges, the list has a day that 2025 lacks, and blanks or signs in
    // place of digits, which the usual number parsers would accept.
    for (const char* bad : {"", "2025-03-14 09:26:53+01:00", "2025-03-14T09:26:53", "2025-03-14T09:26:53Z",
                            "2025-13-14T09:26:53+01:00", "2025-03-14T24:00:00+01:00", "2025-03-14T09:26:53+01:00x",
                            "2025-03-14T 9:26:53+01:00", "+025-03-14T09:26:53+01:00", "2025-03-14T-9:26:53+01:00",
                            "2025-03-14T09:26:53+1:00", "2025-03-14T09:26:53+ 1:00", "2025-02-29T09:26:53+01:00",
                            "2025-03-14T09:26:53+24:00"}) {
        EXPECT_FALSE(ParseJournalTime(bad)) << bad;
    }
}

}  // namespace
}  // namespace tirv::fleet
