// The command line's output formats: the text table, CSV and JSON.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/Table.h"
#include "protocol/Cp1251.h"

namespace tirv::cli {
namespace {

using namespace fleet;

// Checks rows of device results on their way out as CSV, JSON or a text table, and the containers
// that hold rows until the end. FormatRows gets its rows all at once. HeldRows and HeldTable take
// them one by one through Add, are marked by FlagShared, and are then read back by At or Write,
// with FlagDuplicates on plain rows as the measure for the marks. The settings below are the
// common starting point: tests copy them and change single fields, so a new value here alters the
// expected texts throughout. They are given by position, in the order of the CSV columns from
// telemetry_port to mac.
const DeviceSettings kRead{"6024",          "6025",          "192.168.119.1", "192.168.119.141",
                           "192.168.119.240", "255.255.255.0", "00-AC-6E-24-18-02"};

TEST(OutputFormats, CsvHasTheColumnsInOrderAndJsonHasPortsAsNumbers) {
    // One row with settings and one without: the missing settings must leave seven empty cells in
    // CSV and nulls in JSON, so the later columns keep their places.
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
    // Parsed again as ordered_json because plain nlohmann::json sorts its keys, which would hide
    // the order they were written in.
    const auto ordered = nlohmann::ordered_json::parse(FormatRows(rows, Format::Json));
    for (const auto& item : ordered[0].items()) {
        keys.push_back(item.key());
    }
    auto columns = ColumnNames();
    // JSON carries four keys that are no table columns; they follow the columns, in this order.
    columns.insert(columns.end(), {"written", "success", "commands", "before"});
    EXPECT_EQ(keys, columns);
}

// Each row says what the engine decided of it; JSON only prints it.
TEST(OutputFormats, JsonRowsCarryTheVerdictTheCommandsSentAndTheSettingsBefore) {
    DeviceSettings before = kRead;
    before.TelemetryPort = "6000";
    // 0xC0 is the Cyrillic capital A in Windows-1251, expected below as U+0410, so the conversion
    // is seen to reach the earlier settings too.
    before.MAC = "MAC-\xC0";
    const std::vector<Row> rows = {
        {"10.0.0.5", kRead, Status::Mismatch, "", true, {"<1>", "<2>", "<3>"}, before},
        {"10.0.0.6", kRead, Status::Unchanged, "nothing sent", false, {}, kRead},
        {"10.0.0.7", std::nullopt, Status::NoReply, "", false, {}, std::nullopt},
    };
    const auto json = nlohmann::json::parse(FormatRows(rows, Format::Json));
    // Written and success are independent: a mismatch was written yet failed, while an unchanged
    // device succeeded with nothing sent.
    EXPECT_EQ(json[0]["written"], true);
    EXPECT_EQ(json[0]["success"], false);
    EXPECT_EQ(json[0]["commands"], nlohmann::json::array({"<1>", "<2>", "<3>"}));
    EXPECT_EQ(json[0]["before"]["telemetry_port"], 6000) << "a port is a number";
    EXPECT_EQ(json[0]["before"]["mac"], "MAC-\u0410") << "in the code page, as the settings";
    EXPECT_EQ(json[1]["written"], false);
    EXPECT_EQ(json[1]["success"], true);
    // No commands is an empty array, not null, so a reader can loop over it without a special
    // case; missing earlier settings are null.
    EXPECT_EQ(json[1]["commands"], nlohmann::json::array());
    EXPECT_TRUE(json[2]["before"].is_null());
}

// A cell a spreadsheet would run as a formula is written with a "'" before
// it; reading takes it away, so every text comes back as it was.
TEST(OutputFormats, JsonCarriesEveryByteAsAWindows1251Character) {
    DeviceSettings odd = kRead;
    // 0x98 has no character in Windows-1251 and comes back as U+0098; the quote, backslash, escape
    // byte and line break each need escaping inside a JSON string.
    odd.MAC = "\xC0\xFF\x98\"\\\x1B[2J\r\n";
    const std::string text = FormatRows({{"h", odd, Status::Ok, "=detail \xB9"}}, Format::Json);
    // The escape byte must not stand raw in the text, where a terminal would act on it; parsing
    // gives it back.
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json[0]["mac"], "\u0410\u044F\u0098\"\\\x1B[2J\r\n");
    EXPECT_EQ(json[0]["detail"], "=detail \u2116") << "JSON is no spreadsheet: no guard";

