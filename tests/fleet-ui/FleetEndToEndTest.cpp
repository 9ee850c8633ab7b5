// The fleet window with the real engine against the fleet simulator, each in
// a network namespace of this test's own (the window's engine runs in the
// tool's: this thread enters it before the engine starts its thread). Scan,
// edit one cell and number five rows, write with one refused row, undo; and
// Stop in the middle of a slow scan. Nothing is sent outside the two
// namespaces. Needs root; skips otherwise.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <fstream>
#include <map>

#include "EngineInNamespace.h"
#include "fleet-ui/InProcessEngine.h"
#include "fleet-ui/FleetWindow.h"
#include "support/EventLoop.h"
#include "support/FleetNetwork.h"
#include "support/Process.h"
#include "WindowSettings.h"

namespace tirv::fleetui {
namespace {

using test::FleetNetwork;

// Drives the real window by clicks and table edits and judges each job from two sides: what the
// window shows and what the simulator logged. A test calls Start, clicks a button, passes the
// confirmation for a write or an undo, and waits with Ended before it reads the window's results.
// It calls Settle before reading the simulator's log, because the log can lag behind the replies.
// The window, the engine and the journal in the temporary folder belong together, so they are
// taken down in that order.
class FleetWindowEndToEnd : public EngineInNamespace {
protected:
    FleetWindowEndToEnd() : EngineInNamespace("tf", "for the fleet window and the simulator") {}

    // The process id keeps runs at the same time out of each other's settings and journal.
    QString folder = QDir(QString::fromStdString(testing::TempDir())).filePath(QString("fleet-e2e-%1").arg(getpid()));
    WindowLanguage language;  // goes after the window
    // Stays null until Start has succeeded, so TearDown must cope with a test that was skipped
    // before it.
    std::unique_ptr<FleetWindow> window;

    void SetUp() override {
        EngineInNamespace::SetUp();
        // GTEST_SKIP in the base leaves only the base's SetUp, so the skip has to be asked for
        // here.
        if (IsSkipped()) return;
        // Done before a window exists, so that a test can store options for the window to start
        // with, as the slow scan does.
        UseSettingsIn(folder);
    }
    void TearDown() override {
        // The window was built on a reference to the engine, which the base's TearDown destroys,
        // so it must go first. The folder goes last, when nothing uses the journal any more.
        window.reset();
        EngineInNamespace::TearDown();
        QDir(folder).removeRecursively();
    }

