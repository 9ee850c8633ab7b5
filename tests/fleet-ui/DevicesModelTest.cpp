// The fleet window's table model: what the cells show, editing with the
// fields' checks, the changed state, several rows at once, duplicate marks,
// sorting and filtering, and CSV out and in.

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QSignalSpy>

#include "fleet/Csv.h"
#include "fleet/Rows.h"
#include "fleet-ui/DevicesModel.h"
#include "fleet-ui/EngineTexts.h"
#include "support/FakeEngine.h"

namespace tirv::fleetui {
namespace {

using test::FleetDevice;

// Column positions as the tests use them. They follow the order of fleet::ColumnNames(): 0 is the
// host, 2 the H.323 port, 8 the status and 9 the detail text, which the tests write as plain
// numbers. A column inserted in front shifts these constants and those numbers together.
constexpr int kTelemetry = 1;
constexpr int kGateway = 3;
constexpr int kIp = 4;
constexpr int kMac = 7;

DeviceResult Answer(const std::string& host, const std::string& mac) {
    return DeviceResult{host, FleetDevice(host, mac), fleet::Status::Ok, "", ""};
}

// A column's texts from the top row down.
std::vector<std::string> ColumnTexts(const QAbstractItemModel& rows, int column) {
    std::vector<std::string> texts;
    // Reads through index() and data() of the model it is given, so a proxy yields its sorted and
    // filtered order and a DevicesModel its own row order.
    for (int row = 0; row < rows.rowCount(); ++row) texts.push_back(rows.index(row, column).data().toString().toStdString());
    return texts;
}

Checked<std::uint32_t> NoNamesHere(const std::string& name) { return {{}, "no host " + name + " in this test"}; }

// Three devices that answered a scan.
class ModelTest : public testing::Test {
protected:
    // googletest builds a new fixture for each test, so edits made in one test do not reach the
    // next.
    DevicesModel model;

    void SetUp() override {
        model.AddResults({Answer("10.0.0.1", "00-AC-01"), Answer("10.0.0.2", "00-AC-02"), Answer("10.0.0.3", "00-AC-03")},
                         DevicesModel::Source::Scan);
    }

    // An invalid QVariant also turns into an empty string, so a result of "" covers both a cell
    // without data for the role and a cell with empty text.
    std::string Text(int row, int column, int role = Qt::DisplayRole) const {
        return model.data(model.index(row, column), role).toString().toStdString();
    }
    // A cell that gives no font yields a default QFont, which counts as not bold.
    bool Bold(int row, int column) const {
        return model.data(model.index(row, column), Qt::FontRole).value<QFont>().bold();
    }
    // Takes the same path as a cell editor in a view: setData with the edit role, whose result
    // tells whether the value was taken.
    bool Edit(int row, int column, const QString& text) { return model.setData(model.index(row, column), text, Qt::EditRole); }
};

TEST_F(ModelTest, HeadersCarryTirvctlsColumnNamesAndCellsShowItsTexts) {
    // The count is asserted before the loops because they index names and row by column.
    ASSERT_EQ(model.columnCount(), 10);
    const auto names = fleet::ColumnNames();
    for (int column = 0; column < model.columnCount(); ++column) {
        // The user role holds the name as tirvctl writes it, while the display role holds a
        // caption that may be translated, so the caption is only checked for not being empty.
        EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::UserRole).toString().toStdString(), names[column]);
        EXPECT_FALSE(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty());
    }
    const std::vector<std::string> row = {"10.0.0.2", "6024",          "6025",     "10.0.0.254", "10.0.0.2",
                                          "192.168.119.240", "255.255.255.0", "00-AC-02", "ok",         ""};
    for (int column = 0; column < 10; ++column) EXPECT_EQ(Text(1, column), row[column]) << names[column];
}