    std::string every;
    // The counter is an int because a char could never reach 256 and the loop would not end. The
    // first byte is a NUL, so code that treats the text as a C string would lose all of it.
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
    odd.MAC = every;
    const auto all = nlohmann::json::parse(FormatRows({{every, odd, Status::Ok, every}}, Format::Json));
    EXPECT_EQ(all[0]["mac"], Cp1251ToUtf8(every));
    EXPECT_EQ(all[0]["host"], Cp1251ToUtf8(every));
    EXPECT_EQ(all[0]["detail"], Cp1251ToUtf8(every));
}

TEST(OutputFormats, TextTableShowsEveryByteOutsidePrintableAsciiEscaped) {
    DeviceSettings hostile = kRead;
    // Printed raw, this would set the window title, clear the screen and start a new line that
    // looks like a row for 10.0.0.9.
    hostile.MAC = "\x1B]0;title\x07\x1B[2J\r\n10.0.0.9  6024";
    const std::string text =
        FormatRows({{"10.0.0.5", hostile, Status::BadReply, "reply does not decode: <\xC0\\x>\n"}}, Format::Text);
    for (const char c : text) {
        if (c != '\n') {
            // Bytes from 0x80 up fail this whether char is signed or not: they are either negative
            // or above 0x7F.
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "raw byte " << int(static_cast<unsigned char>(c));
        }
    }
    // Two line ends, the header's and the single row's: those inside the cells must not add lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("\\x1B]0;title\\x07\\x1B[2J\\x0D\\x0A10.0.0.9  6024"), std::string::npos) << text;
    // The backslash is escaped as well, to \x5C, so a device that sends the characters \x cannot
    // pass them off as an escaped byte. The last line end here is the table's own.
    EXPECT_NE(text.find("reply does not decode: <\\xC0\\x5Cx>\\x0A\n"), std::string::npos) << text;
}

TEST(OutputFormats, TextTableAlignsColumnsAndMarksMissingValues) {
    // A column is as wide as its longest cell plus two spaces: host takes 8 + 2 = 10 for 10.0.0.5.
    // The last cell is not padded, and the row with an empty detail ends right after its status.
    const std::string text = FormatRows({{"10.0.0.5", kRead, Status::Ok, ""}, {"h", std::nullopt, Status::NoReply, "x"}}, Format::Text);
    EXPECT_EQ(text,
              "host      telemetry_port  h323_port  gateway        ip_address       controller_ip    netmask        "
              "mac                status    detail\n"
              "10.0.0.5  6024            6025       192.168.119.1  192.168.119.141  192.168.119.240  255.255.255.0  "
              "00-AC-6E-24-18-02  ok\n"
              "h         -               -          -              -                -                -              "
              "-                  no-reply  x\n");
}

TEST(OutputFormats, TextTableShowsTheColumnsGivenInTheirOrder) {
    // Detail is left out, so its x must not appear, and mac, now last, goes without padding.
    const auto columns = CheckColumns("status,host,mac");
    ASSERT_TRUE(columns.value) << columns.error;
    EXPECT_EQ(FormatRows({{"10.0.0.5", kRead, Status::Ok, "x"}, {"h", std::nullopt, Status::NoReply, ""}}, Format::Text,
                         *columns.value),
              "status    host      mac\n"
              "ok        10.0.0.5  00-AC-6E-24-18-02\n"
              "no-reply  h         -\n");
}

// JSON goes out row by row, laid out as one array written whole would be.
TEST(OutputFormats, JsonIsOneArrayLaidOutAsAWholeOne) {
    const Row read{"10.0.0.5", kRead, Status::Ok, "line\nend"};
    const Row silent{"10.0.0.6", std::nullopt, Status::NoReply, "no reply after 3 attempts"};
    // No row, one and three cover the empty array, an array without commas and one with them.
    for (const auto& rows : std::vector<std::vector<Row>>{{}, {read}, {read, silent, read}}) {
        const std::string text = FormatRows(rows, Format::Json);
        // Dumping the parsed text again gives the library's own layout; ordered_json keeps the
        // keys in place, without which the texts would differ by order alone.
        EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n") << text;
        EXPECT_EQ(nlohmann::json::parse(text).size(), rows.size());
    }
}

// Rows with settings of every form, hostile bytes, and details long enough
// to take a long length or a block of their own.
std::vector<Row> OddRows() {
    std::string every;
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
    DeviceSettings padded = kRead;
    padded.IPAddress = "010.0.0.5";  // not the number's own text: kept as text
    padded.TelemetryPort = "06024";
    DeviceSettings empty = kRead;
    // An empty setting is not a missing one, and must come back as an empty text.
    empty.Gateway = "";
    DeviceSettings hostile = kRead;
    hostile.MAC = every;
    // The lowest and highest port and address, where a value kept as a number would first go
    // wrong.
    DeviceSettings extremes{"0", "65535", "0.0.0.0", "255.255.255.255", "1.2.3.4", "255.255.0.0", "x"};
    // A length of 300 does not fit in one byte, nor 70,000 in two. Tests refer to these rows by
    // index, so new ones belong at the end.
    return {{"10.0.0.5", kRead, Status::Ok, ""},
            {"10.0.0.6", std::nullopt, Status::NoReply, "no reply after 3 attempts"},
            {"10.0.0.7", padded, Status::Ok, ""},
            {"10.0.0.8", empty, Status::Mismatch, std::string(300, 'd')},
            {every, hostile, Status::BadReply, every},
            {"10.0.0.9", extremes, Status::Ok, std::string(70000, 'x')},
            {"", std::nullopt, Status::Skipped, ""},
            {"10.0.0.10", kRead, Status::Ok, "", true, {"<write>", std::string(300, 'c')}, extremes}};
}

TEST(HeldRows, GiveBackEveryRowAsItWasAdded) {
    const std::vector<Row> odd = OddRows();
    std::vector<Row> rows;
    // 2,000 times 8 is 16,000 rows. The long details alone come to 140 MB in this vector, so a
    // higher count is costly.
    for (int k = 0; k < 2000; ++k) rows.insert(rows.end(), odd.begin(), odd.end());  // many blocks
    HeldRows held;
    for (const Row& row : rows) held.Add(row);
    ASSERT_EQ(held.Size(), rows.size());
    // Assertions rather than expectations, so one broken row stops the loop instead of reporting
    // thousands after it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row back = held.At(i);
        ASSERT_EQ(back.host, rows[i].host) << i;
        ASSERT_EQ(back.settings, rows[i].settings) << i;
        ASSERT_EQ(back.status, rows[i].status) << i;
        ASSERT_EQ(back.detail, rows[i].detail) << i;
        ASSERT_EQ(back.written, rows[i].written) << i;
        ASSERT_EQ(back.commands, rows[i].commands) << i;
        ASSERT_EQ(back.before, rows[i].before) << i;
    }
}

