// CSV written and read as RFC 4180 has it, the rows as CSV, and apply's
// input file: a backup printed by read is a valid restore.

#include <gtest/gtest.h>

#include "fleet/ApplyFile.h"
#include "fleet/Csv.h"
#include "fleet/Journal.h"
#include "fleet/Rows.h"

namespace tirv::fleet {
namespace {

// Filled by position, so it depends on the order of the members of DeviceSettings. No value is
// blank, so a column lost on the way through CSV shows up in a comparison.
const DeviceSettings kRead{"6024",          "6025",          "192.168.119.1", "192.168.119.141",
                           "192.168.119.240", "255.255.255.0", "00-AC-6E-24-18-02"};

// Fails for every name, so a row that gets a target must have had its address read from the text
// itself, and no test depends on the network.
Checked<std::uint32_t> FakeLookup(const std::string& name) { return {{}, "host " + Quote(name) + " not found"}; }

TEST(Csv, QuotesOnlyWhatNeedsItAndDoublesQuotes) {
    EXPECT_EQ(CsvRecord({"plain", "a,b", "say \"hi\"", "two\r\nlines", "", " spaced ", "in between", "tab\t"}),
              "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",,\" spaced \",in between,\"tab\t\"\r\n");
}

TEST(Csv, TellsWhichFieldsWereQuoted) {
    std::vector<std::vector<bool>> quoted;
    const auto records = ParseCsv("a,\"b\",\n\"\",c\n\nd\n", &quoted);
    ASSERT_TRUE(records.value) << records.error;
    EXPECT_EQ(*records.value, (CsvRecords{{"a", "b", ""}, {"", "c"}, {"d"}}));
    EXPECT_EQ(quoted, (std::vector<std::vector<bool>>{{false, true, false}, {true, false}, {false}}));
}

TEST(Csv, ReadsWhatItWritesWithEitherLineEnd) {
    // The line break inside the third field is a bare LF, so the conversion below changes only the
    // record ends and both texts must give the same fields.
    const std::vector<std::string> fields = {"a,b", "\"", "x\ny", "", "end"};
    const std::string crlf = CsvRecord(fields) + CsvRecord({"2"});
    std::string lf = crlf;
    // Erases the CR of each pair and keeps the LF. Every pass shortens the text by one, so the
    // loop ends when no pair is left.
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    for (const std::string& text : {crlf, lf}) {
        const auto records = ParseCsv(text);
        ASSERT_TRUE(records.value) << records.error;
        EXPECT_EQ(*records.value, (CsvRecords{fields, {"2"}}));
    }
}

TEST(Csv, SkipsBlankLinesButKeepsAnEmptyQuotedField) {
    // The two blank lines, one ended by LF and one by CR LF, give no record, while a line holding
    // only "" gives a record with one empty field. The last record counts although no line end
    // follows it.
    const auto records = ParseCsv("a,b\n\n\r\n\"\"\nc,d");
    ASSERT_TRUE(records.value) << records.error;
    EXPECT_EQ(*records.value, (CsvRecords{{"a", "b"}, {""}, {"c", "d"}}));
}

TEST(Csv, BrokenQuotingNamesTheLine) {
    EXPECT_EQ(ParseCsv("a\n\"open\nstill open").error, "line 2: a quoted field is not closed");
    EXPECT_EQ(ParseCsv("a\nb\n\"x\"y,z").error, "line 3: characters after a closing quote");
    EXPECT_EQ(ParseCsv("a\"b").error, "line 1: a double quote inside an unquoted field");
}

TEST(Csv, GuardsFormulaCellsAndReadsThemBackExactly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"'", "''"},
        {"'=1", "''=1"},
        {"'plain", "''plain"},
        {"=a,b", "\"'=a,b\""},
        {"a=b", "a=b"},
        {" =1", "\" =1\""},  // quoted for its blank, which apply keeps in a MAC
        {"", ""},
        {"\x1B[2J\r\n=1", "\"\x1B[2J\r\n=1\""},
    };
    for (const auto& [text, written] : cases) {
        EXPECT_EQ(CsvField(text), written) << text;
        const auto records = ParseCsv(CsvRecord({text, "next"}) + CsvRecord({"x", text}));
        ASSERT_TRUE(records.value) << records.error;
        EXPECT_EQ(*records.value, (CsvRecords{{text, "next"}, {"x", text}})) << text;
    }
    // A "'" before anything else is the cell's own text.
    EXPECT_EQ(*ParseCsv("'abc,'\n").value, (CsvRecords{{"'abc", "'"}}));
}