// A device's bytes are Windows-1251 in every view, their control bytes \xHH;
// a typed text becomes the bytes of its characters there.
TEST_F(ModelTest, ADevicesBytesShowAsWindows1251WithControlBytesEscapedAndTypedTextBecomesThoseBytes) {
    model.AddResults({Answer("10.0.0.9", "\xD0\xAF\x01\\-\xDF")}, DevicesModel::Source::Scan);
    EXPECT_EQ(model.data(model.index(3, kMac), Qt::DisplayRole).toString(), QString::fromUtf8("РЇ\\x01\\x5C-Я"));
    EXPECT_EQ(model.data(model.index(3, kMac), Qt::EditRole).toString(), QString::fromUtf8("РЇ\x01\\-Я"));
    struct Case {
        const char* typed;  // UTF-8
        const char* bytes;  // nullptr: not taken
    };
    const Case cases[] = {{"Я-01", "\xDF-01"}, {"№1", "\xB9" "1"}, {"日本", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const bool taken = model.setData(model.index(0, kMac), QString::fromUtf8(c.typed), Qt::EditRole);
        EXPECT_EQ(taken, c.bytes != nullptr);
        if (c.bytes == nullptr) continue;
        EXPECT_EQ(*model.At(0).edits[Field::MAC], c.bytes);
        EXPECT_EQ(model.data(model.index(0, kMac), Qt::DisplayRole).toString(), QString::fromUtf8(c.typed));
    }
    EXPECT_NE(model.ExportDevicesCsv({3}).find("\xD0\xAF\x01"), std::string::npos) << "the files keep the bytes";
}

// Untranslated, the window shows each status as the engine names it: its
// table of texts to translate holds every status, in the enum's order.
TEST(StatusTexts, EveryStatusShowsAsTheEngineNamesIt) {
    for (int i = 0; i <= static_cast<int>(fleet::Status::Skipped); ++i) {
        const auto status = static_cast<fleet::Status>(i);
        EXPECT_EQ(StatusText(status).toStdString(), fleet::StatusName(status));
    }
}

TEST_F(ModelTest, AScanAddsOnlyDevicesThatAnsweredAReadAddsEveryHost) {
    const DeviceResult silent{"10.0.0.9", std::nullopt, fleet::Status::NoReply, "no reply after 3 attempts", ""};
    model.AddResults({silent}, DevicesModel::Source::Scan);
    EXPECT_EQ(model.rowCount(), 3);
    model.AddResults({silent}, DevicesModel::Source::Read);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(Text(3, 8), "no-reply");
    EXPECT_EQ(Text(3, kIp), "") << "a device that never answered has no values";
    EXPECT_FALSE(model.flags(model.index(3, kIp)) & Qt::ItemIsEditable);
    // A known device that falls silent keeps its last values.
    model.AddResults({DeviceResult{"10.0.0.1", std::nullopt, fleet::Status::NoReply, "no reply after 3 attempts", ""}},
                     DevicesModel::Source::Scan);
    EXPECT_EQ(Text(0, kIp), "10.0.0.1");
    EXPECT_EQ(Text(0, 8), "no-reply");
}

TEST_F(ModelTest, AnEditPassesTheFieldsCheckOrIsNotTakenWithTheReason) {
    struct Case {
        int column;
        const char* typed;
        const char* shown;   // nullptr: not taken
        const char* reason;  // part of the reason when not taken
    };
    const Case cases[] = {
        {kTelemetry, "06100", "6100", nullptr},
        {kTelemetry, "70000", nullptr, "telemetry_port"},
        {kTelemetry, "-1", nullptr, "telemetry_port"},
        {kGateway, "10.0.0.1", "10.0.0.1", nullptr},
        {kGateway, "10.0.0.010", nullptr, "gateway"},
        {kIp, "10.0.0.256", nullptr, "ip_address"},
        {kIp, "", nullptr, "ip_address"},
        {kMac, "00-11-22-33-44-55", "00-11-22-33-44-55", nullptr},
        {kMac, "00#11", nullptr, "mac"},
        {kMac, "00>11", nullptr, "mac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in column " + std::to_string(c.column));
        // A new model for each case, so that a change taken in one case cannot show up in the
        // status of the next.
        DevicesModel fresh;
        fresh.AddResults({Answer("10.0.0.1", "00-AC-01")}, DevicesModel::Source::Scan);
        // A spy records only what is emitted after it is made, so it has to come before setData.
        QSignalSpy rejected(&fresh, &DevicesModel::rejected);
        const std::string before = fresh.data(fresh.index(0, c.column), Qt::DisplayRole).toString().toStdString();
        const bool taken = fresh.setData(fresh.index(0, c.column), QString(c.typed), Qt::EditRole);
        const std::string shown = fresh.data(fresh.index(0, c.column), Qt::DisplayRole).toString().toStdString();
        if (c.shown != nullptr) {
            EXPECT_TRUE(taken);
            EXPECT_EQ(shown, c.shown);
            EXPECT_EQ(rejected.count(), 0);
            EXPECT_EQ(fresh.StatusText(0), "changed");
        } else {
            EXPECT_FALSE(taken);
            EXPECT_EQ(shown, before) << "the cell keeps its value";
            // Asserted, because the next check reads the first recorded signal, whose first
            // argument is the reason.
            ASSERT_EQ(rejected.count(), 1);
            EXPECT_NE(rejected.at(0).at(0).toString().toStdString().find(c.reason), std::string::npos)
                << rejected.at(0).at(0).toString().toStdString();
            EXPECT_EQ(fresh.StatusText(0), "ok");
        }
    }
}

TEST_F(ModelTest, AChangedCellIsBoldWithTheDevicesValueInItsTooltipUntilItHoldsThatValueAgain) {
    ASSERT_TRUE(Edit(1, kTelemetry, "6100"));
    EXPECT_TRUE(Bold(1, kTelemetry));
    EXPECT_FALSE(Bold(1, kGateway)) << "only the changed cell";
    EXPECT_FALSE(Bold(0, kTelemetry));
    // The cell shows 6100 now, so the tooltip is where the device's 6024 can still be read.
    EXPECT_NE(Text(1, kTelemetry, Qt::ToolTipRole).find("6024"), std::string::npos);
    EXPECT_EQ(Text(1, 8), "changed");
    EXPECT_EQ(model.ChangedRows(), std::vector<int>{1});
    // Typed back to the device's value, the cell is no change at all.
    ASSERT_TRUE(Edit(1, kTelemetry, "06024"));
    // 06024 is brought to the form 6024 before it is compared with the device's value. Comparing
    // the text as typed would leave a change that alters nothing.
    EXPECT_FALSE(Bold(1, kTelemetry));
    EXPECT_EQ(Text(1, kTelemetry, Qt::ToolTipRole), "");
    EXPECT_EQ(Text(1, 8), "ok") << "the status from before the change comes back";
    EXPECT_TRUE(model.ChangedRows().empty());
}

TEST_F(ModelTest, RevertDropsOnlyTheGivenRowsChanges) {
    ASSERT_TRUE(Edit(0, kTelemetry, "6100"));
    ASSERT_TRUE(Edit(0, kMac, "00-AC-99"));
    ASSERT_TRUE(Edit(2, kTelemetry, "6101"));
    // Row 0 has two changed cells and both go at once, while the change in row 2 stays.
    model.Revert({0});
    EXPECT_EQ(Text(0, kTelemetry), "6024");
    EXPECT_EQ(Text(0, kMac), "00-AC-01");
    EXPECT_EQ(Text(0, 8), "ok");
    EXPECT_FALSE(Bold(0, kMac));
    EXPECT_EQ(Text(2, kTelemetry), "6101");
    EXPECT_EQ(model.ChangedRows(), std::vector<int>{2});
}

TEST_F(ModelTest, OneValueForAColumnOfSeveralRowsIsCheckedOnce) {
    // An empty string means the value was taken, and a text is the reason it was not. Row 1 is
    // left out of the list and must keep the device's gateway.
    EXPECT_EQ(model.SetValue({0, 2}, Field::Gateway, "10.0.0.1"), "");
    EXPECT_EQ(Text(0, kGateway), "10.0.0.1");
    EXPECT_EQ(Text(1, kGateway), "10.0.0.254");
    EXPECT_EQ(Text(2, kGateway), "10.0.0.1");
    QSignalSpy rejected(&model, &DevicesModel::rejected);
    EXPECT_NE(model.SetValue({0, 1, 2}, Field::H323Port, "port"), "");
    // The value is checked before it goes to the rows, so three rows give one signal rather than
    // three, and none of them is altered.
    EXPECT_EQ(rejected.count(), 1);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(Text(row, 2), "6025");
}

TEST_F(ModelTest, NumberingGivesConsecutiveAddressesInTheGivenOrder) {
    EXPECT_EQ(model.Number({2, 0, 1}, "10.0.1.254"), "");
    EXPECT_EQ(Text(2, kIp), "10.0.1.254");
    EXPECT_EQ(Text(0, kIp), "10.0.2.1") << "the count runs over the octet, past the broadcast and network addresses";
    EXPECT_EQ(Text(1, kIp), "10.0.2.2");
    for (int row = 0; row < 3; ++row) EXPECT_TRUE(Bold(row, kIp));

    struct Bad {
        const char* first;
        const char* reason;
    };
    for (const Bad& bad : {Bad{"255.255.255.254", "255.255.255.255"}, Bad{"10.0.0", "ip_address"},
                           Bad{"10.0.0.01", "ip_address"}}) {
        SCOPED_TRACE(bad.first);
        const std::string reason = model.Number({0, 1, 2}, bad.first);
        EXPECT_NE(reason.find(bad.reason), std::string::npos) << reason;
        EXPECT_EQ(Text(2, kIp), "10.0.1.254") << "nothing taken";
    }
}

TEST_F(ModelTest, NumberingPastTheLastAddressSaysHowManyAddressesItNeeds) {
    // Row 3 never answered and takes no address; row 4 shows 255.255.255.255 in use.
    model.AddResults({DeviceResult{"10.0.0.9", std::nullopt, fleet::Status::NoReply, "no reply after 3 attempts", ""}},
                     DevicesModel::Source::Read);
    model.AddResults({Answer("255.255.255.255", "00-AC-09")}, DevicesModel::Source::Read);
    ASSERT_EQ(model.rowCount(), 5);
    const struct {
        std::vector<int> rows;
        const char* first;
        const char* error;
    } cases[] = {
        {{0, 1, 2}, "255.255.255.254", "ip_address: 3 addresses from 255.255.255.254 run past 255.255.255.255"},
        {{0, 3}, "255.255.255.255", "ip_address: 1 address from 255.255.255.255 runs past 255.255.255.255"},
        {{0, 3, 1}, "255.255.255.254", "ip_address: 2 addresses from 255.255.255.254 run past 255.255.255.255"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model.Number(c.rows, c.first), c.error) << c.first;
        EXPECT_EQ(Text(0, kIp), "10.0.0.1") << "nothing taken";
    }
}

TEST_F(ModelTest, DuplicateMacsAndAddressesAreMarkedAndExplainedUntilTheyDiffer) {
    model.AddResults({Answer("10.0.0.4", "00-AC-01")}, DevicesModel::Source::Scan);
    // The text names the other holder by its host and leaves out the row's own. The new device is
    // row 3, so rows 0 and 3 point at each other.
    EXPECT_EQ(model.DetailText(0), "same mac as 10.0.0.4");
    EXPECT_EQ(model.DetailText(3), "same mac as 10.0.0.1");
    // The mark belongs to the cell that clashes, so the address beside the shared MAC stays
    // unmarked.
    EXPECT_TRUE(model.data(model.index(0, kMac), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, kIp), Qt::BackgroundRole).isValid());
    EXPECT_EQ(model.DetailText(1), "");
    // A new address typed onto another device's: both marked, as the values to be written.
    ASSERT_TRUE(Edit(1, kIp, "10.0.0.3"));
    EXPECT_EQ(model.DetailText(1), "same ip_address as 10.0.0.3");
    EXPECT_TRUE(model.data(model.index(2, kIp), Qt::BackgroundRole).isValid());
    ASSERT_TRUE(Edit(3, kMac, "00-AC-04"));
    // The edit was in row 3, but row 0 loses its mark and its text too: a change in one row can
    // alter the duplicate state of others.
    EXPECT_EQ(model.DetailText(0), "");
    EXPECT_FALSE(model.data(model.index(0, kMac), Qt::BackgroundRole).isValid());
    // More than four holders: three named, the rest counted.
    DevicesModel many;
    std::vector<DeviceResult> same;
    for (int i = 1; i <= 6; ++i) same.push_back(Answer("10.0.0." + std::to_string(i), "00-AC-00"));
    many.AddResults(same, DevicesModel::Source::Scan);
    // Six rows share the MAC. Seen from row 0 there are five others, of which three are named and
    // two counted.
    EXPECT_EQ(many.DetailText(0), "same mac as 10.0.0.2, 10.0.0.3, 10.0.0.4 and 2 more");
}