    // count devices from 10.231.0.1, then the window with the engine in the tool's namespace.
    void Start(int count) {
        EngineInNamespace::Start(count);
        // An ASSERT in the base's Start returns from that function alone. Going on would
        // dereference an engine that was never made.
        if (HasFatalFailure()) return;
        window = std::make_unique<FleetWindow>(*engine, QDir(folder).filePath("journal.csv").toStdString());
        window->show();
    }
    // The simulator has logged all it received when this returns.
    void Settle() { network->Settle(*fleet); }
    std::map<std::string, std::string> LastStates() const { return FleetNetwork::LastStates(*fleet); }
    // The button is found by its object name, so renaming it in the window breaks the tests. A
    // disabled button ignores the click, as it would a user's.
    void Click(const char* name) { QTest::mouseClick(window->findChild<QPushButton*>(name), Qt::LeftButton); }
    QString Status() const { return window->findChild<QLabel*>("statusLabel")->text(); }
    // True at once when no job runs, so it says something only after the click that starts one.
    bool Ended() { return test::SpinUntil([&] { return !window->Running(); }); }
    // The confirmation once it is open; none when it does not open.
    QDialog* Confirmation() {
        QDialog* open = nullptr;
        test::SpinUntil([&] {
            // A closed dialog can still be a child of the window under the same name, so the
            // visible one is picked and not simply the first found.
            for (QDialog* dialog : window->findChildren<QDialog*>("applyConfirmDialog")) {
                if (dialog->isVisible()) open = dialog;
            }
            return open != nullptr;
        });
        // Null after the wait has run out; callers check it before use.
        return open;
    }
    // The write or undo goes ahead only from this click, so Ended is asked after it and not
    // between the two.
    void Confirm() {
        QDialog* open = Confirmation();
        ASSERT_NE(open, nullptr) << "no confirmation";
        QTest::mouseClick(open->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    }
    // Status, a space, then the detail: "ok " with its trailing space means ok with nothing more
    // to say. A device that moved is found under its new address. A missing row gives a text that
    // fails the comparison readably.
    std::string StatusOf(const std::string& host) const {
        const auto row = window->Model().RowOf(host);
        return row ? window->Model().StatusText(*row).toStdString() + " " + window->Model().DetailText(*row) : "(no row " + host + ")";
    }
};

// Seven rows are changed: one port, five addresses and one gateway that must be refused without
// holding up the other six.
TEST_F(FleetWindowEndToEnd, ScanEditNumberWriteAndUndoOnFortyDevices) {
    Start(40);
    window->findChild<QLineEdit*>("targetsEdit")->setText("10.231.0.0/24");
    Click("scanButton");
    ASSERT_TRUE(Ended());
    // A /24 has 256 addresses, less the network's and the broadcast address: 254 targets, of which
    // 40 answer and 214 do not.
    ASSERT_TRUE(Status().startsWith("254 targets: 40 ok, 214 no-reply in ")) << Status().toStdString();
    DevicesModel& model = window->Model();
    ASSERT_EQ(model.rowCount(), 40);

    // Looked up again at each use, so no row number is kept across a change to the table.
    const auto row = [&](int host) { return *model.RowOf(FleetNetwork::Device(host)); };
    ASSERT_TRUE(model.setData(model.index(row(1), 1), "6100", Qt::EditRole));
    // Numbers upwards from the given address: .2 becomes .101, .3 becomes .102, and so on to .6,
    // which becomes .105.
    ASSERT_EQ(model.Number({row(2), row(3), row(4), row(5), row(6)}, "10.231.0.101"), "");
    ASSERT_TRUE(model.setData(model.index(row(7), 3), "10.9.0.1", Qt::EditRole));  // refused: outside the subnet
    Settle();
    // The log covers the whole run, so the writes are counted as a difference from here.
    const std::size_t writesBefore = fleet->Matching("recv ", "kind=write").size();
    Click("applyButton");
    Confirm();
    ASSERT_TRUE(Ended());
    EXPECT_EQ(StatusOf(FleetNetwork::Device(1)), "ok ");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(StatusOf(FleetNetwork::Device(101 + i)),
                  "ok moved from " + FleetNetwork::Device(2 + i) + " to " + FleetNetwork::Device(101 + i));
    }
    // rfind from position 0 asks whether the text starts this way and leaves the rest of the
    // detail open.
    EXPECT_EQ(StatusOf(FleetNetwork::Device(7)).rfind("refused gateway 10.9.0.1 is outside", 0), 0u)
        << StatusOf(FleetNetwork::Device(7));
    EXPECT_TRUE(model.ChangedRows() == std::vector<int>{row(7)}) << "the refused row keeps its change";

    Settle();
    auto states = LastStates();
    // The space after the value ends it, so 61000 would not pass for 6100. A device missing from
    // the map yields an empty text, which fails the check.
    EXPECT_NE(states[FleetNetwork::Device(1)].find("telemetry-port=6100 "), std::string::npos);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(states[FleetNetwork::Device(101 + i)].find("ip-address=" + FleetNetwork::Device(101 + i) + " "),
                  std::string::npos);
    }
    const auto writes = fleet->Matching("recv ", "kind=write");
    // One write for the port and one for each of five moves; a repeated write would show here as
    // well.
    EXPECT_EQ(writes.size() - writesBefore, 6u) << "the refused row sent nothing";
    for (const auto& line : writes) EXPECT_EQ(line.find("device=" + FleetNetwork::Device(7) + " "), std::string::npos) << line;

