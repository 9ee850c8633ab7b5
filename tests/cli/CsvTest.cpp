// CSV written and read as RFC 4180 has it, the output formats, and apply's
// input file: a backup printed by read is a valid restore.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/ApplyFile.h"
#include "cli/Csv.h"
#include "cli/Table.h"

namespace tirv::cli {
namespace {

// Runs the text formats in memory, with no device and no name server: cells become CSV records and
// are parsed back, result rows are printed as CSV, JSON or an aligned table, and printed CSV is
// fed to the apply-file reader. The parsers return either a value or an error text, so failures
// are checked by their exact wording. The settings here are shared by the output and restore
// tests; those that need odd bytes copy them and replace the MAC.
const DeviceSettings kRead{"6024",          "6025",          "192.168.119.1", "192.168.119.141",
                           "192.168.119.240", "255.255.255.0", "00-AC-6E-24-18-02"};

// Fails for every name, so a host in these tests resolves only if it is a literal address, and no
// result depends on the machine's DNS.
Checked<std::uint32_t> FakeLookup(const std::string& name) { return {{}, "host " + Quote(name) + " not found"}; }

TEST(Csv, QuotesOnlyWhatNeedsItAndDoublesQuotes) {
    EXPECT_EQ(CsvRecord({"plain", "a,b", "say \"hi\"", "two\r\nlines", "", " spaced "}),
              "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",, spaced \r\n");
}

TEST(Csv, ReadsWhatItWritesWithEitherLineEnd) {
    // One field for each hard case: a comma, a lone quote, a line feed inside quotes and an empty
    // field between others.
    const std::vector<std::string> fields = {"a,b", "\"", "x\ny", "", "end"};
    const std::string crlf = CsvRecord(fields) + CsvRecord({"2"});
    std::string lf = crlf;
    // Erasing one character at the match drops the CR and keeps the LF. The field "x\ny" holds a
    // bare LF and is untouched, so both texts must give the same fields.
    for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    for (const std::string& text : {crlf, lf}) {
        const auto records = ParseCsv(text);
        ASSERT_TRUE(records.value) << records.error;
        EXPECT_EQ(*records.value, (CsvRecords{fields, {"2"}}));
    }
}

TEST(Csv, SkipsBlankLinesButKeepsAnEmptyQuotedField) {
    // The two empty lines, one ended by LF and one by CRLF, give no record, while the line holding
    // just "" gives a record of one empty field. The last record counts although no line end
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

TEST(OutputFormats, CsvHasTheColumnsInOrderAndJsonHasPortsAsNumbers) {
    // The second row has no settings, which gives seven empty cells in CSV and nulls in JSON.
    const std::vector<Row> rows = {{"10.0.0.5", kRead, Status::Ok, "same mac as 10.0.0.6"},
                                   {"10.0.0.6", std::nullopt, Status::NoReply, "no reply after 3 attempts"}};
    EXPECT_EQ(FormatRows(rows, Format::Csv),
              "host,telemetry_port,h323_port,gateway,ip_address,controller_ip,netmask,mac,status,detail\r\n"
              "10.0.0.5,6024,6025,192.168.119.1,192.168.119.141,192.168.119.240,255.255.255.0,00-AC-6E-24-18-02,ok,"
              "same mac as 10.0.0.6\r\n"
              "10.0.0.6,,,,,,,,no-reply,no reply after 3 attempts\r\n");

    const auto json = nlohmann::json::parse(FormatRows(rows, Format::Json));
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["telemetry_port"], 6024);
    EXPECT_EQ(json[0]["h323_port"], 6025);
    EXPECT_EQ(json[0]["mac"], "00-AC-6E-24-18-02");
    EXPECT_TRUE(json[1]["gateway"].is_null());
    EXPECT_EQ(json[1]["status"], "no-reply");
    std::vector<std::string> keys;
    // The plain json type sorts its keys; ordered_json keeps them as printed, which the comparison
    // with the column order needs.
    const auto ordered = nlohmann::ordered_json::parse(FormatRows(rows, Format::Json));
    for (const auto& item : ordered[0].items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, ColumnNames());
}

// A cell a spreadsheet would run as a formula is written with a "'" before
// it; reading takes it away, so every text comes back as it was.
TEST(Csv, GuardsFormulaCellsAndReadsThemBackExactly) {
    // Each pair is a text and its written form. The guard goes on before the quoting, so it ends
    // up inside the quotes. A text that already starts with "'" gets one more: "'=1" is written
    // "''=1", and reading removes just one.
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
        {" =1", " =1"},
        {"", ""},
        {"\x1B[2J\r\n=1", "\"\x1B[2J\r\n=1\""},
    };
    for (const auto& [text, written] : cases) {
        EXPECT_EQ(CsvField(text), written) << text;
        // Puts the text both first and last in a record, so it is read back before a comma and
        // before a line end.
        const auto records = ParseCsv(CsvRecord({text, "next"}) + CsvRecord({"x", text}));
        ASSERT_TRUE(records.value) << records.error;
        EXPECT_EQ(*records.value, (CsvRecords{{text, "next"}, {"x", text}})) << text;
    }
    // A "'" before anything else is the cell's own text.
    EXPECT_EQ(*ParseCsv("'abc,'\n").value, (CsvRecords{{"'abc", "'"}}));
}

TEST(OutputFormats, JsonCarriesEveryByteAsAWindows1251Character) {
    DeviceSettings odd = kRead;
    // In Windows-1251, C0 and FF are Cyrillic letters and 98 is unassigned; it comes out as
    // U+0098, so the byte is still told apart.
    odd.MAC = "\xC0\xFF\x98\"\\\x1B[2J\r\n";
    const std::string text = FormatRows({{"h", odd, Status::Ok, "=detail \xB9"}}, Format::Json);
    // Looks at the raw output, because parsing turns the escape sequence back into the byte.
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json[0]["mac"], "\u0410\u044F\u0098\"\\\x1B[2J\r\n");
    EXPECT_EQ(json[0]["detail"], "=detail \u2116") << "JSON is no spreadsheet: no guard";
}

TEST(OutputFormats, TextTableShowsEveryByteOutsidePrintableAsciiEscaped) {
    DeviceSettings hostile = kRead;
    // Printed raw, these bytes would set the terminal's title, clear the screen and start a line
    // that looks like another device's row.
    hostile.MAC = "\x1B]0;title\x07\x1B[2J\r\n10.0.0.9  6024";
    const std::string text =
        FormatRows({{"10.0.0.5", hostile, Status::BadReply, "reply does not decode: <\xC0\\x>\n"}}, Format::Text);
    for (const char c : text) {
        if (c != '\n') {
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "raw byte " << int(static_cast<unsigned char>(c));
        }
    }
    // One line end for the header and one for the row; a third would have come from a cell.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("\\x1B]0;title\\x07\\x1B[2J\\x0D\\x0A10.0.0.9  6024"), std::string::npos) << text;
    // The backslash is escaped too, as \x5C, so a cell that really holds "\x" can't pass for an
    // escaped byte.
    EXPECT_NE(text.find("reply does not decode: <\\xC0\\x5Cx>\\x0A\n"), std::string::npos) << text;
}

TEST(OutputFormats, TextTableAlignsColumnsAndMarksMissingValues) {
    const std::string text = FormatRows({{"10.0.0.5", kRead, Status::Ok, ""}, {"h", std::nullopt, Status::NoReply, "x"}}, Format::Text);
    EXPECT_EQ(text,
              "host      telemetry_port  h323_port  gateway        ip_address       controller_ip    netmask        "
              "mac                status    detail\n"
              "10.0.0.5  6024            6025       192.168.119.1  192.168.119.141  192.168.119.240  255.255.255.0  "
              "00-AC-6E-24-18-02  ok\n"
              "h         -               -          -              -                -                -              "
              "-                  no-reply  x\n");
}

TEST(ApplyFile, ABackupPrintedAsCsvIsAValidRestore) {
    const std::vector<Row> rows = {{"10.0.0.5", kRead, Status::Ok, ""}};
    const auto parsed = ReadApplyFile(FormatRows(rows, Format::Csv), FakeLookup);
    ASSERT_TRUE(parsed.value) << parsed.error;
    ASSERT_EQ(parsed.value->size(), 1u);
    const ApplyRow& row = parsed.value->front();
    EXPECT_EQ(row.error, "");
    ASSERT_TRUE(row.target);
    EXPECT_EQ(row.target->address, 0x0A000005u);
    // Merging into empty settings proves that all seven values came from the file.
    EXPECT_EQ(Merge(DeviceSettings{}, row.change), kRead);
}

TEST(ApplyFile, BlankCellsKeepValuesAndBadRowsGetTheirReason) {
    // The columns are out of the printed order, so they must be found by name. The row of commas
    // alone is not a blank line: it counts as a row, with an empty host.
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
    ASSERT_EQ(rows.size(), 7u);

    EXPECT_EQ(rows[0].error, "");
    EXPECT_EQ(rows[0].change[Field::TelemetryPort], "6100");
    // A blank cell leaves the field unset, which differs from setting it to an empty text.
    EXPECT_FALSE(rows[0].change[Field::NetMask]);
    EXPECT_FALSE(rows[0].change[Field::MAC]);

    EXPECT_FALSE(rows[1].target);
    // Both faults are reported, in the order of the settings and not of the file's columns, where
    // mac comes first.
    EXPECT_EQ(rows[1].error,
              "telemetry_port: '70000' is not a port 0 to 65535; mac: '00#1' holds '#', which would break the write command");
    // Row numbers in messages start at 1 after the header, so this names rows[0].
    EXPECT_EQ(rows[2].error, "the same device as row 1");
    EXPECT_EQ(rows[3].error, "host '10.0.0.0/30' is not one device");
    EXPECT_EQ(rows[4].error, "row has 3 cells, the header 5");
    EXPECT_EQ(rows[5].error, "TARGET '': empty");
    EXPECT_EQ(rows[6].error, "");
    EXPECT_EQ(rows[6].change[Field::MAC], "quoted, MAC");
}

TEST(ApplyFile, AFileThatCannotBeReadAsAWholeIsRefused) {
    EXPECT_EQ(ReadApplyFile("", FakeLookup).error, "no header row");
    EXPECT_EQ(ReadApplyFile("\n\n", FakeLookup).error, "no header row");
    EXPECT_EQ(ReadApplyFile("ip_address,mac\n10.0.0.1,x\n", FakeLookup).error, "no column 'host' in the header row");
    EXPECT_EQ(ReadApplyFile("host,mac,host\n", FakeLookup).error, "column 'host' appears twice");
    EXPECT_EQ(ReadApplyFile("host\n\"10.0.0.1\n", FakeLookup).error, "line 2: a quoted field is not closed");
    // A header without rows is a valid, empty job, unlike a file with no header.
    const auto headerOnly = ReadApplyFile("host,mac\r\n", FakeLookup);
    ASSERT_TRUE(headerOnly.value);
    EXPECT_TRUE(headerOnly.value->empty());
}

}  // namespace
}  // namespace tirv::cli