TEST_F(ModelTest, SortingTakesAddressesAndPortsAsNumbersAndTheFilterSeesEveryColumn) {
    DevicesModel table;
    std::vector<DeviceResult> results;
    // The host is given as the MAC too, so the same texts can be sorted as addresses in one column
    // and as plain text in another.
    for (const char* host : {"10.0.0.10", "10.0.0.9", "10.0.0.100", "9.0.0.1"}) results.push_back(Answer(host, host));
    // Set before the results are added, so these ports count as the device's own values and not as
    // changes. The fourth device keeps 6024.
    results[0].settings->TelemetryPort = "900";
    results[1].settings->TelemetryPort = "10000";
    results[2].settings->TelemetryPort = "80";
    table.AddResults(results, DevicesModel::Source::Scan);
    DevicesProxy proxy;
    proxy.setSourceModel(&table);
    const auto column = [&](int c) { return ColumnTexts(proxy, c); };
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(column(0), (std::vector<std::string>{"9.0.0.1", "10.0.0.9", "10.0.0.10", "10.0.0.100"}));
    proxy.sort(kTelemetry, Qt::AscendingOrder);
    EXPECT_EQ(column(kTelemetry), (std::vector<std::string>{"80", "900", "6024", "10000"}));
    proxy.sort(kMac, Qt::DescendingOrder);
    EXPECT_EQ(column(kMac), (std::vector<std::string>{"9.0.0.1", "10.0.0.9", "10.0.0.100", "10.0.0.10"}));

    proxy.setFilterFixedString("10.0.0.1");
    EXPECT_EQ(proxy.rowCount(), 2) << "10.0.0.10 and 10.0.0.100";
    proxy.setFilterFixedString("CHANGED");
    EXPECT_EQ(proxy.rowCount(), 0);
    // Source row 3 is 9.0.0.1. Nothing is called on the proxy after the edit: the row has to be
    // filtered again by itself, and it matches through its status column, not the edited one.
    ASSERT_TRUE(table.setData(table.index(3, kTelemetry), "6100", Qt::EditRole));
    EXPECT_EQ(proxy.rowCount(), 1) << "the filter follows the status, case aside";
}