TEST(ApplyFile, ABackupPrintedAsCsvIsAValidRestore) {
    const std::vector<Row> rows = {{"10.0.0.5", kRead, Status::Ok, ""}};
    // The printed rows carry status and detail columns as well, and apply has to pass over them.
    const auto parsed = ReadApplyFile(CsvRows(rows), FakeLookup);
    ASSERT_TRUE(parsed.value) << parsed.error;
    ASSERT_EQ(parsed.value->size(), 1u);
    const ApplyRow& row = parsed.value->front();
    EXPECT_EQ(row.error, "");
    ASSERT_TRUE(row.target);
    // The first octet is the highest byte: 10 is 0x0A and 5 is 0x05, which gives 0x0A000005.
    EXPECT_EQ(row.target->address, 0x0A000005u);
    // Merging into blank settings leaves nothing to hide a missing field: equality means that
    // every setting came from the file.
    EXPECT_EQ(Merge(DeviceSettings{}, row.change), kRead);
}

// A bad row does not fail the file; its reason is kept in the row, and the others are still read.
TEST(ApplyFile, BlankCellsKeepValuesAndBadRowsGetTheirReason) {
    // The columns are in an order of their own, so cells must be matched by header name. The line
    // of commas alone is no blank line: it is a row of five empty cells.
    const std::string text =
        "detail,mac,host,telemetry_port,netmask\n"
        "x,,10.0.0.1,6100,\n"
        ",00#1,10.0.0.2,70000,255.255.255.0\n"
        ",,10.0.0.1,,\n"
        ",,10.0.0.0/30,,\n"
        ",,10.0.0.9\n"
        ",,,,\n"
        ",\"quoted, MAC\",10.0.0.3,,\n";
    const auto parsed = ReadApplyFile(text, FakeLookup);
    ASSERT_TRUE(parsed.value) << parsed.error;
    const auto& rows = *parsed.value;
    // Bad rows keep their place, so rows[n] is the file's data row n + 1.
    ASSERT_EQ(rows.size(), 7u);

    EXPECT_EQ(rows[0].error, "");
    EXPECT_EQ(rows[0].change[Field::TelemetryPort], "6100");
    // A blank cell leaves the field unset rather than set to an empty text, which would overwrite
    // the device's value.
    EXPECT_FALSE(rows[0].change[Field::NetMask]);
    EXPECT_FALSE(rows[0].change[Field::MAC]);

    // The host is a good address, yet the row gets no target, because its other cells are wrong.
    EXPECT_FALSE(rows[1].target);
    // All of a row's faults are reported together. The port comes first although the mac column
    // stands before it, so the order is that of the fields and not of the file.
    EXPECT_EQ(rows[1].error,
              "telemetry_port: '70000' is not a port 0 to 65535; mac: '00#1' holds '#', which would break the write command");
    // Rows are counted from 1 without the header, so row 1 is rows[0].
    EXPECT_EQ(rows[2].error, "the same device as row 1");
    EXPECT_EQ(rows[3].error, "host '10.0.0.0/30' is a network, not one device: give one address or host name per row");
    EXPECT_EQ(rows[4].error,
              "row has 3 cells, the header row has 5 columns: give one cell per column (a blank cell keeps the device's value)");
    EXPECT_EQ(rows[5].error, "no host: give the device's address or host name");
    EXPECT_EQ(rows[6].error, "");
    // The text need not look like a MAC: a comma and a space pass, while the '#' in the second row
    // is refused.
    EXPECT_EQ(rows[6].change[Field::MAC], "quoted, MAC");
}