// Flagged at the end, held rows carry the marks FlagDuplicates gives rows
// held whole: numbers and texts compared as the texts they stand for.
TEST(HeldRows, FlagEveryHolderAsRowsHeldWholeAre) {
    std::vector<Row> rows = OddRows();
    for (int i = 1; i <= 6; ++i) {
        DeviceSettings settings = kRead;
        settings.IPAddress = i >= 5 ? "10.0.0.5" : "10.0.0." + std::to_string(i);
        if (i == 6) settings.MAC = "00-AC-6E-24-18-09";
        rows.push_back(Row{"10.1.0." + std::to_string(i), settings, Status::Ok, i == 2 ? "moved" : ""});
    }
    DeviceSettings twin = OddRows()[2].settings.value();  // the padded address again
    rows.push_back(Row{"10.2.0.1", twin, Status::Ok, ""});
    HeldRows held;
    // Filled before FlagDuplicates runs, since that writes its marks into the rows themselves and
    // would otherwise hand them over already marked.
    for (const Row& row : rows) held.Add(row);
    std::vector<std::size_t> changed;
    held.FlagShared([&changed](std::size_t i) { changed.push_back(i); });
    FlagDuplicates(rows);
    std::vector<std::size_t> flagged;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(held.At(i).detail, rows[i].detail) << i;
        // This search works because no detail contains "same " before the marking.
        if (rows[i].detail.find("same ") != std::string::npos) flagged.push_back(i);
    }
    // The callback must name each marked row once and in ascending order, as the list built by the
    // loop does.
    EXPECT_EQ(changed, flagged);
    EXPECT_TRUE(held.At(2).detail.ends_with("; same ip_address as 10.2.0.1")) << "the padded address is shared with "
                                                                                 "its twin alone: " << held.At(2).detail;
}

// The text table's widths take the marks in, wherever the detail stands.
TEST(HeldRows, TheTextTableMakesRoomForTheMarks) {
    HeldTable table(Format::Text, *CheckColumns("detail,host").value);
    DeviceSettings other = kRead;
    // Its own MAC leaves the address as the only thing shared, so each row gets a single mark.
    other.MAC = "00-AC-6E-24-18-09";
    table.Add({"10.0.0.5", kRead, Status::Ok, ""});
    table.Add({"10.0.0.6", other, Status::Ok, ""});
    // Must come before Write: the marks are 27 characters long, which widens the detail column
    // from the header's 6 to 27, plus two spaces.
    table.FlagShared();
    std::string text;
    // The text may arrive in several pieces, so they are joined before comparing.
    table.Write([&text](std::string_view piece) { text += piece; });
    EXPECT_EQ(text,
              "detail                       host\n"
              "same ip_address as 10.0.0.6  10.0.0.5\n"
              "same ip_address as 10.0.0.5  10.0.0.6\n");
}

TEST(OutputFormats, AColumnsListNamesOnlyColumnsEachOnce) {
    const std::string all = "give some of host,telemetry_port,h323_port,gateway,ip_address,controller_ip,netmask,mac,status,detail";
    // Names are split at commas and not trimmed: a space makes another name, a trailing comma adds
    // an empty one, and an empty list is one empty name rather than a request for all columns.
    for (const auto& [list, error] : std::vector<std::pair<std::string, std::string>>{
             {"host,telmetry_port", "'telmetry_port' is no column; " + all},
             {"", "an empty name is no column; " + all},
             {"host,", "an empty name is no column; " + all},
             {"host, mac", "' mac' is no column; " + all},
             {"mac,host,mac", "'mac' is named twice"}}) {
        EXPECT_EQ(CheckColumns(list).error, error) << list;
    }
}

}  // namespace
}  // namespace tirv::cli