// The order of a sorted column is the one its texts give (addresses and ports
// as numbers, names after them, MACs byte by byte), also after an edit moves a
// row while the view stays sorted.
TEST_F(ModelTest, ASortedColumnKeepsTheOrderOfItsTextsAcrossEdits) {
    DevicesModel table;
    // These MACs differ in letter case, separator and length. One has a letter that is no hex
    // digit, one is a single character, and the first and last are equal, so the order cannot rest
    // on well-formed MACs.
    const std::vector<std::string> macs = {"00:1B:2C:3D:4E:5F", "00:1b:2c:3d:4e:5f", "00:1B:2C:3D:4E:0F", "00-1B-2C-3D-4E-5F",
                                           "00:1B:2C:3D:4E",    "00:1B:2C:3D:4E:5F:60", "AA:00:00:00:00:00", "0a:1B:2C:3D:4E:5G",
                                           "00:1B:2C:3D:4E-5F", "9",                 "00:1B:2C:3D:4E:5F"};
    std::vector<DeviceResult> results;
    for (std::size_t i = 0; i < macs.size(); ++i) results.push_back(Answer("10.0.1." + std::to_string(i + 1), macs[i]));
    results.push_back(Answer("fleet-a.local", "00:00:00:00:00:01"));
    results.push_back(Answer("10.0.1.100", "00:00:00:00:00:02"));
    table.AddResults(results, DevicesModel::Source::Scan);
    DevicesProxy proxy;
    proxy.setSourceModel(&table);
    const auto column = [&](int c) { return ColumnTexts(proxy, c); };
    // Sorts a copy of what the column shows, so the check is about order alone. Equal texts look
    // the same in either order and cannot make it fail.
    const auto bytewise = [&] {
        auto texts = column(kMac);
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    proxy.sort(kMac, Qt::AscendingOrder);
    EXPECT_EQ(column(kMac), bytewise());
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(column(0).front(), "10.0.1.1");
    EXPECT_EQ(column(0).back(), "fleet-a.local") << "names after all addresses";
    EXPECT_EQ(column(0)[column(0).size() - 2], "10.0.1.100") << "100 after 11, as numbers";

    // Back to the MAC column, so that the edits below meet a view already sorted by the column
    // they change.
    proxy.sort(kMac, Qt::AscendingOrder);
    // Rows are given as source rows, which sorting does not move: row 6 holds the MAC that starts
    // with AA. The new text comes first because a hyphen sorts before a colon.
    ASSERT_TRUE(table.setData(table.index(6, kMac), "00-00-00-00-00-00", Qt::EditRole));
    EXPECT_EQ(column(kMac).front(), "00-00-00-00-00-00") << "the edited row moved to the top";
    EXPECT_EQ(column(kMac), bytewise());
    ASSERT_TRUE(table.setData(table.index(0, kMac), "ff:ff:ff:ff:ff:ff", Qt::EditRole));
    EXPECT_EQ(column(kMac).back(), "ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(column(kMac), bytewise());
    proxy.sort(kIp, Qt::AscendingOrder);
    ASSERT_TRUE(table.setData(table.index(1, kIp), "10.0.0.200", Qt::EditRole));
    EXPECT_EQ(column(kIp).front(), "10.0.0.200") << "the changed address sorts as a number";
    // A revert changes the shown value just as an edit does, so it too must move the row in the
    // sorted view.
    table.Revert({1});
    EXPECT_NE(column(kIp).front(), "10.0.0.200");
    EXPECT_EQ(column(kIp).front(), "10.0.1.1") << "reverted, the row is back in its place";
}

TEST_F(ModelTest, ExportOfDevicesHoldsWhatTheyReportedAndExportOfChangesOnlyTheEditsInApplysForm) {
    ASSERT_TRUE(Edit(2, kTelemetry, "6100"));
    ASSERT_TRUE(Edit(0, kMac, "00-AC-99"));
    model.AddResults({DeviceResult{"10.0.0.9", std::nullopt, fleet::Status::NoReply, "no reply after 3 attempts", ""}},
                     DevicesModel::Source::Read);
    const auto devices = fleet::ParseCsv(model.ExportDevicesCsv({2, 0, 3}));
    ASSERT_TRUE(devices.value) << devices.error;
    ASSERT_EQ(devices.value->size(), 4u);
    EXPECT_EQ((*devices.value)[0], fleet::ColumnNames());
    EXPECT_EQ((*devices.value)[1][0], "10.0.0.3") << "in the order given";
    EXPECT_EQ((*devices.value)[1][1], "6024") << "the device's value, not the edit";
    EXPECT_EQ((*devices.value)[1][8], "ok") << "the device's status, not the table's";
    EXPECT_EQ((*devices.value)[2][7], "00-AC-01");
    EXPECT_EQ((*devices.value)[3], (std::vector<std::string>{"10.0.0.9", "", "", "", "", "", "", "", "no-reply",
                                                             "no reply after 3 attempts"}))
        << "a row that never answered: its host and status only";

    const auto changes = fleet::ParseCsv(model.ExportChangesCsv({2, 1, 0}));
    ASSERT_TRUE(changes.value) << changes.error;
    ASSERT_EQ(changes.value->size(), 3u) << "only the rows with changes";
    EXPECT_EQ((*changes.value)[0], (std::vector<std::string>{"host", "telemetry_port", "mac"}));
    EXPECT_EQ((*changes.value)[1], (std::vector<std::string>{"10.0.0.3", "6100", ""}));
    EXPECT_EQ((*changes.value)[2], (std::vector<std::string>{"10.0.0.1", "", "00-AC-99"}));
    // What it exports, apply reads back as the same changes.
    DevicesModel again;
    again.AddResults({Answer("10.0.0.1", "00-AC-01"), Answer("10.0.0.2", "00-AC-02"), Answer("10.0.0.3", "00-AC-03")},
                     DevicesModel::Source::Scan);
    const auto report = again.ImportCsv(model.ExportChangesCsv({0, 1, 2}), [](const std::string&) {
        return Checked<std::uint32_t>{{}, "no names"};
    });
    EXPECT_EQ(report.changed, 2) << report.error;
    EXPECT_EQ(again.ChangedRows(), (std::vector<int>{0, 2}));
}

TEST_F(ModelTest, WhileLockedNoCellIsEditableAndEveryChangeIsRefusedWithTheReason) {
    ASSERT_TRUE(Edit(0, kTelemetry, "6100"));
    model.SetLocked(true);
    QSignalSpy rejected(&model, &DevicesModel::rejected);
    EXPECT_FALSE(model.flags(model.index(1, kTelemetry)) & Qt::ItemIsEditable);
    EXPECT_FALSE(Edit(1, kTelemetry, "6101"));
    EXPECT_NE(model.SetValue({1}, Field::Gateway, "10.0.0.1"), "");
    EXPECT_NE(model.Number({1}, "10.0.0.50"), "");
    model.Revert({0});
    model.Remove({2});
    EXPECT_NE(model.ImportCsv("host,telemetry_port\r\n10.0.0.2,6200\r\n", NoNamesHere).error, "");
    EXPECT_EQ(rejected.count(), 4) << "set, number, revert and remove say why; the cell and the import refuse at once";
    EXPECT_EQ(Text(0, kTelemetry), "6100") << "the change stays";
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.ChangedRows(), std::vector<int>{0});
    model.SetLocked(false);
    EXPECT_TRUE(Edit(1, kTelemetry, "6101"));
}

TEST_F(ModelTest, TheClockLeavesAChangedRowChangedAndARowThatNeverAnsweredShowsWhy) {
    ASSERT_TRUE(Edit(0, kTelemetry, "6100"));
    model.AddResults({DeviceResult{"10.0.0.1", std::nullopt, fleet::Status::Sent, "", ""}, DeviceResult{"10.0.0.2", std::nullopt, fleet::Status::Sent, "", ""},
                      DeviceResult{"10.0.0.8", std::nullopt, fleet::Status::Sent, "", ""}},
                     DevicesModel::Source::Clock);
    EXPECT_EQ(Text(0, 8), "changed");
    EXPECT_EQ(Text(0, kTelemetry), "6100");
    EXPECT_EQ(Text(1, 8), "sent");
    EXPECT_EQ(model.rowCount(), 3) << "the clock adds no row";
    model.Revert({0});
    EXPECT_EQ(Text(0, 8), "sent") << "the clock's status under the change";

    const auto report = model.ImportCsv("host,telemetry_port\r\n10.0.0.9,6100\r\n", NoNamesHere);
    ASSERT_EQ(report.added, std::vector<std::string>{"10.0.0.9"});
    model.AddResults({DeviceResult{"10.0.0.9", std::nullopt, fleet::Status::NoReply, "no reply after 3 attempts", ""}},
                     DevicesModel::Source::Read);
    EXPECT_EQ(Text(3, 8), "no-reply");
    EXPECT_EQ(Text(3, 9), "no reply after 3 attempts");
}

TEST_F(ModelTest, AFailedStatusIsRedOrAmberWhenTheDeviceIsAsBeforeAndTheRestPlain) {
    struct Case {
        fleet::Status status;
        bool failed;
        bool amber;
    };
    const Case cases[] = {{fleet::Status::Mismatch, true, false},  {fleet::Status::NoReplyAfterWrite, true, false},
                          {fleet::Status::Lost, true, false},      {fleet::Status::Refused, true, false},
                          {fleet::Status::Error, true, false},     {fleet::Status::BadReply, true, false},
                          {fleet::Status::NoReply, true, false},   {fleet::Status::Reverted, true, true},
                          {fleet::Status::Skipped, true, true},    {fleet::Status::Ok, false, false},
                          {fleet::Status::Unchanged, false, false}, {fleet::Status::Sent, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(fleet::StatusName(c.status)));
        model.SetStatus(1, c.status, "");
        const QVariant background = model.data(model.index(1, 8), Qt::BackgroundRole);
        EXPECT_EQ(model.IsFailed(1), c.failed);
        EXPECT_EQ(background.isValid(), c.failed);
        if (c.failed) {
            EXPECT_EQ(background.value<QColor>().red(), 255);
            EXPECT_EQ(background.value<QColor>().green() > 210, c.amber) << "amber for a device left as it was";
        }
        EXPECT_EQ(model.FailedRows(), c.failed ? std::vector<int>{1} : std::vector<int>{});
        EXPECT_FALSE(model.data(model.index(1, kIp), Qt::BackgroundRole).isValid()) << "only the status cell";
    }
}

TEST_F(ModelTest, NumberingPassesOverAddressesOtherRowsShowAndTheSubnetsEndsAndSaysWhenItRunsPastTheSubnet) {
    // Rows 0..2 hold 10.0.0.1-3 of 10.0.0.0/24; numbering rows 1 and 2 from 10.0.0.1 passes over row 0's.
    struct Case {
        std::vector<int> rows;
        const char* first;
        std::vector<std::string> addresses;
        std::size_t skipped;
        std::size_t subnetEnds;
        bool pastSubnet;
    };
    const Case cases[] = {
        {{1, 2}, "10.0.0.1", {"10.0.0.2", "10.0.0.3"}, 1, 0, false},
        {{1, 2}, " 10.0.0.20 ", {"10.0.0.20", "10.0.0.21"}, 0, 0, false},
        {{0, 2}, "10.0.0.2", {"10.0.0.3", "10.0.0.4"}, 1, 0, false},
        {{1, 2}, "10.0.0.0", {"10.0.0.2", "10.0.0.3"}, 1, 1, false},
        {{0, 1, 2}, "10.0.0.253", {"10.0.0.253", "10.0.0.254", "10.0.1.1"}, 0, 2, true},
        {{0}, "10.0.0.254", {"10.0.0.254"}, 0, 0, false},
        {{0}, "10.0.0.255", {"10.0.1.1"}, 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const auto numbering = model.PlanNumber(c.rows, c.first);
        EXPECT_EQ(numbering.error, "");
        std::vector<std::string> addresses;
        for (const auto address : numbering.addresses) addresses.push_back(FormatAddress(address));
        EXPECT_EQ(addresses, c.addresses);
        EXPECT_EQ(numbering.skipped, c.skipped);
        EXPECT_EQ(numbering.subnetEnds, c.subnetEnds);
        EXPECT_EQ(numbering.pastSubnet, c.pastSubnet);
    }
    EXPECT_EQ(model.Number({1, 2}, "10.0.0.1"), "");
    EXPECT_EQ(Text(1, kIp), "10.0.0.2");
    EXPECT_EQ(Text(2, kIp), "10.0.0.3");
    EXPECT_EQ(Text(1, 9), "") << "no row shares an address";
}

TEST_F(ModelTest, AValueIsTrimmedBeforeItsCheck) {
    EXPECT_TRUE(Edit(0, kTelemetry, "  6100 "));
    EXPECT_EQ(Text(0, kTelemetry), "6100");
    EXPECT_EQ(model.SetValue({1}, Field::Gateway, "\t10.0.0.1 "), "");
    EXPECT_EQ(Text(1, kGateway), "10.0.0.1");
    EXPECT_NE(model.SetValue({1}, Field::Gateway, "10.0.0. 1"), "") << "only the ends";
}

TEST_F(ModelTest, RemovedRowsLeaveTheRestWithTheirHostsAndMarks) {
    model.AddResults({Answer("10.0.0.4", "00-AC-01")}, DevicesModel::Source::Scan);
    ASSERT_EQ(model.DetailText(0), "same mac as 10.0.0.4");
    ASSERT_TRUE(Edit(2, kTelemetry, "6100"));
    model.Remove({3, 1});
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(Text(0, 0), "10.0.0.1");
    EXPECT_EQ(Text(1, 0), "10.0.0.3");
    EXPECT_EQ(model.RowOf("10.0.0.3"), 1);
    EXPECT_FALSE(model.RowOf("10.0.0.2"));
    EXPECT_EQ(model.DetailText(0), "") << "the twin is gone";
    EXPECT_EQ(model.ChangedRows(), std::vector<int>{1});
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelTest, TheFilterTogglesShowChangedOrFailedRowsOrBoth) {
    DevicesProxy proxy;
    proxy.setSourceModel(&model);
    ASSERT_TRUE(Edit(0, kTelemetry, "6100"));
    model.SetStatus(2, fleet::Status::Mismatch, "reads back telemetry_port 6024 (written 6100)");
    struct Case {
        bool changed;
        bool failed;
        std::vector<std::string> hosts;
    };
    const Case cases[] = {{false, false, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
                          {true, false, {"10.0.0.1"}},
                          {false, true, {"10.0.0.3"}},
                          {true, true, {"10.0.0.1", "10.0.0.3"}}};
    for (const Case& c : cases) {
        proxy.SetChangedOnly(c.changed);
        proxy.SetFailedOnly(c.failed);
        EXPECT_EQ(ColumnTexts(proxy, 0), c.hosts) << c.changed << c.failed;
    }
}

TEST_F(ModelTest, SortedRowsFollowAColumnAndItsOrder) {
    ASSERT_TRUE(Edit(0, kTelemetry, "7000"));
    EXPECT_EQ(model.SortedRows(0, Qt::DescendingOrder), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(model.SortedRows(kTelemetry, Qt::DescendingOrder), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(model.SortedRows(kTelemetry, Qt::AscendingOrder), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(model.SortedRows(-1, Qt::AscendingOrder), (std::vector<int>{0, 1, 2})) << "unsorted: the table's order";
    // Statuses by meaning: changed, then the engine's order, successes before failures.
    model.SetStatus(1, fleet::Status::Mismatch, "");
    EXPECT_EQ(model.SortedRows(8, Qt::AscendingOrder), (std::vector<int>{0, 2, 1}));
}

// Stands in for the lookup of host names and fails for any name it is asked about, so the import
// test needs no name service.
Checked<std::uint32_t> NoNames(const std::string& name) { return {{}, "no host " + fleet::Quote(name) + " in this test"}; }

TEST_F(ModelTest, AnImportedCsvBecomesChangesToTheRowsItNamesAndNewHostsWaitForTheirRead) {
    // The columns are found by their header, and a file may hold just some of them. The status
    // column is accepted but sets nothing.
    const std::string file =
        "host,telemetry_port,mac,status\r\n"
        "10.0.0.2,6100,,ok\r\n"     // a change and a blank cell
        "10.0.0.3,6024,,ok\r\n"     // the device's own value: no change
        "10.0.0.7,,00-AC-07,\r\n"   // not in the table
        "10.0.0.1,99999,,\r\n"      // a bad value
        "printer,6100,,\r\n";       // a name that does not resolve
    const auto report = model.ImportCsv(file, NoNames);
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.changed, 1) << "the device's own value is no change";
    EXPECT_EQ(report.added, std::vector<std::string>{"10.0.0.7"});
    // The two problems are the port 99999 and the name printer. They cost only their own rows; the
    // rest of the file is still taken.
    ASSERT_EQ(report.problems.size(), 2u);
    EXPECT_EQ(Text(1, kTelemetry), "6100");
    EXPECT_TRUE(Bold(1, kTelemetry));
    EXPECT_EQ(Text(1, kMac), "00-AC-02") << "a blank cell changes nothing";
    EXPECT_EQ(model.ChangedRows(), (std::vector<int>{1, 3})) << "the new row holds its changes";
    EXPECT_EQ(Text(0, kTelemetry), "6024") << "a bad row changes nothing";
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(Text(3, 0), "10.0.0.7");
    EXPECT_EQ(Text(3, kMac), "00-AC-07");
    // The row exists before its device has answered, and already shows the imported values.
    EXPECT_EQ(Text(3, 8), "reading");
    // The new device answers: its changes stand against its own values.
    model.AddResults({Answer("10.0.0.7", "00-AC-05")}, DevicesModel::Source::Read);
    // The device reports 00-AC-05, so the imported 00-AC-07 differs from it and remains a change
    // to be written.
    EXPECT_EQ(Text(3, kMac), "00-AC-07");
    EXPECT_TRUE(Bold(3, kMac));
    EXPECT_EQ(Text(3, 8), "changed");

    // Four files refused as a whole: an empty one, one without a host column, one with that column
    // twice, and one whose quote is not closed. Unlike a bad row, these set the error and leave
    // the table as it was.
    for (const char* bad : {"", "telemetry_port\r\n6100\r\n", "host,host\r\n10.0.0.1,10.0.0.1\r\n",
                            "host,mac\r\n\"10.0.0.1,00\r\n"}) {
        SCOPED_TRACE(bad);
        DevicesModel untouched;
        untouched.AddResults({Answer("10.0.0.1", "00-AC-01")}, DevicesModel::Source::Scan);
        const auto refused = untouched.ImportCsv(bad, NoNames);
        EXPECT_NE(refused.error, "");
        EXPECT_TRUE(untouched.ChangedRows().empty());
        EXPECT_EQ(untouched.rowCount(), 1);
    }
}

TEST_F(ModelTest, AWriteResultTakesTheDevicesNewValuesAndAddressAndKeepsWhatItDidNotTake) {
    ASSERT_TRUE(Edit(0, kIp, "10.0.0.50"));
    ASSERT_TRUE(Edit(0, kTelemetry, "6100"));
    DeviceSettings back = FleetDevice("10.0.0.50", "00-AC-01");  // the telemetry port not taken
    model.AddResults({DeviceResult{"10.0.0.1", back, fleet::Status::Mismatch, "reads back telemetry_port 6024 (written 6100)",
                                   "10.0.0.50"}},
                     DevicesModel::Source::Write);
    EXPECT_EQ(Text(0, 0), "10.0.0.50") << "the row follows the device to its new address";
    EXPECT_EQ(model.RowOf("10.0.0.50"), 0);
    EXPECT_FALSE(model.RowOf("10.0.0.1"));
    EXPECT_FALSE(Bold(0, kIp));
    EXPECT_TRUE(Bold(0, kTelemetry)) << "the change the device did not take stays";
    EXPECT_EQ(Text(0, 8), "mismatch");
    // A write result for a host not in the table adds nothing.
    model.AddResults({Answer("10.0.0.9", "00-AC-09")}, DevicesModel::Source::Write);
    EXPECT_EQ(model.rowCount(), 3);
}

// Devices that swap or rotate addresses end one by one: a row whose device
// went where another row still shows waits until that row moves on, then the
// rows take their new hosts together; a row that stays keeps its host.
TEST_F(ModelTest, RowsFollowTheirDevicesRoundASwapOrARotationWhateverOrderTheirResultsCome) {
    const auto moved = [](const std::string& from, const std::string& to, const std::string& mac) {
        return DeviceResult{from, FleetDevice(to, mac), fleet::Status::Ok, "moved from " + from + " to " + to, to};
    };
    const struct {
        std::string name;
        std::vector<std::vector<DeviceResult>> batches;  // as the job's results come, frame by frame
        std::vector<std::string> hosts;                   // then, rows 0 to 2
        std::vector<std::string> macs;
    } cases[] = {
        {"ASwapTheLaterRowFirst",
         {{moved("10.0.0.2", "10.0.0.1", "00-AC-02")}, {moved("10.0.0.1", "10.0.0.2", "00-AC-01")}},
         {"10.0.0.2", "10.0.0.1", "10.0.0.3"},
         {"00-AC-01", "00-AC-02", "00-AC-03"}},
        {"ASwapInOneFrame",
         {{moved("10.0.0.1", "10.0.0.2", "00-AC-01"), moved("10.0.0.2", "10.0.0.1", "00-AC-02")}},
         {"10.0.0.2", "10.0.0.1", "10.0.0.3"},
         {"00-AC-01", "00-AC-02", "00-AC-03"}},
        {"ARotationOfThree",
         {{moved("10.0.0.3", "10.0.0.1", "00-AC-03")}, {moved("10.0.0.2", "10.0.0.3", "00-AC-02")},
          {moved("10.0.0.1", "10.0.0.2", "00-AC-01")}},
         {"10.0.0.2", "10.0.0.3", "10.0.0.1"},
         {"00-AC-01", "00-AC-02", "00-AC-03"}},
        {"AShiftIntoAFreeAddress",
         {{moved("10.0.0.3", "10.0.0.4", "00-AC-03")}, {moved("10.0.0.2", "10.0.0.3", "00-AC-02")}},
         {"10.0.0.1", "10.0.0.3", "10.0.0.4"},
         {"00-AC-01", "00-AC-02", "00-AC-03"}},
        // Its device's row stays: the moved row keeps its host until it does not.
        {"OntoARowThatStays", {{moved("10.0.0.1", "10.0.0.2", "00-AC-01")}},
         {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
         {"00-AC-01", "00-AC-02", "00-AC-03"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.Clear();
        SetUp();
        for (const auto& batch : c.batches) model.AddResults(batch, DevicesModel::Source::Write);
        EXPECT_EQ(ColumnTexts(model, 0), c.hosts);
        EXPECT_EQ(ColumnTexts(model, kMac), c.macs) << "each row is still its device";
        for (int row = 0; row < 3; ++row) EXPECT_EQ(model.RowOf(c.hosts[static_cast<std::size_t>(row)]), row);
    }
    // A move that never settled is forgotten when the next job starts.
    model.SetLocked(true);
    model.SetLocked(false);
    model.AddResults({moved("10.0.0.2", "10.0.0.9", "00-AC-02")}, DevicesModel::Source::Write);
    EXPECT_EQ(ColumnTexts(model, 0), (std::vector<std::string>{"10.0.0.1", "10.0.0.9", "10.0.0.3"}));
}

}  // namespace
}  // namespace tirv::fleetui