TEST(ApplyFile, ARowOfAnotherWidthCountsItsCellsAndTheHeadersColumns) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"host\n10.0.0.1,6100\n", "row has 2 cells, the header row has 1 column"},
        {"host,telemetry_port\n10.0.0.1\n", "row has 1 cell, the header row has 2 columns"},
        {"host,telemetry_port,netmask\n10.0.0.1,6100\n", "row has 2 cells, the header row has 3 columns"},
    };
    for (const auto& c : cases) {
        const auto parsed = ReadApplyFile(c.text, FakeLookup);
        ASSERT_TRUE(parsed.value) << c.text << parsed.error;
        ASSERT_EQ(parsed.value->size(), 1u) << c.text;
        EXPECT_EQ(parsed.value->front().error, c.error + ": give one cell per column (a blank cell keeps the device's value)")
            << c.text;
    }
}

TEST(ApplyFile, CellsAreTrimmedLikeHeaderNames) {
    const auto parsed = ReadApplyFile("host,mac,netmask\n 10.0.0.5 ,\t00-AC-6E-24-18-02 , \t \n", FakeLookup);
    ASSERT_TRUE(parsed.value) << parsed.error;
    ASSERT_EQ(parsed.value->size(), 1u);
    const ApplyRow& row = parsed.value->front();
    EXPECT_EQ(row.error, "");
    EXPECT_EQ(row.host, "10.0.0.5");
    ASSERT_TRUE(row.target);
    EXPECT_EQ(row.target->address, 0x0A000005u);
    EXPECT_EQ(row.change[Field::MAC], "00-AC-6E-24-18-02");
    EXPECT_FALSE(row.change[Field::NetMask]);  // blanks alone keep the device's value
}

// A MAC is the device's text: quoted, its blanks are kept, so a read's
// CSV of a device whose MAC has them restores it exactly.
TEST(ApplyFile, AQuotedMacKeepsItsBlanks) {
    struct Case {
        const char* cell;
        std::optional<std::string> mac;
    };
    const std::vector<Case> cases = {
        {"\" 02-00-04-00-00-05 \"", " 02-00-04-00-00-05 "},
        {" 02-00-04-00-00-05 ", "02-00-04-00-00-05"},
        {"\"\"", std::nullopt},
        {"\"  \"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        const auto parsed = ReadApplyFile(std::string("host,mac\n10.0.0.5,") + c.cell + "\n", FakeLookup);
        ASSERT_TRUE(parsed.value) << parsed.error;
        EXPECT_EQ(parsed.value->front().change[Field::MAC], c.mac);
    }
    DeviceSettings spaced = kRead;
    spaced.MAC = " MAC ";
    const auto restored = ReadApplyFile(CsvRows({Row{"10.0.0.5", spaced, Status::Ok, ""}}), FakeLookup);
    ASSERT_TRUE(restored.value) << restored.error;
    EXPECT_EQ(restored.value->front().change[Field::MAC], " MAC ");
}

// Errors in the header, or in the quoting anywhere, leave no row that can be relied on, so they go
// into the result's own error rather than into a row.
TEST(ApplyFile, AFileThatCannotBeReadAsAWholeIsRefused) {
    const std::string noHeader =
        "no header row: the first row names the columns, host and any of telemetry_port, h323_port, gateway, "
        "ip_address, controller_ip, netmask, mac";
    EXPECT_EQ(ReadApplyFile("", FakeLookup).error, noHeader);
    // Blank lines are skipped before the header is looked for, so this counts as an empty file.
    EXPECT_EQ(ReadApplyFile("\n\n", FakeLookup).error, noHeader);
    EXPECT_EQ(ReadApplyFile("ip_address,mac\n10.0.0.1,x\n", FakeLookup).error,
              "no column 'host' in the header row; give each device's address or host name under 'host'");
    EXPECT_EQ(ReadApplyFile("host,mac,host\n", FakeLookup).error, "column 'host' appears twice");
    EXPECT_EQ(ReadApplyFile("host\n\"10.0.0.1\n", FakeLookup).error, "line 2: a quoted field is not closed");
    // A header without rows is valid: the value is present but empty, which tells it apart from a
    // refused file.
    const auto headerOnly = ReadApplyFile("host,mac\r\n", FakeLookup);
    ASSERT_TRUE(headerOnly.value);
    EXPECT_TRUE(headerOnly.value->empty());
}

struct HeaderCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    std::string text;
    std::string error;  // empty: the file is read
};

class ApplyFileHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(ApplyFileHeader, IsReadOrRefusedNamingWhatIsWrong) {
    const auto parsed = ReadApplyFile(GetParam().text, FakeLookup);
    EXPECT_EQ(parsed.error, GetParam().error);
    // Every readable case holds one row with port 6100, so these checks fit them all; a new
    // readable case has to keep to that.
    if (GetParam().error.empty()) {
        ASSERT_TRUE(parsed.value);
        ASSERT_EQ(parsed.value->size(), 1u);
        EXPECT_EQ(parsed.value->front().error, "");
        EXPECT_EQ(parsed.value->front().change[Field::TelemetryPort], "6100");
    }
}

const std::string kWanted =
    "host and any of telemetry_port, h323_port, gateway, ip_address, controller_ip, netmask, mac";

INSTANTIATE_TEST_SUITE_P(
    Table, ApplyFileHeader,
    testing::Values(
        HeaderCase{"Plain", "host,telemetry_port\n10.0.0.1,6100\n", ""},
        HeaderCase{"NamesTrimmed", " host ,\ttelemetry_port \n10.0.0.1,6100\n", ""},
        HeaderCase{"CellsTrimmed", "host,telemetry_port\n 10.0.0.1\t, 6100 \n", ""},
        HeaderCase{"ByteOrderMark", "\xEF\xBB\xBFhost,telemetry_port\r\n10.0.0.1,6100\r\n", ""},
        HeaderCase{"WhatTirvctlWrites",
                   "host,telemetry_port,status,detail\n10.0.0.1,6100,ok,\n", ""},
        HeaderCase{"AJournalsColumns",
                   "time,job,host,new_telemetry_port,telemetry_port,new_mac\n2025-03-14T09:26:53+01:00,j,10.0.0.1,6024,6100,x\n", ""},
        HeaderCase{"Misspelled", "host,telmetry_port\n10.0.0.1,6100\n",
                   "column 'telmetry_port' is none that apply reads: give " + kWanted +
                       " (status, detail and the journal's columns are left alone)"},
        HeaderCase{"OtherCase", "Host,telemetry_port\n10.0.0.1,6100\n",
                   "column 'Host' is none that apply reads: give " + kWanted +
                       " (status, detail and the journal's columns are left alone)"},
        HeaderCase{"NoName", "host,telemetry_port,\n10.0.0.1,6100,\n", "column 3 of the header row has no name"},
        HeaderCase{"TwiceOnceTrimmed", "host,telemetry_port,host \n", "column 'host' appears twice"},
        HeaderCase{"Semicolons", "host;telemetry_port\n10.0.0.1;6100\n",
                   "the header row 'host;telemetry_port' is separated by ';': tirvctl reads CSV separated by ',' (save "
                   "the file with ',' between the cells)"},
        HeaderCase{"SemicolonsAfterAMark", "\xEF\xBB\xBFhost;mac;telemetry_port\n",
                   "the header row 'host;mac;telemetry_port' is separated by ';': tirvctl reads CSV separated by ',' "
                   "(save the file with ',' between the cells)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplyFile, AtMost65536RowsAnd64MiB) {
    std::string rows = "host\n";
    // The name never resolves and repeats on each line, so the rows carry errors of their own; the
    // limit counts rows whether they are usable or not.
    for (std::size_t i = 0; i < kMaxApplyRows; ++i) rows += "h\n";
    const auto most = ReadApplyFile(rows, FakeLookup);
    ASSERT_TRUE(most.value) << most.error;
    EXPECT_EQ(most.value->size(), kMaxApplyRows);
    EXPECT_EQ(ReadApplyFile(rows + "h\n", FakeLookup).error, "65537 rows, more than 65536 in one run; split the file");

    std::string large = "host,mac\n10.0.0.1,";
    // Pads the mac cell to one byte over the limit. The file has a single row, so the row limit
    // cannot be what refuses it.
    large.resize(kMaxApplyBytes + 1, 'm');
    EXPECT_EQ(ReadApplyFile(large, FakeLookup).error, "more than 64 MiB; at most that much in one run, split the file");
}

TEST(ApplyFile, GuardedCellsReadAsTheirTexts) {
    DeviceSettings formula = kRead;
    formula.MAC = "=cmd|' /C calc'!A0";
    const std::string text = CsvRows({{"10.0.0.5", formula, Status::Ok, "-"}});
    // Looks at the written text first; a round trip alone would also pass if no guard were written
    // at all.
    EXPECT_NE(text.find(",'=cmd|"), std::string::npos) << text;
    const auto parsed = ReadApplyFile(text, FakeLookup);
    ASSERT_TRUE(parsed.value) << parsed.error;
    EXPECT_EQ(parsed.value->front().change[Field::MAC], "=cmd|' /C calc'!A0");
}

TEST(Summary, CountsEachStatusInTheOrderItFirstAppearsWithTheTime) {
    using namespace std::chrono_literals;
    // The target count is passed in and not taken from the statuses: 254 is printed although only
    // four are given. 1234 ms is shown to one decimal as 1.2 s.
    EXPECT_EQ(Summary("scan", 254, {Status::Ok, Status::NoReply, Status::Ok, Status::Error}, 1234ms),
              "scan: 254 targets: 2 ok, 1 no-reply, 1 error in 1.2 s");
    EXPECT_EQ(Summary("write", 1, {Status::Refused}, 40ms), "write: 1 target: 1 refused in 0.0 s");
    EXPECT_EQ(Summary("read", 0, {}, 0ms), "read: 0 targets in 0.0 s");
}

// The journal is CSV too: a device's hostile text is guarded on disk and
// read back exactly, so rollback writes back what the device held.
TEST(Csv, AJournalRecordKeepsADevicesTextsExactly) {
    DeviceSettings before = kRead;
    // Joins a formula start, a line break, an escape character and 0xC0, a byte that valid UTF-8
    // never holds. Each must come back byte for byte, so reading may not clean up or re-encode the
    // text.
    before.MAC = "=cmd|' /C calc'!A0\r\n\x1B[2J\xC0";
    DeviceSettings after = before;
    after.MAC = "-@+'";
    const JournalEntry entry{"2025-03-14T09:26:53+01:00", "2025-03-14T09:26:50+01:00/42", "10.0.0.5", before, after,
                             Status::Pending, "=detail"};
    const std::string text = JournalHeader() + JournalRecord(entry);
    // With its guard the detail is stored as '=detail, so no comma is followed directly by '='.
    EXPECT_EQ(text.find(",="), std::string::npos) << text;
    const auto read = ReadJournal(text);
    ASSERT_TRUE(read.value) << read.error;
    ASSERT_EQ(read.value->size(), 1u);
    EXPECT_EQ(read.value->front().before, before);
    EXPECT_EQ(read.value->front().after, after);
    EXPECT_EQ(read.value->front().detail, "=detail");
}

}  // namespace
}  // namespace tirv::fleet