    // Takes the refused edit out of the table, so the undo starts with no unwritten change.
    model.Revert({row(7)});
    Click("undoButton");
    Confirm();
    ASSERT_TRUE(Ended());
    // The undo covers what was written: one port and five moves, without the refused row.
    EXPECT_TRUE(Status().startsWith("6 targets: 6 ok")) << Status().toStdString();
    Settle();
    states = LastStates();
    EXPECT_NE(states[FleetNetwork::Device(1)].find("telemetry-port=6024 "), std::string::npos);
    for (int i = 0; i < 5; ++i) {
        const std::string host = FleetNetwork::Device(2 + i);
        EXPECT_NE(states[host].find("ip-address=" + host + " "), std::string::npos) << states[host];
        EXPECT_EQ(StatusOf(host).rfind("ok", 0), 0u) << StatusOf(host);
    }
}

// Two devices that swap addresses in the table are written round a free
// address and undone move by move, latest first: both are home afterwards,
// each row with the device that answers at its address.
TEST_F(FleetWindowEndToEnd, ASwapWrittenFromTheTableIsUndoneWithBothDevicesHome) {
    Start(4);
    window->findChild<QLineEdit*>("targetsEdit")->setText("10.231.0.1-4");
    Click("scanButton");
    ASSERT_TRUE(Ended());
    DevicesModel& model = window->Model();
    const std::string a = FleetNetwork::Device(2), b = FleetNetwork::Device(3);
    // The MACs are kept from before the edit, since they tell the devices apart once the addresses
    // have changed hands.
    const std::string macA = model.At(*model.RowOf(a)).settings->MAC;
    const std::string macB = model.At(*model.RowOf(b)).settings->MAC;
    ASSERT_TRUE(model.setData(model.index(*model.RowOf(a), DevicesModel::ColumnOf(Field::IPAddress)), QString::fromStdString(b), Qt::EditRole));
    // Relies on RowOf going by the address a device answers at: the other row already has this one
    // typed in as its new address.
    ASSERT_TRUE(model.setData(model.index(*model.RowOf(b), DevicesModel::ColumnOf(Field::IPAddress)), QString::fromStdString(a), Qt::EditRole));
    Click("applyButton");
    Confirm();
    ASSERT_TRUE(Ended());
    // Two rows, though one of them takes two moves, to a free address and then on.
    EXPECT_TRUE(Status().startsWith("2 targets: 2 ok")) << Status().toStdString();
    Settle();
    EXPECT_NE(LastStates()[b].find("mac=\"" + macA + "\""), std::string::npos) << LastStates()[b];
    EXPECT_EQ(model.At(*model.RowOf(b)).settings->MAC, macA) << "each row follows its device";
    EXPECT_EQ(model.At(*model.RowOf(a)).settings->MAC, macB);

    Click("undoButton");
    Confirm();
    ASSERT_TRUE(Ended());
    // The undo counts moves and not rows: two for the breaker and one for the other device make
    // three.
    EXPECT_TRUE(Status().startsWith("3 targets: 3 ok")) << "the breaker back through its free address, then home: "
                                                        << Status().toStdString();
    EXPECT_EQ(model.rowCount(), 4) << "no row left at the free address";
    EXPECT_EQ(model.At(*model.RowOf(a)).settings->MAC, macA);
    EXPECT_EQ(model.At(*model.RowOf(b)).settings->MAC, macB);
    Settle();
    auto states = LastStates();
    EXPECT_NE(states[a].find("mac=\"" + macA + "\""), std::string::npos) << states[a];
    EXPECT_NE(states[b].find("mac=\"" + macB + "\""), std::string::npos) << states[b];
}

// A journal whose last record a crash cut short: the undo's confirmation
// says so above its buttons, and once the undo has cut it aside the status
// bar names the file it went to.
TEST_F(FleetWindowEndToEnd, ATornJournalIsToldInTheUndosConfirmationAndInTheStatusBar) {
    Start(2);
    const std::string host = FleetNetwork::Device(1);
    window->findChild<QLineEdit*>("targetsEdit")->setText(QString::fromStdString(host));
    Click("scanButton");
    ASSERT_TRUE(Ended());
    DevicesModel& model = window->Model();
    ASSERT_TRUE(model.setData(model.index(*model.RowOf(host), 1), "6100", Qt::EditRole));
    Click("applyButton");
    Confirm();
    ASSERT_TRUE(Ended());
    ASSERT_EQ(StatusOf(host), "ok ");
    const std::string journal = QDir(folder).filePath("journal.csv").toStdString();
    // Ends inside the address and without a line end, as a write broken off midway would. It is 40
    // bytes long, so the messages must say "40 bytes".
    const std::string torn = "2026-01-01T00:00:00+00:00,power-cut,10.2";
    { std::ofstream(journal, std::ios::binary | std::ios::app) << torn; }
    const std::string saved = "'" + journal + ".torn-1'", bytes = std::to_string(torn.size()) + " bytes";

    Click("undoButton");
    QDialog* dialog = Confirmation();
    ASSERT_NE(dialog, nullptr) << window->LastMessage().toStdString();
    const auto* told = dialog->findChild<QLabel*>("confirmWarnings");
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->text().contains("the last record (line 4) is cut short; it is left out")) << told->text().toStdString();
    EXPECT_TRUE(told->text().contains(QString::fromStdString("a run that writes moves its " + bytes + " to " + saved)))
        << told->text().toStdString();
    // The dialog is already at hand from the checks above. Until this click the torn bytes are
    // only announced; the undo itself moves them.
    QTest::mouseClick(dialog->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(window->LastMessage().contains(QString::fromStdString("its " + bytes + " were moved to " + saved)))
        << window->LastMessage().toStdString();
    EXPECT_TRUE(Status().startsWith("1 target: 1 ok")) << Status().toStdString();
    std::ifstream aside(journal + ".torn-1", std::ios::binary);
    // The file set aside must hold the cut record byte for byte, so nothing of it is lost.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(aside)), {}), torn);
    Settle();
    EXPECT_NE(LastStates()[host].find("telemetry-port=6024 "), std::string::npos) << LastStates()[host];
}

TEST_F(FleetWindowEndToEnd, StopInASlowScanSendsNoFurtherRequest) {
    QSettings().setValue("options/rate", 100);  // 254 requests would take 2.5 s
    // A device at every address of the scan, so each request gets an answer and requests can be
    // compared with rows.
    Start(254);
    window->findChild<QLineEdit*>("targetsEdit")->setText("10.231.0.0/24");
    Click("scanButton");
    // Five rows show that the scan is under way, with most of the 254 requests still to come.
    ASSERT_TRUE(test::SpinUntil([&] { return window->Model().rowCount() >= 5; }));
    Click("stopButton");
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(Ended());
    // Recorded for the report only; no limit is checked, so a slow machine does not fail the test.
    RecordProperty("stop_to_end_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                         stopped)
                                        .count()));
    // Targets not asked before the stop are counted as skipped, and the status line says that the
    // job was stopped.
    EXPECT_TRUE(Status().contains("skipped")) << Status().toStdString();
    EXPECT_TRUE(Status().endsWith("(stopped)")) << Status().toStdString();
    Settle();
    const std::size_t reads = fleet->Matching("recv ", "kind=read").size();
    EXPECT_LT(reads, 254u);
    EXPECT_EQ(static_cast<std::size_t>(window->Model().rowCount()), reads) << "every device asked answered and is shown";
    // Nothing more goes out once the job has ended.
    test::SpinFor(300);
    // At 100 requests a second the 300 ms would have had room for about 30 more, so an unchanged
    // count means the sending has ended.
    Settle();
    EXPECT_EQ(fleet->Matching("recv ", "kind=read").size(), reads);
}

}  // namespace
}  // namespace tirv::fleetui
