// The fleet window on the offscreen platform with the engine double: the
// controls by their names, scanning, the summary, editing and the one
// confirmation before a write, the clock, undo, options, files. Nothing is
// sent anywhere: the double only records what the window asks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringListModel>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "fleet-ui/ElidedLabel.h"
#include "fleet-ui/EngineTexts.h"
#include "fleet-ui/FleetWindow.h"
#include "fleet-ui/Language.h"
#include "fleet-ui/StoredSettings.h"
#include "fleet/Csv.h"
#include "fleet/Journal.h"
#include "support/EventLoop.h"
#include "support/FakeEngine.h"
#include "support/Tmpfs.h"
#include "WindowSettings.h"

namespace tirv::fleetui {
namespace {

using test::FleetDevice;
using namespace std::chrono_literals;

// Drives a real fleet window through its named widgets and public methods, then checks its cells,
// labels and dialogs, the calls the engine double recorded, the stored settings and the files on
// disk. A test starts a job with a click or a key, and the double records the call. The test then
// supplies the device results itself and spins the event loop until the window is idle. A job has
// to be ended before the next can start, because the window takes one at a time. Edits go to the
// window's model by model row, while cells are read through the view by view row. The two agree
// while the table is unfiltered and sorted as the scan filled it.
DeviceResult Answer(const std::string& host, const std::string& mac) {
    return DeviceResult{host, FleetDevice(host, mac), fleet::Status::Ok, "", ""};
}

// The settings and the journal in a folder of this test's own; the window's
// language as the program installs it under LANG=C.
class FleetWindowTest : public testing::Test {
protected:
    // The process id keeps test programs running at the same time apart. Tests within one process
    // share the path, which is why TearDown removes the folder before the next test sets it up
    // again.
    QString folder = QDir(QString::fromStdString(testing::TempDir())).filePath(QString("fleet-ui-%1").arg(getpid()));
    // Members are initialized in the order they are declared, so this has to stand below the
    // folder it is built from.
    std::string journal = QDir(folder).filePath("journal.csv").toStdString();
    // Declared before the window that is constructed with it, so it is destroyed after the window
    // even when TearDown did not run.
    test::FakeEngine engine;
    std::optional<WindowLanguage> language;  // goes after the window
    std::unique_ptr<FleetWindow> window;

    // The order matters: the window picks up stored targets and options, and its widgets take
    // their texts from the translation installed when they are built. Settings and language
    // therefore come before Open.
    void SetUp() override {
        UseSettingsIn(folder);
        Speak(QLocale::c());
        Open();
    }
    // The reverse of SetUp: the window goes while its translation is still installed, and the
    // folder goes last, when no window is left to use the settings or the journal in it.
    void TearDown() override {
        window.reset();
        language.reset();
        QDir(folder).removeRecursively();
    }
    // The translation the program installs for locale, in place of the one before.
    void Speak(const QLocale& locale) {
        // A test that checks the window's own texts calls Open after this, so that the widgets are
        // built under the new translation.
        language.reset();
        language.emplace(locale);
        ASSERT_TRUE(language->Installed()) << locale.name().toStdString();
    }
    void Open() {
        // The new window is constructed before the assignment destroys the one before, so for a
        // moment both exist. A test that needs the old window finished first closes or resets it
        // before calling Open.
        window = std::make_unique<FleetWindow>(engine, journal);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    template <class T>
    T* Find(const char* name) const {
        // ASSERT macros work only in functions returning void, so a wrong name is recorded here
        // with EXPECT and null goes back to the caller. Callers that want to stop at that point
        // assert on the pointer themselves.
        auto* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QTableView* View() const { return Find<QTableView>("devicesView"); }
    QString Status() const { return Find<QLabel>("statusLabel")->text(); }
    QString Message() const { return window->LastMessage(); }
    // The click goes through the widget's own event handling, so a disabled button starts nothing,
    // just as for a user.
    void Click(const char* name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
    QDialog* OpenDialog(const char* name) const {
        // A dialog closed before is deleted only later: the open one is the visible one.
        QDialog* open = nullptr;
        // The window's dialogs do not block the click that opens them, so the test carries on and
        // looks for the dialog by name while events are processed. If none becomes visible within
        // five seconds the result is null, which most callers assert on before using it.
        test::SpinUntil(
            [&] {
                for (QDialog* dialog : window->findChildren<QDialog*>(name)) {
                    if (dialog->isVisible()) open = dialog;
                }
                return open != nullptr;
            },
            5000);
        return open;
    }
    void ClickIn(QDialog* dialog, const char* button) {
        // Searches inside the given dialog and not the whole window, since a closed dialog of the
        // same name, with the same button names, may still be waiting for its deletion.
        auto* found = dialog->findChild<QPushButton*>(button);
        ASSERT_NE(found, nullptr) << button;
        QTest::mouseClick(found, Qt::LeftButton);
        // Processes what the click has queued, so that the caller can read cells, messages and
        // engine calls straight afterwards.
        test::DrainEvents();
    }

    // The job the window asked for last, and its end after these results.
    void Answers(const std::vector<DeviceResult>& results, std::size_t targets, std::chrono::milliseconds elapsed = 100ms) {
        // The results are queued first and the end after them, as the window stays in its running
        // state until it has taken the end. The number of targets is passed separately because it
        // may exceed the results, and the elapsed time shows up in the summary: 1234 ms reads as
        // 1.2 s.
        engine.Report(results, targets);
        engine.End(targets, elapsed);
        ASSERT_TRUE(test::SpinUntil([&] { return !window->Running(); }, 5000));
    }
    // Write, and Write in its confirmation.
    void ConfirmWrite() {
        // Needs at least one changed row that can be sent, otherwise the confirm button is
        // disabled and no job starts. On return the write is still running, and the test ends it
        // with Answers or with the engine's own calls.
        Click("applyButton");
        ClickIn(OpenDialog("applyConfirmDialog"), "confirmButton");
    }
    // A scan of three devices.
    void ScanThree() {
        Find<QLineEdit>("targetsEdit")->setText("10.0.0.1-3");
        Click("scanButton");
        ASSERT_FALSE(engine.calls.empty());
        Answers({Answer("10.0.0.1", "00-AC-01"), Answer("10.0.0.2", "00-AC-02"), Answer("10.0.0.3", "00-AC-03")}, 3);
    }
    // A file of the test's folder holding bytes.
    QString File(const QString& name, const QByteArray& bytes) const {
        const QString path = QDir(folder).filePath(name);
        QFile out(path);
        // The count of bytes written is compared too, so a short write fails here and not later as
        // a puzzling import error. The file is closed when it goes out of scope at the return,
        // before the caller hands the path on.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size()) << path.toStdString();
        return path;
    }
    // Selects the view's rows.
    void Select(const std::vector<int>& rows) {
        // Rows are view rows. The old selection is dropped first because each select call below
        // adds to what is there, and the Rows flag widens the single index to its whole row.
        View()->clearSelection();
        for (const int row : rows) {
            View()->selectionModel()->select(View()->model()->index(row, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Reads through the view, so sorting and filtering apply and the same row number can mean a
    // different device after either. Columns used in these tests: 0 host, 1 telemetry port, 2
    // H.323 port, 3 gateway, 4 IP address, 8 status, 9 detail.
    std::string Cell(int viewRow, int column) const {
        return View()->model()->index(viewRow, column).data().toString().toStdString();
    }
};

TEST_F(FleetWindowTest, EveryControlHasItsNameAndAnAccessibleName) {
    for (const char* name : {"targetsEdit", "scanButton", "stopButton", "progressBar", "statusLabel", "filterEdit",
                             "setColumnButton", "numberButton", "revertButton", "applyButton", "clockButton",
                             "undoButton", "optionsButton", "devicesView"}) {
        // Looked up as plain widgets because the names belong to line edits, buttons, a label, a
        // progress bar and a table, and the accessible name is a property of them all.
        auto* widget = Find<QWidget>(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << name;
    }
    // The results are dropped on purpose: Find itself records a failure for a name that is
    // missing. Actions are not widgets, so they cannot go in the loop above.
    for (const char* name : {"exportAction", "exportSelectedAction", "importAction"}) Find<QAction>(name);
    EXPECT_FALSE(Find<QPushButton>("stopButton")->isEnabled()) << "nothing runs yet";
}

TEST_F(FleetWindowTest, AScanStartsFromTheButtonEnterOrF5WithEachTargetAndRemembersTheLastTen) {
    auto* targets = Find<QLineEdit>("targetsEdit");
    // The two spaces after the first target check that a run of blanks does not yield an empty
    // target in the list compared below.
    QTest::keyClicks(targets, "10.0.0.0/24  gw-printer 10.0.1.5-9");
    QTest::keyClick(targets, Qt::Key_Return);
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].job, "scan");
    EXPECT_EQ(engine.calls[0].targets, (std::vector<std::string>{"10.0.0.0/24", "gw-printer", "10.0.1.5-9"}));
    EXPECT_TRUE(Find<QPushButton>("stopButton")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("scanButton")->isEnabled()) << "one job at a time";
    // The shortcut has to obey the same limit as the disabled button: with a job running, F5 adds
    // no second call.
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(engine.calls.size(), 1u);
    // An empty end is enough to free the window for the next job; these scans are about what was
    // asked, not what was found.
    Answers({}, 0);

    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_EQ(engine.calls.size(), 2u);
    Answers({}, 0);
    // With the two scans above this makes fourteen calls. The history holds ten entries, newest
    // first, so i = 11 is at the front, i = 2 at the back, and the first typed line and the
    // entries for 0 and 1 have dropped out.
    for (int i = 0; i < 12; ++i) {
        targets->setText(QString("10.0.%1.0/24").arg(i));
        Click("scanButton");
        Answers({}, 0);
    }
    EXPECT_EQ(engine.calls.size(), 14u);
    const QStringList remembered = QSettings().value("targets/history").toStringList();
    ASSERT_EQ(remembered.size(), 10);
    EXPECT_EQ(remembered.front(), "10.0.11.0/24");
    EXPECT_EQ(remembered.back(), "10.0.2.0/24");
    // The completer is checked as well as the stored list, since the suggestions in the open
    // window must follow each scan without a restart.
    auto* completions = qobject_cast<QStringListModel*>(targets->completer()->model());
    ASSERT_NE(completions, nullptr);
    EXPECT_EQ(completions->stringList(), remembered);
    // A new window offers them too.
    Open();
    EXPECT_EQ(qobject_cast<QStringListModel*>(Find<QLineEdit>("targetsEdit")->completer()->model())->stringList(),
              remembered);

    Find<QLineEdit>("targetsEdit")->clear();
    // An empty box is caught before the engine is asked, so the count stays at fourteen and the
    // user gets a message in its place.
    Click("scanButton");
    EXPECT_EQ(engine.calls.size(), 14u) << "no targets, no scan";
    EXPECT_FALSE(Message().isEmpty());
}

TEST_F(FleetWindowTest, AnsweringDevicesFillTheTableAndTheSummaryCountsEveryStatus) {
    Find<QLineEdit>("targetsEdit")->setText("10.0.0.1-4");
    Click("scanButton");
    // Reported without an end, so the job is still running when the row and the progress are
    // checked: one result of four targets gives value 1 and maximum 4.
    engine.Report({Answer("10.0.0.2", "00-AC-02")}, 4);
    ASSERT_TRUE(test::SpinUntil([&] { return View()->model()->rowCount() == 1; }, 5000)) << "rows come as they answer";
    EXPECT_EQ(Find<QProgressBar>("progressBar")->value(), 1);
    EXPECT_EQ(Find<QProgressBar>("progressBar")->maximum(), 4);
    // The three remaining results arrive with the end, and the summary counts them together with
    // the one reported earlier: two ok and two no-reply. The silent hosts count but get no row,
    // hence two rows for four targets.
    Answers({Answer("10.0.0.1", "00-AC-01"),
             DeviceResult{"10.0.0.3", std::nullopt, fleet::Status::NoReply, "no reply after 3 attempts", ""},
             DeviceResult{"10.0.0.4", std::nullopt, fleet::Status::NoReply, "no reply after 3 attempts", ""}},
            4, 1234ms);
    EXPECT_EQ(Status().toStdString(), "4 targets: 2 ok, 2 no-reply in 1.2 s");
    EXPECT_EQ(View()->model()->rowCount(), 2) << "a scan lists only the devices that answered";
    EXPECT_EQ(Cell(0, 0), "10.0.0.1") << "sorted by host";
    EXPECT_EQ(Find<QProgressBar>("progressBar")->value(), 4);
    EXPECT_TRUE(Find<QPushButton>("scanButton")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("stopButton")->isEnabled());
}

TEST_F(FleetWindowTest, StopAsksTheEngineToSendNothingMore) {
    Find<QLineEdit>("targetsEdit")->setText("10.0.0.0/20");
    Click("scanButton");
    Click("stopButton");
    EXPECT_EQ(engine.stops, 1);
    // Stop can be pressed once per job; it is disabled straight away although the job has not
    // ended yet.
    EXPECT_FALSE(Find<QPushButton>("stopButton")->isEnabled());
    // A /20 holds 4096 addresses, 4094 without the network and broadcast ones. Just one result is
    // reported, and the summary must count what was reported and not fill up the missing 4093.
    engine.Report({DeviceResult{"10.0.0.1", std::nullopt, fleet::Status::Skipped, "not started: stopped", ""}}, 4094);
    // Built by hand and put in the double's queue directly, because the stopped flag has to be set
    // and the Answers helper has no parameter for it.
    fleetui::JobEnd end;
    end.targets = 4094;
    end.stopped = true;
    engine.Queue().End(end);
    ASSERT_TRUE(test::SpinUntil([&] { return !window->Running(); }, 5000));
    EXPECT_TRUE(Status().contains("4094 targets: 1 skipped")) << Status().toStdString();
}

TEST_F(FleetWindowTest, AReplyPortHeldByAnotherProgramIsSaidPlainlyWithThePort) {
    // Stored while the window is already open: the next scan must carry the new port, so a changed
    // option needs no restart.
    QSettings().setValue("options/replyPort", 4555);
    Find<QLineEdit>("targetsEdit")->setText("10.0.0.1");
    Click("scanButton");
    ASSERT_EQ(engine.calls.back().options.replyPort, 4555);
    // The job ends with an errno value, no targets and no results. The error text has no port in
    // it, so the 4555 expected in the status can come only from the options the scan was started
    // with.
    engine.End(0, 0ms, "Address already in use", EADDRINUSE);
    ASSERT_TRUE(test::SpinUntil([&] { return !window->Running(); }, 5000));
    EXPECT_TRUE(Status().contains("4555")) << Status().toStdString();
    EXPECT_TRUE(Status().contains("held by another program")) << Status().toStdString();
    EXPECT_TRUE(Status().contains("Nothing was sent")) << Status().toStdString();
}

TEST_F(FleetWindowTest, F2EditsACellAndABadValueIsNotTakenWithTheReasonInTheStatusBar) {
    ScanThree();
    QTableView* view = View();
    // F2 is handled by the table, so it needs the focus and a current cell before the key is sent.
    view->setFocus();
    view->setCurrentIndex(view->model()->index(1, 1));
    QTest::keyClick(view, Qt::Key_F2);
    // The cell's editor has no name of its own to look up, but it takes the focus when it opens.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
    // The editor opens with the old value in it. Selecting everything makes the typed digits
    // replace 6024 and not add to it.
    qobject_cast<QLineEdit*>(editor)->selectAll();
    QTest::keyClicks(editor, "6100");
    QTest::keyClick(editor, Qt::Key_Return);
    test::DrainEvents();
    EXPECT_EQ(Cell(1, 1), "6100");
    EXPECT_EQ(Cell(1, 8), "changed");
    // Bold type marks a value that differs from what the device holds; later tests expect it to go
    // away once the write is confirmed.
    EXPECT_TRUE(view->model()->index(1, 1).data(Qt::FontRole).value<QFont>().bold());

    view->setCurrentIndex(view->model()->index(0, 4));
    QTest::keyClick(view, Qt::Key_F2);
    editor = QApplication::focusWidget();
    ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
    qobject_cast<QLineEdit*>(editor)->selectAll();
    QTest::keyClicks(editor, "10.0.0.300");
    QTest::keyClick(editor, Qt::Key_Return);
    test::DrainEvents();
    // The last octet, 300, is above 255, so the model refuses the value and the cell keeps its old
    // one. The message names the setting by the caption users see and not by the ip_address name
    // used in files.
    EXPECT_EQ(Cell(0, 4), "10.0.0.1");
    EXPECT_TRUE(Message().startsWith("IP address: ")) << "the setting by its caption: " << Message().toStdString();

    // Escape on the table drops the selected rows' changes.
    Select({1});
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(Cell(1, 1), "6024");
    EXPECT_EQ(Cell(1, 8), "ok");
}

TEST_F(FleetWindowTest, OneValueForAColumnAndConsecutiveAddressesGoToTheSelectedRows) {
    ScanThree();
    // Row 1 is left out between two selected rows, so a change applied to the whole span would
    // show in the middle row below.
    Select({0, 2});
    Click("setColumnButton");
    QDialog* dialog = OpenDialog("setColumnDialog");
    ASSERT_NE(dialog, nullptr);
    // The list of columns leaves out the host, so its index is one less than the table's column:
    // entry 2 here is column 3 in the cells checked below.
    dialog->findChild<QComboBox*>("columnCombo")->setCurrentIndex(2);  // gateway
    dialog->findChild<QLineEdit*>("valueEdit")->setText("10.0.0.1");
    ClickIn(dialog, "setColumnOkButton");
    EXPECT_EQ(Cell(0, 3), "10.0.0.1");
    EXPECT_EQ(Cell(1, 3), "10.0.0.254");
    EXPECT_EQ(Cell(2, 3), "10.0.0.1");

    // Selected from the bottom up on purpose. Addresses are handed out by position in the table,
    // so row 1 gets .101 and row 2 gets .102 whatever the order of selection.
    Select({2, 1});
    Click("numberButton");
    dialog = OpenDialog("numberDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("firstAddressEdit")->setText("10.0.0.101");
    ClickIn(dialog, "numberOkButton");
    EXPECT_EQ(Cell(1, 4), "10.0.0.101") << "in the table's order";
    EXPECT_EQ(Cell(2, 4), "10.0.0.102");
    EXPECT_EQ(Cell(0, 4), "10.0.0.1");

    Select({0});
    Click("revertButton");
    EXPECT_EQ(Cell(0, 3), "10.0.0.254");
    EXPECT_EQ(Cell(2, 3), "10.0.0.1");

    View()->clearSelection();
    Click("numberButton");
    EXPECT_TRUE(Message().contains("Select")) << "no rows, no dialog";
}

TEST_F(FleetWindowTest, AWriteShowsOneConfirmationAndSendsNothingBeforeIt) {
    ScanThree();
    auto& model = window->Model();
    ASSERT_TRUE(model.setData(model.index(0, 1), "6100", Qt::EditRole));
    ASSERT_TRUE(model.setData(model.index(1, 3), "10.9.0.1", Qt::EditRole));  // outside the subnet: refused
    Click("applyButton");
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr) << Message().toStdString();
    EXPECT_EQ(engine.calls.size(), 1u) << "only the scan so far";
    auto* table = dialog->findChild<QTableWidget*>("confirmTable");
    ASSERT_NE(table, nullptr);
    // Each table row is flattened to one string of host, setting, current value, new value and
    // remark. A cell without an item counts as empty, so a single comparison covers the whole row.
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList line;
        for (int column = 0; column < table->columnCount(); ++column) {
            line << (table->item(row, column) ? table->item(row, column)->text() : QString());
        }
        cells << line.join('|');
    }
    EXPECT_TRUE(cells.contains("10.0.0.1|Telemetry port|6024|6100|")) << cells.join('\n').toStdString();
    // A refused row has a line with the host and the reason and nothing between, which is the run
    // of empty columns in the pattern. Exactly one such line may appear.
    EXPECT_TRUE(cells.filter(QRegularExpression("^10\\.0\\.0\\.2\\|\\|\\|\\|gateway 10\\.9\\.0\\.1 is outside")).size() == 1)
        << cells.join('\n').toStdString();
    ClickIn(dialog, "cancelButton");
    EXPECT_EQ(engine.calls.size(), 1u) << "cancelled: nothing sent";
    // Cancelling must also leave the pending edits alone, since the same write is asked for again
    // below.
    EXPECT_EQ(Cell(1, 8), "changed");

    // Shortcuts are delivered to the active window. The dialog just closed may have been that
    // window, so the main window is made active before the save keys are sent.
    QApplication::setActiveWindow(window.get());
    QTest::keySequence(window.get(), QKeySequence::Save);
    dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(engine.calls.size(), 1u);
    ClickIn(dialog, "confirmButton");
    // The confirmation turns into one call with one write. The change carries just the edited
    // fields: the port is set, the gateway is empty, and settings the user did not touch are not
    // sent as changes.
    ASSERT_EQ(engine.calls.size(), 2u);
    const auto& apply = engine.calls.back();
    EXPECT_EQ(apply.job, "apply");
    EXPECT_EQ(apply.journalPath, journal);
    ASSERT_EQ(apply.writes.size(), 1u) << "the refused row is not sent";
    EXPECT_EQ(apply.writes[0].host, "10.0.0.1");
    EXPECT_EQ(apply.writes[0].change[Field::TelemetryPort], "6100");
    EXPECT_FALSE(apply.writes[0].change[Field::Gateway]);
    // The refused row gets its status and reason as soon as the write is confirmed, before the
    // engine has answered for the other row.
    EXPECT_EQ(Cell(1, 8), "refused");
    EXPECT_TRUE(QString::fromStdString(Cell(1, 9)).contains("outside the subnet"));

    // A result carries all the settings read back from the device. The row turns ok and loses its
    // bold type because the value read back equals the one asked for.
    DeviceSettings written = FleetDevice("10.0.0.1", "00-AC-01");
    written.TelemetryPort = "6100";
    Answers({DeviceResult{"10.0.0.1", written, fleet::Status::Ok, "", ""}}, 1);
    EXPECT_EQ(Cell(0, 8), "ok");
    EXPECT_EQ(Cell(0, 1), "6100");
    EXPECT_FALSE(View()->model()->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
    // The engine was given one target, yet the summary says two: the window adds the row it
    // refused itself and counts it as failed. The 0.1 s is the default 100 ms of Answers.
    EXPECT_EQ(Status().toStdString(), "2 targets: 1 refused, 1 ok in 0.1 s; 1 failed") << "the refused row is a failure too";
}

TEST_F(FleetWindowTest, ChangesForADeviceThatNeverAnsweredAreARefusalNotAWrite) {
    ScanThree();
    // The host is not in the table, so the import adds a row for it and starts a scan to read the
    // device. That scan is the job ended on the next line.
    ASSERT_TRUE(window->ImportFrom(File("changes.csv", "host,telemetry_port\r\n10.0.0.9,6100\r\n")));
    Answers({DeviceResult{"10.0.0.9", std::nullopt, fleet::Status::NoReply, "no reply after 3 attempts", ""}}, 1);
    Click("applyButton");
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr) << Message().toStdString();
    auto* table = dialog->findChild<QTableWidget*>("confirmTable");
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), "10.0.0.9");
    EXPECT_TRUE(table->item(0, 4)->text().contains("not answered")) << table->item(0, 4)->text().toStdString();
    // With a refusal as the only line there is nothing to send, so the button is disabled. The
    // dialog still opens, because it is where the user learns the reason.
    EXPECT_FALSE(dialog->findChild<QPushButton*>("confirmButton")->isEnabled()) << "nothing to send";
    ClickIn(dialog, "cancelButton");
    // After the cancel the last call is still the scan made by the import; no write job was added.
    EXPECT_EQ(engine.calls.back().job, "scan");
}

TEST_F(FleetWindowTest, UndoRollsBackTheLastWriteJobAfterTheSameConfirmation) {
    // Pressed before any write exists, so the journal has no job to go back to and a message takes
    // the place of the plan.
    Click("undoButton");
    EXPECT_TRUE(Message().contains("no write to undo")) << Message().toStdString();
    ScanThree();
    auto& model = window->Model();
    ASSERT_TRUE(model.setData(model.index(0, 1), "6100", Qt::EditRole));
    ASSERT_TRUE(model.setData(model.index(2, 1), "6101", Qt::EditRole));
    ConfirmWrite();
    ASSERT_EQ(engine.calls.back().job, "apply");
    DeviceSettings first = FleetDevice("10.0.0.1", "00-AC-01"), third = FleetDevice("10.0.0.3", "00-AC-03");
    first.TelemetryPort = "6100";
    third.TelemetryPort = "6101";
    const std::vector<DeviceResult> results = {{"10.0.0.1", first, fleet::Status::Ok, "", ""}, {"10.0.0.3", third, fleet::Status::Ok, "", ""}};
    // An earlier job in the same journal is not this write's.
    {
        // A record of another job in the same file, so that picking any record from the journal
        // would give the wrong id. The inner scope ends this journal object before the double adds
        // its own records.
        fleet::Journal other(journal, "2026-01-01T00:00:00+00:00/1");
        other.Record("10.0.0.2", FleetDevice("10.0.0.2", "00-AC-02"), FleetDevice("10.0.0.22", "00-AC-02"),
                     fleet::Status::Pending, "");
    }
    const std::string job = "2026-12-24T10:00:00+00:00/42";
    // The write goes into the journal under its id, and the end of the job then names the same id.
    // The undo below and the new window further down must both come up with this id and not with
    // the one recorded above.
    engine.Journal(results, job);
    engine.Report(results, 2);
    engine.End(2, 100ms, {}, 0, job);
    ASSERT_TRUE(test::SpinUntil([&] { return !window->Running(); }, 5000));

    Click("undoButton");
    // An undo takes two jobs: a plan that reads the devices and, after the confirmation, the
    // rollback. While the plan runs the window counts as busy, so no write can slip in between.
    ASSERT_EQ(engine.calls.back().job, "plan") << "the devices are read first";
    EXPECT_EQ(engine.calls.back().journalJob, job);
    EXPECT_FALSE(Find<QPushButton>("applyButton")->isEnabled()) << "nothing else while they are read";
    // One device holds the write, one ignored it and holds its old value, one is gone.
    DeviceSettings ignored = FleetDevice("10.0.0.3", "00-AC-03");
    // A step holds, in this order, the host, what the device holds now, what to go back to, what
    // the journal left there, the state, the engine's words and whether the device was changed
    // since. A device that was not found has no settings at all.
    engine.EndPlan({UndoStep{"10.0.0.1", first, FleetDevice("10.0.0.1", "00-AC-01"), first, UndoStep::State::Write, "", false},
                    UndoStep{"10.0.0.3", ignored, ignored, third, UndoStep::State::AlreadyBack, "", false},
                    UndoStep{"10.0.0.9", std::nullopt, std::nullopt, std::nullopt, UndoStep::State::NotFound,
                             "no reply at 10.0.0.9", false}});
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr) << Message().toStdString();
    EXPECT_EQ(dialog->windowTitle(), "Undo the last write");
    auto* table = dialog->findChild<QTableWidget*>("confirmTable");
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 0)->text(), "10.0.0.1");
    EXPECT_EQ(table->item(0, 2)->text(), "6100") << "what the device holds now";
    EXPECT_EQ(table->item(0, 3)->text(), "6024") << "what it held before";
    EXPECT_EQ(table->item(1, 0)->text(), "10.0.0.3");
    EXPECT_EQ(table->item(1, 1)->text(), "Telemetry port");
    EXPECT_EQ(table->item(1, 2)->text(), "6024") << "it ignored the write: it holds its old value";
    EXPECT_EQ(table->item(1, 3)->text(), "");
    EXPECT_EQ(table->item(1, 4)->text(), "already back, nothing sent");
    EXPECT_EQ(table->item(2, 0)->text(), "10.0.0.9");
    EXPECT_EQ(table->item(2, 4)->text(), "not found: no reply at 10.0.0.9");
    // The three states are counted apart. The device that was not found comes under refused, and
    // the one that already holds its old value is neither written nor refused.
    EXPECT_TRUE(dialog->findChild<QLabel*>("confirmCount")->text().startsWith("1 device will be written, 1 refused, 1 already back"))
        << dialog->findChild<QLabel*>("confirmCount")->text().toStdString();
    EXPECT_EQ(engine.calls.back().job, "plan") << "nothing before the confirmation";
    ClickIn(dialog, "confirmButton");
    ASSERT_EQ(engine.calls.back().job, "rollback");
    EXPECT_EQ(engine.calls.back().journalPath, journal);
    EXPECT_EQ(engine.calls.back().journalJob, job);
    // The kind tells the window whether a rollback is an undo or a redo, while the engine is asked
    // for the same sort of job in both cases.
    EXPECT_EQ(engine.calls.back().kind, JobKind::Undo);
    Answers({}, 0);
    // A new window undoes the same job: the journal names it.
    Open();
    Click("undoButton");
    EXPECT_EQ(engine.calls.back().job, "plan");
    EXPECT_EQ(engine.calls.back().journalJob, job);
}

TEST_F(FleetWindowTest, TheClockGoesToTheSelectedRowsOnly) {
    ScanThree();
    View()->clearSelection();
    // With nothing selected the clock button starts no job: the only call is still the scan.
    Click("clockButton");
    EXPECT_EQ(engine.calls.size(), 1u);
    Select({2, 0});
    Click("clockButton");
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls.back().job, "clock");
    // Selected as row 2, then row 0, but the targets come in the table's order.
    EXPECT_EQ(engine.calls.back().targets, (std::vector<std::string>{"10.0.0.1", "10.0.0.3"}));
    // Setting the clock brings back a status and no settings. Such a result must change the status
    // and leave the row's values alone.
    Answers({DeviceResult{"10.0.0.1", std::nullopt, fleet::Status::Sent, "", ""}, DeviceResult{"10.0.0.3", std::nullopt, fleet::Status::Sent, "", ""}}, 2);
    EXPECT_EQ(Cell(0, 8), "sent");
    EXPECT_EQ(Cell(0, 4), "10.0.0.1") << "the settings stay";
    EXPECT_EQ(Cell(1, 8), "ok");
}

TEST_F(FleetWindowTest, OptionsAreKeptAndReachTheEngineAndABadAddressIsNotTaken) {
    Click("optionsButton");
    QDialog* dialog = OpenDialog("optionsDialog");
    ASSERT_NE(dialog, nullptr);
    // The first opening shows the defaults, as the folder's settings are empty at the start of
    // each test.
    EXPECT_EQ(dialog->findChild<QSpinBox*>("commandPortSpin")->value(), 4000);
    EXPECT_EQ(dialog->findChild<QSpinBox*>("timeoutSpin")->value(), 300);
    // Each number's range is tirvctl's.
    for (const auto& [spin, option] : {std::pair{"commandPortSpin", fleet::Option::Port},
                                       std::pair{"replyPortSpin", fleet::Option::ReplyPort},
                                       std::pair{"timeoutSpin", fleet::Option::Timeout},
                                       std::pair{"retriesSpin", fleet::Option::Retries},
                                       std::pair{"rateSpin", fleet::Option::Rate},
                                       std::pair{"jobsSpin", fleet::Option::Jobs}}) {
        // The limits are taken from the option table the command line program uses. A range
        // changed there and not in the dialog fails here by the name of its box.
        const auto* box = dialog->findChild<QSpinBox*>(spin);
        EXPECT_EQ(box->minimum(), fleet::OptionOf(option).low) << spin;
        EXPECT_EQ(box->maximum(), fleet::OptionOf(option).high) << spin;
    }
    // Every value differs from its default, so an option that is not stored or not handed on shows
    // up below. Zero for retries and rate is a real choice and must not be taken for a missing
    // value.
    dialog->findChild<QSpinBox*>("commandPortSpin")->setValue(4100);
    dialog->findChild<QSpinBox*>("replyPortSpin")->setValue(4101);
    dialog->findChild<QSpinBox*>("timeoutSpin")->setValue(50);
    dialog->findChild<QSpinBox*>("retriesSpin")->setValue(0);
    dialog->findChild<QSpinBox*>("rateSpin")->setValue(0);
    dialog->findChild<QSpinBox*>("jobsSpin")->setValue(8);
    dialog->findChild<QCheckBox*>("clockCheck")->setChecked(false);
    dialog->findChild<QLineEdit*>("bindEdit")->setText("127.0.0.300");
    ClickIn(dialog, "optionsOkButton");
    // The check of the address comes before anything closes: the dialog stays up with an error
    // text, and the corrected address is then accepted in the same dialog.
    EXPECT_TRUE(dialog->isVisible()) << "a bad address keeps the dialog open";
    EXPECT_FALSE(dialog->findChild<QLabel*>("optionsError")->text().isEmpty());
    dialog->findChild<QLineEdit*>("bindEdit")->setText("127.0.0.1");
    // The guarded pointer turns null when the dialog is deleted, which the loop may see before it
    // sees the dialog hidden. A plain pointer could not be asked after that.
    const QPointer<QDialog> closing(dialog);  // deleted once closed
    ClickIn(dialog, "optionsOkButton");
    EXPECT_TRUE(test::SpinUntil([&] { return closing.isNull() || !closing->isVisible(); }, 5000));

    Find<QLineEdit>("targetsEdit")->setText("127.0.0.2");
    Click("scanButton");
    // Refers to an entry of the call list, so it is read before another job can be recorded and
    // move the list's storage.
    const EngineOptions& used = engine.calls.back().options;
    EXPECT_EQ(used.devicePort, 4100);
    EXPECT_EQ(used.replyPort, 4101);
    EXPECT_EQ(used.timeoutMs, 50);
    EXPECT_EQ(used.retries, 0);
    EXPECT_EQ(used.rate, 0);
    EXPECT_EQ(used.jobs, 8);
    EXPECT_FALSE(used.clock);
    EXPECT_EQ(used.bindAddress, 0x7F000001u);

    // Stored values that fail their checks read as the defaults.
    QSettings().setValue("options/replyPort", "seventy");
    QSettings().setValue("options/jobs", 0);
    QSettings().setValue("options/bind", "somewhere");
    const EngineOptions read = LoadOptions();
    EXPECT_EQ(read.replyPort, 4000);
    EXPECT_EQ(read.jobs, 32);
    EXPECT_EQ(read.bindAddress, 0u);
}

TEST_F(FleetWindowTest, ExportWritesTheTableOrTheSelectionAndImportReadsTheNewHosts) {
    ScanThree();
    const QString all = QDir(folder).filePath("all.csv");
    ASSERT_TRUE(window->ExportTo(all, FleetWindow::Export::Devices));
    QFile file(all);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // One line for the header and one for each of the three devices, every one ended by CR LF.
    EXPECT_EQ(file.readAll().count("\r\n"), 4);
    Select({1});
    const QString one = QDir(folder).filePath("one.csv");
    ASSERT_TRUE(window->ExportTo(one, FleetWindow::Export::SelectedDevices));
    QFile selected(one);
    ASSERT_TRUE(selected.open(QIODevice::ReadOnly));
    // The line break in front ties the match to the start of a line, so the host column is what is
    // tested and not an address further along.
    EXPECT_TRUE(selected.readAll().contains("\r\n10.0.0.2,"));
    EXPECT_FALSE(window->ExportTo(QDir(folder).filePath("no/such/folder.csv"), FleetWindow::Export::Devices));
    EXPECT_TRUE(Message().contains("Cannot write")) << Message().toStdString();

    // One host is in the table and one is not. The first takes the value as a pending change,
    // while the second gets a new row and is read by a scan, the one job the import starts.
    ASSERT_TRUE(window->ImportFrom(File("changes.csv", "host,telemetry_port\r\n10.0.0.2,6100\r\n10.0.0.9,6100\r\n")));
    EXPECT_EQ(Message().toStdString(), "1 row changed, 1 device added");
    EXPECT_EQ(Cell(1, 1), "6100");
    EXPECT_EQ(Cell(3, 0), "10.0.0.9");
    EXPECT_EQ(Cell(3, 8), "reading");
    ASSERT_EQ(engine.calls.back().job, "scan");
    EXPECT_EQ(engine.calls.back().targets, std::vector<std::string>{"10.0.0.9"});
    Answers({Answer("10.0.0.9", "00-AC-09")}, 1);
    // The device answered with its own port 6024, yet the cell keeps showing the imported 6100:
    // reading a device fills in what it holds and does not drop a change waiting for it.
    EXPECT_EQ(Cell(3, 1), "6100");
    EXPECT_EQ(Cell(3, 8), "changed");

    EXPECT_FALSE(window->ImportFrom(QDir(folder).filePath("missing.csv")));
    EXPECT_TRUE(Message().contains("Cannot read")) << Message().toStdString();
}

// The window's own journal records of one job, as the engine writes them.
void Record(const std::string& journal, const std::string& job, const std::string& host, const DeviceSettings& before,
            const DeviceSettings& after, fleet::Status status) {
    fleet::Journal records(journal, job);
    // A write that was sent leaves two records, one marked pending before it and one with the
    // outcome after it. Unchanged and refused devices were not sent anything and leave one. Two
    // devices written in a job therefore make four records.
    if (status != fleet::Status::Unchanged && status != fleet::Status::Refused) {
        records.Record(host, before, after, fleet::Status::Pending, "");
    }
    records.Record(host, before, after, status, "");
}

TEST_F(FleetWindowTest, ClosingDuringAWriteAsksAndQuitsOnceTheDevicesInFlightHaveEnded) {
    ScanThree();
    auto& model = window->Model();
    ASSERT_TRUE(model.setData(model.index(0, 1), "6100", Qt::EditRole));
    ASSERT_TRUE(model.setData(model.index(1, 1), "6100", Qt::EditRole));
    ConfirmWrite();
    ASSERT_TRUE(window->Running());
    // Closing is refused while the write runs, and the question takes its place. The window
    // staying visible is what shows that the close did not go through.
    window->close();
    QDialog* question = OpenDialog("quitQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->findChild<QLabel*>("qt_msgbox_label")->text().startsWith("A write is in progress on 2 devices."))
        << question->findChild<QLabel*>("qt_msgbox_label")->text().toStdString();
    EXPECT_TRUE(window->isVisible());
    ClickIn(question, "askNoButton");
    EXPECT_TRUE(window->isVisible()) << "keep working";
    // Declining must leave the job untouched, so the engine has not been asked to stop.
    EXPECT_EQ(engine.stops, 0);

    window->close();
    ClickIn(OpenDialog("quitQuestion"), "askYesButton");
    EXPECT_EQ(engine.stops, 1) << "stopped as Stop does";
    EXPECT_TRUE(window->isVisible()) << "the devices in flight finish first";
    // A close while the window is already waiting to quit must not bring up the question again.
    // The dialogs answered earlier may still exist, so the loop tests for visibility and not for
    // presence.
    window->close();
    test::DrainEvents();
    for (QDialog* asked : window->findChildren<QDialog*>("quitQuestion")) EXPECT_FALSE(asked->isVisible()) << "asked once";
    const std::string job = "2026-12-24T10:00:00+00:00/7/1";
    DeviceSettings first = FleetDevice("10.0.0.1", "00-AC-01");
    first.TelemetryPort = "6100";
    // Just the first device goes into the journal: the second was skipped by the stop, so nothing
    // was sent to it.
    Record(journal, job, "10.0.0.1", FleetDevice("10.0.0.1", "00-AC-01"), first, fleet::Status::Ok);
    // The skipped row keeps its pending change. That is why the window, about to close by itself
    // at the end of the job, has one more question to ask.
    engine.Report({DeviceResult{"10.0.0.1", first, fleet::Status::Ok, "", ""}, DeviceResult{"10.0.0.2", std::nullopt, fleet::Status::Skipped, "not started: stopped", ""}}, 2);
    engine.End(2, 100ms, {}, 0, job);
    // The row the stop left unwritten still holds its change: dropped only when the technician says so.
    QDialog* drop = OpenDialog("dropChangesQuestion");
    ASSERT_NE(drop, nullptr);
    EXPECT_EQ(drop->findChild<QLabel*>("qt_msgbox_label")->text(), "1 row has changes not written. Quit and drop them?");
    ClickIn(drop, "askYesButton");
    ASSERT_TRUE(test::SpinUntil([&] { return !window->isVisible(); }, 5000)) << "closed once the job ended";

    // The next start undoes that write: the journal names it.
    Open();
    Click("undoButton");
    EXPECT_EQ(engine.calls.back().job, "plan");
    EXPECT_EQ(engine.calls.back().journalJob, job);
}

// The journal holds only the devices a stopped write started: the History
// says the job was stopped, after how many of how many.
TEST_F(FleetWindowTest, TheHistoryShowsAStoppedWriteAsStoppedAfterTheDevicesItEndedOfAll) {
    ScanThree();
    auto& model = window->Model();
    // SetValue returns an empty text when every row took the value, and the reason otherwise. The
    // rows are the model's own row numbers.
    ASSERT_EQ(model.SetValue({0, 1, 2}, Field::TelemetryPort, "6100"), "");
    ConfirmWrite();
    Click("stopButton");
    const std::string job = "2027-01-04T10:00:00+00:00/9";
    DeviceSettings written = FleetDevice("10.0.0.1", "00-AC-01");
    written.TelemetryPort = "6100";
    // The journal knows of one device and nothing of the other two. The total of three in the
    // history's text therefore has to come from something the window stored beside the journal.
    Record(journal, job, "10.0.0.1", FleetDevice("10.0.0.1", "00-AC-01"), written, fleet::Status::Ok);
    engine.Report({DeviceResult{"10.0.0.1", written, fleet::Status::Ok, "", ""},
                   DeviceResult{"10.0.0.2", std::nullopt, fleet::Status::Skipped, "stopped before it was sent", ""},
                   DeviceResult{"10.0.0.3", std::nullopt, fleet::Status::Skipped, "stopped before it was sent", ""}},
                  3);
    engine.End(3, 100ms, {}, 0, job);
    ASSERT_TRUE(test::SpinUntil([&] { return !window->Running(); }, 5000));
    EXPECT_TRUE(Status().contains("(stopped)")) << Status().toStdString();
    // A new window reads it from the journal and what it kept.
    window.reset();
    Open();
    window->ShowHistory();
    QDialog* history = OpenDialog("historyDialog");
    ASSERT_NE(history, nullptr) << Message().toStdString();
    auto* jobs = history->findChild<QTableWidget*>("historyJobs");
    ASSERT_EQ(jobs->rowCount(), 1);
    EXPECT_EQ(jobs->item(0, 2)->text(), "1");
    EXPECT_EQ(jobs->item(0, 3)->text(), "1 ok; stopped after 1 of 3");
}

// Quitting asks before it drops changes not written, as Remove and Clear table do.
TEST_F(FleetWindowTest, QuittingWithChangesNotWrittenAsksBeforeItDropsThem) {
    ScanThree();
    // The scan left no pending change, so the window closes at once. It is a hidden window after
    // that, and the test goes on with a new one.
    window->close();
    ASSERT_FALSE(window->isVisible()) << "nothing to lose: no question";
    Open();
    ScanThree();
    auto& model = window->Model();
    ASSERT_TRUE(model.setData(model.index(0, 1), "6100", Qt::EditRole));
    ASSERT_TRUE(model.setData(model.index(2, 3), "10.0.0.253", Qt::EditRole));
    // The menu's quit action must lead to the same question as closing the window, which is tried
    // further down.
    Find<QAction>("quitAction")->trigger();
    QDialog* question = OpenDialog("dropChangesQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->findChild<QLabel*>("qt_msgbox_label")->text(), "2 rows have changes not written. Quit and drop them?");
    ClickIn(question, "askNoButton");
    EXPECT_TRUE(window->isVisible()) << "keep working";
    // After the answer no, both pending changes are still there: asking must not drop anything by
    // itself.
    EXPECT_EQ(model.ChangedRows().size(), 2u);
    window->close();
    ClickIn(OpenDialog("dropChangesQuestion"), "askYesButton");
    EXPECT_TRUE(test::SpinUntil([&] { return !window->isVisible(); }, 5000));
}

// What of a dialog does not show whole at its size: a label or a button
// narrower or lower than its text needs, one that reaches outside the dialog
// or lies under another, or a title wider than the dialog; none: it fits.
std::vector<std::string> Clipped(QDialog* dialog) {
    // Layouts settle through queued events, so sizes are measured only after these have run.
    test::DrainEvents();
    std::vector<std::string> clipped;
    // Names a widget in a failure by its object name and its text, since many labels have no
    // object name.
    const auto name = [](QWidget* widget) {
        const auto* label = qobject_cast<QLabel*>(widget);
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        return (widget->objectName() + " '" + (label ? label->text() : button ? button->text() : QString()) + "'").toStdString();
    };
    // Room for the title bar's icon and buttons beside the title.
    if (dialog->width() < dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()) + 100) {
        clipped.push_back("the title '" + dialog->windowTitle().toStdString() + "'");
    }
    // Widgets already looked at, with their places. Each new one is compared with those before it,
    // so that every pair is tested once.
    std::vector<std::pair<QWidget*, QRect>> shown;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        auto* label = qobject_cast<QLabel*>(widget);
        auto* button = qobject_cast<QAbstractButton*>(widget);
        // Only labels and buttons are measured, and hidden ones and labels without text are passed
        // over: they show nothing that could be cut.
        if (!widget->isVisibleTo(dialog) || (!label && !button) || (label && label->text().isEmpty())) continue;
        // Only the dialog's own controls, not the cells or headers of its tables.
        if (qobject_cast<QAbstractScrollArea*>(widget->parentWidget()->parentWidget())) continue;
        // Widgets may sit in nested containers, each with coordinates of its own. Mapping to the
        // dialog makes the places comparable with each other and with the dialog's edges.
        const QRect place(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
        if (!dialog->rect().contains(place)) clipped.push_back(name(widget) + " reaches outside the dialog");
        const bool wraps = label && label->wordWrap();
        const QSize needed = widget->sizeHint();
        // A wrapping label can be narrower than its size hint and still show everything, so it is
        // judged by the height its text needs at the width it has. All others have to reach their
        // hint in both directions.
        if (wraps ? widget->height() < label->heightForWidth(widget->width())
                  : widget->width() < needed.width() || widget->height() < needed.height()) {
            clipped.push_back(name(widget) + " is cut");
        }
        for (const auto& [other, otherPlace] : shown) {
            // Rectangles that merely touch do not intersect, so neighbours without a gap between
            // them are accepted.
            if (place.intersects(otherPlace)) clipped.push_back(name(widget) + " lies over " + name(other));
        }
        shown.emplace_back(widget, place);
    }
    return clipped;
}

// The keyboard alone reaches Write in a confirmation: Tab leaves the table,
// the buttons answer their mnemonics, and Set column takes Return in its value box.
TEST_F(FleetWindowTest, TheKeyboardReachesWriteInTheConfirmationsAndSetColumnTakesReturn) {
    ScanThree();
    Select({0, 1});
    Click("setColumnButton");
    QDialog* setColumn = OpenDialog("setColumnDialog");
    ASSERT_NE(setColumn, nullptr);
    // The focused widget is looked up for the whole application, so the dialog has to be the
    // active window for the keys to land in it.
    QApplication::setActiveWindow(setColumn);
    setColumn->findChild<QComboBox*>("columnCombo")->setFocus();
    // The list starts at the telemetry port. One step down selects the H.323 port, which is column
    // 2 of the table.
    QTest::keyClick(setColumn->findChild<QComboBox*>("columnCombo"), Qt::Key_Down);  // the H.323 port
    QTest::keyClick(setColumn, Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "1721");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    test::DrainEvents();
    EXPECT_EQ(Cell(0, 2), "1721");
    EXPECT_EQ(Cell(1, 2), "1721");
    // Row 2 was not selected and keeps the port it was read with.
    EXPECT_EQ(Cell(2, 2), "6025");
    // Two rounds over the same pending changes, one for each way to the button. The second depends
    // on the first leaving the changes in place.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_W}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab to Write and Space" : "Alt+W");
        Click("applyButton");
        QDialog* confirm = OpenDialog("applyConfirmDialog");
        ASSERT_NE(confirm, nullptr);
        QApplication::setActiveWindow(confirm);
        auto* table = confirm->findChild<QTableWidget*>("confirmTable");
        // Both rounds start in the table, the place from which Tab could be caught by the cells
        // and not move on.
        table->setFocus();
        auto* write = confirm->findChild<QPushButton*>("confirmButton");
        const std::size_t calls = engine.calls.size();
        if (key == Qt::Key_Tab) {
            // Stops as soon as the button has the focus. The limit of four lets other controls
            // come first but ends the loop if Tab is stuck in the table.
            for (int i = 0; i < 4 && QApplication::focusWidget() != write; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), write) << "Tab leaves the table for the buttons";
            QTest::keyClick(write, Qt::Key_Space);
        } else {
            EXPECT_EQ(write->shortcut(), QKeySequence(Qt::ALT | Qt::Key_W));
            // Sent to the table and not to the button, to show that the mnemonic works from where
            // the focus is.
            QTest::keyClick(table, Qt::Key_W, Qt::AltModifier);
        }
        // A mnemonic presses its button as a click shown for a moment.
        test::SpinUntil([&] { return engine.calls.size() > calls; }, 5000);
        ASSERT_EQ(engine.calls.size(), calls + 1);
        EXPECT_EQ(engine.calls.back().job, "apply");
        // Ends the write without any result, so the rows still hold their changes and the next
        // round has something to confirm.
        Answers({}, 2);
    }
}

// The confirmation lists the rows in the table's order with room for an
// address; a row's detail stands until its next one comes, so a filter on it
// keeps matching while the row is changed and written.
TEST_F(FleetWindowTest, TheConfirmationFollowsTheTablesOrderAndAMovedFromFilterKeepsMatchingDuringAWrite) {
    ScanThree();
    auto& model = window->Model();
    // The values are set by model row before the sorting. Sorting afterwards changes the order in
    // the view and leaves the model's rows as they were.
    ASSERT_EQ(model.SetValue({0, 1, 2}, Field::TelemetryPort, "6100"), "");
    View()->sortByColumn(DevicesModel::kHostColumn, Qt::DescendingOrder);
    Click("applyButton");
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    auto* table = dialog->findChild<QTableWidget*>("confirmTable");
    ASSERT_EQ(table->rowCount(), 3);
    std::vector<std::string> hosts;
    for (int row = 0; row < table->rowCount(); ++row) hosts.push_back(table->item(row, 0)->text().toStdString());
    EXPECT_EQ(hosts, (std::vector<std::string>{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
    // The longest possible dotted address is the measure, so the column is wide enough for hosts
    // longer than the ones in this test.
    EXPECT_GT(table->horizontalHeader()->sectionSize(0), table->fontMetrics().horizontalAdvance("255.255.255.255"));
    ClickIn(dialog, "confirmButton");
    DeviceSettings moved = FleetDevice("10.0.0.21", "00-AC-01");
    moved.TelemetryPort = "6100";
    DeviceSettings second = FleetDevice("10.0.0.2", "00-AC-02");
    second.TelemetryPort = "6100";
    DeviceSettings third = FleetDevice("10.0.0.3", "00-AC-03");
    third.TelemetryPort = "6100";
    // The first result is reported under the host the device had, with the new address as its last
    // field. The row is then known by the new host, which is how it is looked up below.
    Answers({DeviceResult{"10.0.0.1", moved, fleet::Status::Ok, "moved from 10.0.0.1 to 10.0.0.21", "10.0.0.21"},
             DeviceResult{"10.0.0.2", second, fleet::Status::Ok, "", ""},
             DeviceResult{"10.0.0.3", third, fleet::Status::Ok, "", ""}},
            3);
    Find<QLineEdit>("filterEdit")->setText("moved from");
    ASSERT_EQ(View()->model()->rowCount(), 1);
    // A model row and not a view row: with the filter on, the same device is row 0 in the view.
    const int row = *model.RowOf("10.0.0.21");
    ASSERT_TRUE(model.setData(model.index(row, 1), "6200", Qt::EditRole));
    EXPECT_EQ(View()->model()->rowCount(), 1) << "a changed row keeps its detail";
    ConfirmWrite();
    ASSERT_TRUE(window->Running());
    EXPECT_EQ(View()->model()->rowCount(), 1) << "kept while the write runs";
    moved.TelemetryPort = "6200";
    // The result has an empty detail that replaces the old text, so the row no longer matches the
    // filter and leaves the view.
    Answers({DeviceResult{"10.0.0.21", moved, fleet::Status::Ok, "", ""}}, 1);
    EXPECT_EQ(View()->model()->rowCount(), 0) << "the new detail came";
}

// Every dialog opens at a size that shows its contents whole, in English and in Russian.
TEST_F(FleetWindowTest, EveryDialogFitsItsContentsInEnglishAndRussian) {
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // The window of the round before goes first, so that no widget is left that was built
        // under the other language.
        window.reset();
        Speak(locale);
        Open();
        ScanThree();
        // Comparing with an empty list makes the failure print each cut or overlapping control by
        // name, along with the size of the dialog.
        const auto fits = [this](const char* name) {
            QDialog* dialog = OpenDialog(name);
            if (dialog == nullptr) return ADD_FAILURE() << "no " << name;
            EXPECT_EQ(Clipped(dialog), std::vector<std::string>{}) << name << " at " << dialog->width() << "x"
                                                                  << dialog->height();
        };
        Select({0, 1, 2});
        Click("setColumnButton");
        fits("setColumnDialog");
        // Closed without applying, so that the next dialog opens over an unchanged table.
        OpenDialog("setColumnDialog")->reject();
        Click("numberButton");
        QDialog* number = OpenDialog("numberDialog");
        ASSERT_NE(number, nullptr);
        // Each preview: one line, in use passed over, the subnet's ends passed over and its warning, an error.
        for (const char* first : {"10.0.0.50", "10.0.0.1", "10.0.0.254", "10.0.0"}) {
            number->findChild<QLineEdit*>("firstAddressEdit")->setText(first);
            SCOPED_TRACE(first);
            fits("numberDialog");
        }
        number->reject();
        Click("optionsButton");
        fits("optionsDialog");
        OpenDialog("optionsDialog")->reject();
        // One row refused and one to be written, so the confirmation shows both kinds of lines,
        // and with them its longest remark.
        ASSERT_TRUE(window->Model().setData(window->Model().index(0, 3), "10.9.0.1", Qt::EditRole));
        ASSERT_TRUE(window->Model().setData(window->Model().index(1, 1), "6100", Qt::EditRole));
        Click("applyButton");
        fits("applyConfirmDialog");
        OpenDialog("applyConfirmDialog")->reject();
        // Two bad values are needed: with more than one refusal the import lists them in a dialog.
        EXPECT_FALSE(window->ImportFrom(File("bad.csv", "host,telemetry_port,gateway\r\n10.0.0.1,99999,\r\n10.0.0.2,,10.0.0.300\r\n")));
        fits("importProblemsDialog");
        OpenDialog("importProblemsDialog")->reject();
        const DeviceSettings before = FleetDevice("10.0.0.1", "00-AC-01");
        DeviceSettings after = before;
        after.TelemetryPort = "6100";
        // The history needs at least one job to show, and no write is run in this test.
        Record(journal, "2026-12-24T10:00:00+00:00/7", "10.0.0.1", before, after, fleet::Status::Ok);
        window->ShowHistory();
        fits("historyDialog");
        OpenDialog("historyDialog")->reject();
        window->Model().Revert({0, 1});
    }
}

TEST_F(FleetWindowTest, UndoTakesTheJournalsNewestWriteAndAfterAnUndoOffersRedo) {
    const DeviceSettings before = FleetDevice("10.0.0.1", "00-AC-01");
    DeviceSettings after = before;
    after.TelemetryPort = "6100";
    // The records are written straight to the file while the window of SetUp is open; a new window
    // is opened below to read them from the start.
    Record(journal, "2026-12-24T10:00:00+00:00/1/1", "10.0.0.1", before, after, fleet::Status::Ok);
    // A later job that sent nothing is no write to undo.
    Record(journal, "2026-12-24T10:05:00+00:00/1/2", "10.0.0.1", after, after, fleet::Status::Unchanged);
    // A setting left by an older version names no job any more.
    QSettings().setValue("journal/lastJob", "2026-01-01T00:00:00+00:00/1");
    Open();
    EXPECT_EQ(Find<QPushButton>("undoButton")->text(), "Undo last write");
    Click("undoButton");
    ASSERT_EQ(engine.calls.back().job, "plan");
    EXPECT_EQ(engine.calls.back().journalJob, "2026-12-24T10:00:00+00:00/1/1");
    engine.EndPlan({UndoStep{"10.0.0.1", after, before, after, UndoStep::State::Write, "", false}});
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    ClickIn(dialog, "confirmButton");
    ASSERT_EQ(engine.calls.back().job, "rollback");
    EXPECT_EQ(engine.calls.back().kind, JobKind::Undo);
    // Recorded before the job ends, because the button's text is checked right after the end and
    // follows the newest write in the journal. The ending of the id tells an undo from a plain
    // write.
    Record(journal, "2026-12-24T10:10:00+00:00/1/3/undo", "10.0.0.1", after, before, fleet::Status::Ok);
    Answers({DeviceResult{"10.0.0.1", before, fleet::Status::Ok, "", ""}}, 1);

    EXPECT_EQ(Find<QPushButton>("undoButton")->text(), "Redo") << "a second undo is no redo in disguise";
    Click("undoButton");
    ASSERT_EQ(engine.calls.back().job, "plan");
    EXPECT_EQ(engine.calls.back().journalJob, "2026-12-24T10:10:00+00:00/1/3/undo");
    // The settings have changed places compared with the undo: the device holds the old value now
    // and is to go back to the written one.
    engine.EndPlan({UndoStep{"10.0.0.1", before, after, before, UndoStep::State::Write, "", false}});
    dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Redo the undone write");
    ClickIn(dialog, "confirmButton");
    EXPECT_EQ(engine.calls.back().kind, JobKind::Redo);
    // An id ending in redo counts as a write again, so the button returns to its first text and
    // the next press would undo it.
    Record(journal, "2026-12-24T10:15:00+00:00/1/4/redo", "10.0.0.1", before, after, fleet::Status::Ok);
    Answers({}, 0);
    EXPECT_EQ(Find<QPushButton>("undoButton")->text(), "Undo last write") << "a redo is a write to undo";
}

// The plan says what tirvctl's dry run says: the engine's warnings above
// the buttons, each step's words beside it, and for a device changed by hand
// since the journal the choice to keep it as it is, off at first; the undo's
// warnings go to the status bar, every one.
TEST_F(FleetWindowTest, AnUndosPlanShowsTheEnginesWordsAndOffersToKeepADeviceChangedSince) {
    ScanThree();
    const DeviceSettings before = FleetDevice("10.0.0.1", "00-AC-01");
    // Three different ports tell the columns apart: 6024 before the write, 7100 as the journal
    // left it and 7200 set since by hand. The dialog must show 7200 as the current value and 6024
    // as the new one.
    DeviceSettings after = before, now = before;
    after.TelemetryPort = "7100";
    now.TelemetryPort = "7200";
    Record(journal, "2026-12-24T10:00:00+00:00/1/1", "10.0.0.1", before, after, fleet::Status::Ok);
    // The engine speaks of telemetry_port; the window is expected to put the caption in its place
    // in the table, the warnings and the message alike.
    const std::string words = "telemetry_port 7200, the journal left 7100: changed since";
    const std::vector<std::string> warnings = {"journal 'j.csv': the last record (line 4) is cut short; it is left out",
                                               "10.0.0.1: " + words + "; written back all the same"};
    // Nothing is added to the journal in the first round, so the second press of the button finds
    // the same write to undo.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "written back");
        Click("undoButton");
        ASSERT_EQ(engine.calls.back().job, "plan");
        const DeviceSettings other = FleetDevice("10.0.0.2", "00-AC-02");
        DeviceSettings otherNow = other;
        otherNow.TelemetryPort = "7100";
        // The flag at the end of a step marks a device changed since the write, and one such step
        // is enough for the choice to appear. The second device is unmarked and is written in
        // either case.
        engine.EndPlan({UndoStep{"10.0.0.1", now, before, after, UndoStep::State::Write, words, true},
                        UndoStep{"10.0.0.2", otherNow, other, otherNow, UndoStep::State::Write, "", false}},
                       warnings);
        QDialog* dialog = OpenDialog("applyConfirmDialog");
        ASSERT_NE(dialog, nullptr);
        auto* table = dialog->findChild<QTableWidget*>("confirmTable");
        ASSERT_EQ(table->rowCount(), 2);
        EXPECT_EQ(table->item(0, 2)->text(), "7200") << "what it holds now";
        EXPECT_EQ(table->item(0, 3)->text(), "6024");
        EXPECT_EQ(table->item(0, 4)->text().toStdString(), "Telemetry port 7200, the journal left 7100: changed since");
        EXPECT_EQ(dialog->findChild<QLabel*>("confirmWarnings")->text().toStdString(),
                  "Warning: journal 'j.csv': the last record (line 4) is cut short; it is left out\n"
                  "Warning: 10.0.0.1: Telemetry port 7200, the journal left 7100: changed since; written back all the same");
        auto* box = dialog->findChild<QCheckBox*>("confirmChoice");
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isChecked()) << "written back unless asked, as tirvctl";
        // Read anew at each call, because ticking the box changes the count: of two devices to
        // write, one moves over to the kept ones.
        const auto count = [&] { return dialog->findChild<QLabel*>("confirmCount")->text().toStdString(); };
        EXPECT_TRUE(count().starts_with("2 devices will be written, 0 refused.")) << count();
        box->setChecked(keep);
        if (keep) {
            EXPECT_TRUE(count().starts_with("1 device will be written, 0 refused, 1 kept as they are.")) << count();
        }
        ClickIn(dialog, "confirmButton");
        ASSERT_EQ(engine.calls.back().job, "rollback");
        // The choice reaches the engine as one flag for the whole job and not as a shortened list
        // of devices.
        EXPECT_EQ(engine.calls.back().keepChanged, keep);
        engine.Report({DeviceResult{"10.0.0.1", now, keep ? fleet::Status::Skipped : fleet::Status::Ok, words, ""}}, 1);
        engine.End(1, 100ms, {}, 0, {}, warnings);
        ASSERT_TRUE(test::SpinUntil([&] { return !window->Running(); }, 5000));
        // The same warnings as in the dialog, here joined by semicolons into one line and without
        // the word in front.
        EXPECT_EQ(Message().toStdString(),
                  "journal 'j.csv': the last record (line 4) is cut short; it is left out; 10.0.0.1: Telemetry port 7200, "
                  "the journal left 7100: changed since; written back all the same");
    }
    // Nothing changed since: nothing to keep.
    Click("undoButton");
    engine.EndPlan({UndoStep{"10.0.0.1", after, before, after, UndoStep::State::Write, "", false}});
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    // With no step marked and no warnings the two controls are absent altogether, not merely
    // hidden.
    EXPECT_EQ(dialog->findChild<QCheckBox*>("confirmChoice"), nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("confirmWarnings"), nullptr);
    ClickIn(dialog, "cancelButton");
}

TEST_F(FleetWindowTest, AnUndoneDeviceTheTableDoesNotHoldIsNamedWhenItFailsAndOnlyThen) {
    ScanThree();
    const DeviceSettings before = FleetDevice("10.0.0.1", "00-AC-01");
    DeviceSettings after = before;
    after.TelemetryPort = "6100";
    Record(journal, "2026-12-24T10:00:00+00:00/1/1", "10.0.0.1", before, after, fleet::Status::Ok);
    Click("undoButton");
    ASSERT_EQ(engine.calls.back().job, "plan");
    engine.EndPlan({UndoStep{"10.0.0.1", after, before, after, UndoStep::State::Write, "", false}});
    ClickIn(OpenDialog("applyConfirmDialog"), "confirmButton");
    ASSERT_EQ(engine.calls.back().job, "rollback");
    // A failure in the table shows in its row; one put back needs no word.
    Answers({DeviceResult{"10.0.0.1", std::nullopt, fleet::Status::Refused, "shown in its row", ""},
             DeviceResult{"10.0.0.8", std::nullopt, fleet::Status::Ok, "", ""},
             DeviceResult{"10.0.0.9", std::nullopt, fleet::Status::NoReply, "not found where the journal has seen it: no reply at 10.0.0.9", ""}},
            3);
    EXPECT_EQ(Message(), "10.0.0.9 ended no-reply: not found where the journal has seen it: no reply at 10.0.0.9");
    EXPECT_EQ(Cell(0, 9), "shown in its row");
}

TEST_F(FleetWindowTest, HistoryListsTheJobsNewestFirstWithTheirRowsAndUndoesOrExportsOne) {
    const DeviceSettings before = FleetDevice("10.0.0.1", "00-AC-01");
    DeviceSettings after = before;
    after.Gateway = "10.0.0.1";
    // The first job has two devices with different outcomes, so the history has something to count
    // and two rows to show.
    Record(journal, "2026-12-24T10:00:00+00:00/1/1", "10.0.0.1", before, after, fleet::Status::Ok);
    Record(journal, "2026-12-24T10:00:00+00:00/1/1", "10.0.0.2", FleetDevice("10.0.0.2", "00-AC-02"),
           FleetDevice("10.0.0.2", "00-AC-02"), fleet::Status::Mismatch);
    // Recorded last, so a list in the order of the file would put it at the bottom. It is also the
    // job the plain undo button would take.
    Record(journal, "2026-12-24T10:10:00+00:00/1/2/undo", "10.0.0.1", after, before, fleet::Status::Ok);
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier);
    QDialog* dialog = OpenDialog("historyDialog");
    ASSERT_NE(dialog, nullptr) << Message().toStdString();
    auto* jobs = dialog->findChild<QTableWidget*>("historyJobs");
    ASSERT_EQ(jobs->rowCount(), 2);
    EXPECT_EQ(jobs->item(0, 1)->text(), "2026-12-24T10:10:00+00:00/1/2/undo") << "newest first";
    EXPECT_EQ(jobs->item(0, 4)->text(), "undo");
    EXPECT_EQ(jobs->item(1, 2)->text(), "2");
    EXPECT_EQ(jobs->item(1, 3)->text(), "1 ok, 1 mismatch");
    EXPECT_EQ(jobs->item(1, 4)->text(), "");
    // The lower table follows the current row of the upper one; row 1 is the older job with its
    // two devices.
    jobs->setCurrentCell(1, 0);
    auto* rows = dialog->findChild<QTableWidget*>("historyRows");
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->item(0, 0)->text(), "10.0.0.1");
    EXPECT_EQ(rows->item(0, 1)->text(), "Gateway");
    EXPECT_EQ(rows->item(0, 2)->text(), "10.0.0.254");
    EXPECT_EQ(rows->item(0, 3)->text(), "10.0.0.1");
    EXPECT_EQ(rows->item(0, 4)->text(), "ok");
    EXPECT_EQ(rows->item(1, 4)->text(), "mismatch");

    const QString saved = QDir(folder).filePath("job");
    // Takes the whole journal as read from the file and picks one job by its id. The name is given
    // without a suffix, and the file is found with .csv added.
    ASSERT_TRUE(window->ExportJob(saved, "2026-12-24T10:00:00+00:00/1/1", *ReadJournalFile(journal).value));
    QFile file(saved + ".csv");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the suffix added";
    const auto records = fleet::ReadJournal(file.readAll().toStdString());
    ASSERT_TRUE(records.value) << records.error;
    // Two devices with a pending record and an outcome each. The records of the undo job in the
    // same journal are not among them.
    EXPECT_EQ(records.value->size(), 4u) << "the job's records only, in the journal's form";

    // Works on the job selected above, not on the newest one, so the id expected below is the
    // older job's.
    ClickIn(dialog, "historyUndoButton");
    ASSERT_EQ(engine.calls.back().job, "plan");
    EXPECT_EQ(engine.calls.back().journalJob, "2026-12-24T10:00:00+00:00/1/1");
    engine.EndPlan({UndoStep{"10.0.0.1", after, before, after, UndoStep::State::Write, "", false}});
    dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Undo the write 2026-12-24T10:00:00+00:00/1/1");
}

TEST_F(FleetWindowTest, TheConfirmationRefusesRowsMarkedAsSharingAnAddressOrMacAndShowsBytesEscaped) {
    Find<QLineEdit>("targetsEdit")->setText("10.0.0.1-4");
    Click("scanButton");
    // The MAC of the last two devices contains a tab, line breaks and an escape character, and it
    // is the same for both. One answer thus serves the test of shared MACs and that of unprintable
    // bytes.
    Answers({Answer("10.0.0.1", "00-AC-01"), Answer("10.0.0.2", "00-AC-02"), Answer("10.0.0.3", "00\t1B\r2C\n3D\x1b"),
             Answer("10.0.0.4", "00\t1B\r2C\n3D\x1b")},
            4);
    auto& model = window->Model();
    ASSERT_TRUE(model.setData(model.index(0, 4), "10.0.0.2", Qt::EditRole));  // onto another's address
    ASSERT_TRUE(model.setData(model.index(2, 1), "6100", Qt::EditRole));      // a device whose MAC is shared
    ASSERT_TRUE(model.setData(model.index(1, 5), "10.0.0.200", Qt::EditRole));  // the other holder: refused too
    Click("applyButton");
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    // Three changed rows, three refusals. The fourth device shares its MAC as well but has no
    // change, so it is not part of the write and is not counted.
    EXPECT_TRUE(dialog->findChild<QLabel*>("confirmCount")->text().startsWith("0 devices will be written, 3 refused"))
        << dialog->findChild<QLabel*>("confirmCount")->text().toStdString();
    auto* table = dialog->findChild<QTableWidget*>("confirmTable");
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList line;
        for (int column = 0; column < table->columnCount(); ++column) line << table->item(row, column)->text();
        cells << line.join('|');
    }
    // Both holders of the address are refused and each names the other. The clash is with a
    // planned address: device .1 has not moved to .2 yet.
    EXPECT_TRUE(cells.contains("10.0.0.1||||same IP address as 10.0.0.2")) << cells.join('\n').toStdString();
    EXPECT_TRUE(cells.contains("10.0.0.2||||same IP address as 10.0.0.1")) << cells.join('\n').toStdString();
    EXPECT_TRUE(cells.contains("10.0.0.3||||same MAC as 10.0.0.4")) << cells.join('\n').toStdString();
    EXPECT_TRUE(cells.contains("10.0.0.1|IP address|10.0.0.1|10.0.0.2|refused")) << "the caption, not the column name";
    for (const QString& line : cells) {
        // Codes below 0x20 are control characters. None may reach a cell, where a line break or a
        // tab would garble the row.
        for (const QChar c : line) EXPECT_GE(c.unicode(), 0x20) << line.toStdString();
    }
    EXPECT_FALSE(dialog->findChild<QPushButton*>("confirmButton")->isEnabled());
    ClickIn(dialog, "cancelButton");
    // Row 1 no longer shares its address once row 0 is reverted: it is
    // written, and the row whose MAC is shared is refused, its mark saying why once.
    model.Revert({0});
    Click("applyButton");
    dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->findChild<QLabel*>("confirmCount")->text().startsWith("1 device will be written, 1 refused"))
        << dialog->findChild<QLabel*>("confirmCount")->text().toStdString();
    ClickIn(dialog, "confirmButton");
    ASSERT_EQ(engine.calls.back().job, "apply");
    // Only the second device is left to write: its own change was fine and was held back by the
    // clash alone.
    ASSERT_EQ(engine.calls.back().writes.size(), 1u);
    EXPECT_EQ(engine.calls.back().writes[0].host, "10.0.0.2");
    EXPECT_EQ(Cell(2, 8), "refused");
    EXPECT_EQ(Cell(2, 9), "same MAC as 10.0.0.4") << "the setting by its caption";
    Answers({}, 1);
    // A device's bytes in a message are escaped as tirvctl shows them.
    model.SetValue({2}, Field::MAC, QString::fromLatin1("00\t11\x1b"));
    // The refused value holds a tab, which must appear as the four characters \x09 and not as the
    // byte itself.
    EXPECT_TRUE(Message().contains("\\x09")) << Message().toStdString();
    EXPECT_FALSE(Message().contains('\t'));
}

TEST_F(FleetWindowTest, ImportRefusesAJournalAndTakesNothingFromIt) {
    ScanThree();
    Record(journal, "2026-12-24T10:00:00+00:00/1/1", "10.0.0.1", FleetDevice("10.0.0.1", "00-AC-01"),
           FleetDevice("10.0.0.1", "00-AC-01"), fleet::Status::Ok);
    QFile in(QString::fromStdString(journal));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The copy has another name and folder entry than the window's own journal, so the refusal has
    // to come from what the file contains.
    const QString path = File("journal-copy.csv", in.readAll());
    EXPECT_FALSE(window->ImportFrom(path));
    EXPECT_TRUE(Message().startsWith(path + " is a journal of writes")) << Message().toStdString();
    EXPECT_TRUE(Message().contains("History")) << Message().toStdString();
    // Refused as a whole: no pending change, no added row and no scan, though the hosts in the
    // journal could have been read as rows.
    EXPECT_TRUE(window->Model().ChangedRows().empty());
    EXPECT_EQ(window->Model().rowCount(), 3);
    EXPECT_EQ(engine.calls.size(), 1u) << "no read of the journal's hosts";
}

TEST_F(FleetWindowTest, ExportsFollowTheTablesOrderAndAddTheSuffix) {
    ScanThree();
    auto& model = window->Model();
    ASSERT_TRUE(model.setData(model.index(0, 1), "6100", Qt::EditRole));
    View()->sortByColumn(0, Qt::DescendingOrder);
    // Parses the file the way the program does. A file that cannot be parsed gives an empty list,
    // so the size check reports it before any row is accessed.
    const auto read = [&](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return fleet::ParseCsv(file.readAll().toStdString()).value.value_or(std::vector<std::vector<std::string>>{});
    };
    // Without a suffix the file gets .csv, while the .txt given below is kept as it is.
    ASSERT_TRUE(window->ExportTo(QDir(folder).filePath("devices"), FleetWindow::Export::Devices));
    const auto devices = read(QDir(folder).filePath("devices.csv"));
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[1][0], "10.0.0.3") << "in the table's order";
    EXPECT_EQ(devices[3][1], "6024") << "the device's value";
    ASSERT_TRUE(window->ExportTo(QDir(folder).filePath("changes.txt"), FleetWindow::Export::Changes));
    const auto changes = read(QDir(folder).filePath("changes.txt"));
    // Only the columns with a change appear beside the host, so the file can be imported again
    // without touching other settings.
    EXPECT_EQ(changes, (std::vector<std::vector<std::string>>{{"host", "telemetry_port"}, {"10.0.0.1", "6100"}}));
    model.Revert({0});
    EXPECT_FALSE(window->ExportTo(QDir(folder).filePath("none.csv"), FleetWindow::Export::Changes));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("none.csv"))) << "no file for no changes";
}

TEST_F(FleetWindowTest, DeleteRemovesTheSelectedRowsAfterAskingAndClearAsksWhenChangesWouldGo) {
    ScanThree();
    Select({0, 2});
    View()->setFocus();
    // The key acts only when the table has the focus, as Escape does.
    QTest::keyClick(View(), Qt::Key_Delete);
    QDialog* question = OpenDialog("removeQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->findChild<QLabel*>("qt_msgbox_label")->text(), "Remove 2 rows?");
    ClickIn(question, "askNoButton");
    EXPECT_EQ(View()->model()->rowCount(), 3);
    ASSERT_TRUE(window->Model().setData(window->Model().index(0, 1), "6100", Qt::EditRole));
    // Rows 0 and 2 are still selected from above, as the declined question left the selection
    // alone. One of them now has a change, which the question has to mention.
    window->RemoveSelected();
    question = OpenDialog("removeQuestion");
    EXPECT_TRUE(question->findChild<QLabel*>("qt_msgbox_label")->text().contains("1 of them has changes not written; it is dropped."));
    ClickIn(question, "askYesButton");
    ASSERT_EQ(View()->model()->rowCount(), 1);
    EXPECT_EQ(Cell(0, 0), "10.0.0.2");

    // The remaining row has no change, so the table is emptied at once. The question comes only in
    // the second round, after an edit.
    window->ClearTable();
    EXPECT_EQ(View()->model()->rowCount(), 0) << "nothing pending: no question";
    ScanThree();
    ASSERT_TRUE(window->Model().setData(window->Model().index(1, 1), "6100", Qt::EditRole));
    window->ClearTable();
    ClickIn(OpenDialog("clearQuestion"), "askYesButton");
    EXPECT_EQ(View()->model()->rowCount(), 0);
}

TEST_F(FleetWindowTest, WhileAWriteRunsOnlyStopActsAndTheTableTakesNoEdit) {
    ScanThree();
    auto& model = window->Model();
    ASSERT_TRUE(model.setData(model.index(0, 1), "6100", Qt::EditRole));
    // The write is left running on purpose; all checks down to the result below are made in that
    // state.
    ConfirmWrite();
    ASSERT_TRUE(window->Running());
    for (const char* name : {"scanButton", "applyButton", "clockButton", "undoButton", "setColumnButton", "numberButton",
                             "revertButton", "optionsButton", "targetsEdit"}) {
        EXPECT_FALSE(Find<QWidget>(name)->isEnabled()) << name;
    }
    for (const char* name : {"importAction", "removeAction", "clearAction"}) EXPECT_FALSE(Find<QAction>(name)->isEnabled()) << name;
    EXPECT_TRUE(Find<QPushButton>("stopButton")->isEnabled());
    // Tested twice: the view must not offer to edit, and the model must refuse a value set from
    // code, which does not pass through the view.
    EXPECT_FALSE(View()->model()->flags(View()->model()->index(1, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(1, 1), "6200", Qt::EditRole));
    Select({0});
    View()->setFocus();
    QTest::keyClick(View(), Qt::Key_Escape);
    // The selected row holds the very change being written. Dropping it now would leave the result
    // with nothing to be compared with.
    EXPECT_EQ(Cell(0, 1), "6100") << "no revert while the write runs";
    DeviceSettings written = FleetDevice("10.0.0.1", "00-AC-01");
    written.TelemetryPort = "6100";
    Answers({DeviceResult{"10.0.0.1", written, fleet::Status::Ok, "", ""}}, 1);
    EXPECT_TRUE(Find<QPushButton>("revertButton")->isEnabled());
    EXPECT_TRUE(model.setData(model.index(1, 1), "6200", Qt::EditRole));

    // A scan leaves editing open.
    Find<QLineEdit>("targetsEdit")->setText("10.0.0.9");
    Click("scanButton");
    // The contrast to a write: a scan changes nothing on the devices, so edits and reverts stay
    // possible while it runs.
    EXPECT_TRUE(Find<QPushButton>("revertButton")->isEnabled());
    EXPECT_TRUE(model.setData(model.index(2, 1), "6300", Qt::EditRole));
    Answers({}, 1);
}

TEST_F(FleetWindowTest, TheTargetsBoxTakesCommasAndSpaces) {
    struct Case {
        const char* typed;
        std::vector<std::string> targets;
    };
    // A comma with a space, a comma alone, and blanks and doubled commas around the names. None of
    // them may produce an empty target.
    const Case cases[] = {
        {"198.19.61.88-95, 198.19.61.10", {"198.19.61.88-95", "198.19.61.10"}},
        {"10.0.0.1,10.0.0.2", {"10.0.0.1", "10.0.0.2"}},
        {" gw-printer ,, 10.0.0.0/30 ", {"gw-printer", "10.0.0.0/30"}},
    };
    for (const Case& c : cases) {
        Find<QLineEdit>("targetsEdit")->setText(c.typed);
        Click("scanButton");
        ASSERT_EQ(engine.calls.back().job, "scan");
        EXPECT_EQ(engine.calls.back().targets, c.targets) << c.typed;
        Answers({}, 0);
    }
}

TEST_F(FleetWindowTest, AWritesFailedRowsAreCountedShownAndWrittenAgain) {
    ScanThree();
    auto& model = window->Model();
    ASSERT_TRUE(model.setData(model.index(0, 1), "6100", Qt::EditRole));
    ASSERT_TRUE(model.setData(model.index(1, 1), "6100", Qt::EditRole));
    ConfirmWrite();
    DeviceSettings written = FleetDevice("10.0.0.1", "00-AC-01");
    written.TelemetryPort = "6100";
    // The second device answered but still holds its old port, so it counts as failed and keeps
    // its change, which is what allows it to be written again.
    Answers({DeviceResult{"10.0.0.1", written, fleet::Status::Ok, "", ""},
             DeviceResult{"10.0.0.2", FleetDevice("10.0.0.2", "00-AC-02"), fleet::Status::Mismatch,
                          "reads back telemetry_port 6024 (written 6100)", ""}},
            2);
    EXPECT_TRUE(Status().endsWith("; 1 failed")) << Status().toStdString();
    ASSERT_TRUE(Find<QPushButton>("showFailedButton")->isVisible());
    Click("showFailedButton");
    // The button works by ticking the filter's box, so the user can see why rows are missing and
    // can untick it.
    EXPECT_TRUE(Find<QCheckBox>("failedOnlyCheck")->isChecked());
    ASSERT_EQ(View()->model()->rowCount(), 1);
    EXPECT_EQ(Cell(0, 0), "10.0.0.2");
    EXPECT_EQ(Find<QLabel>("shownLabel")->text(), "shown 1 of 3");
    Click("retryButton");
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Write the failed rows again");
    ClickIn(dialog, "confirmButton");
    ASSERT_EQ(engine.calls.back().job, "apply");
    // Three rows in the table, one of them failed: the retry sends that one and leaves the written
    // device alone.
    ASSERT_EQ(engine.calls.back().writes.size(), 1u);
    EXPECT_EQ(engine.calls.back().writes[0].host, "10.0.0.2");
    Answers({}, 1);
}

// Failed is every row whose change did not reach its device: refused here
// or by the engine, read back otherwise, undone, silent, lost or never sent.
TEST_F(FleetWindowTest, FailedCountsShowsAndRetriesEveryDeviceThatDidNotTakeTheChange) {
    std::vector<DeviceResult> found;
    for (int i = 1; i <= 8; ++i) {
        const std::string host = "10.0.0." + std::to_string(i);
        found.push_back(Answer(host, i >= 7 ? "00-AC-77" : "00-AC-0" + std::to_string(i)));  // 7 and 8 share a MAC
    }
    Find<QLineEdit>("targetsEdit")->setText("10.0.0.1-8");
    Click("scanButton");
    Answers(found, 8);
    auto& model = window->Model();
    std::vector<int> all;
    for (int row = 0; row < 8; ++row) all.push_back(row);
    ASSERT_EQ(model.SetValue(all, Field::TelemetryPort, "6100"), "");
    ConfirmWrite();
    // Eight changed rows less the two with a shared MAC.
    ASSERT_EQ(engine.calls.back().writes.size(), 6u) << "the two rows of one MAC are refused before sending";
    DeviceSettings written = FleetDevice("10.0.0.1", "00-AC-01");
    written.TelemetryPort = "6100";
    const auto before = [](int i) { return FleetDevice("10.0.0." + std::to_string(i), "00-AC-0" + std::to_string(i)); };
    // One device for each outcome. Of the six, only the first took the change, so five failed, and
    // with the two refused before sending that makes seven.
    Answers({DeviceResult{"10.0.0.1", written, fleet::Status::Ok, "", ""},
             DeviceResult{"10.0.0.2", before(2), fleet::Status::Mismatch, "reads back telemetry_port 6024", ""},
             DeviceResult{"10.0.0.3", before(3), fleet::Status::Reverted, "the move was undone", ""},
             DeviceResult{"10.0.0.4", std::nullopt, fleet::Status::NoReply, "no reply after 3 attempts", ""},
             DeviceResult{"10.0.0.5", std::nullopt, fleet::Status::Lost, "neither address answers", ""},
             DeviceResult{"10.0.0.6", std::nullopt, fleet::Status::Skipped, "not started: stopped", ""}},
            6);
    EXPECT_TRUE(Status().startsWith("8 targets: 2 refused, 1 ok, 1 mismatch, 1 reverted, 1 no-reply, 1 lost, 1 skipped"))
        << Status().toStdString();
    EXPECT_TRUE(Status().endsWith("; 7 failed")) << Status().toStdString();
    Click("showFailedButton");
    std::vector<std::string> shown;
    for (int row = 0; row < View()->model()->rowCount(); ++row) shown.push_back(Cell(row, 0));
    EXPECT_EQ(shown, (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7",
                                               "10.0.0.8"}));
    // A failed row whose change the technician dropped is not written again.
    model.Revert({5});
    Click("retryButton");
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->findChild<QLabel*>("confirmCount")->text().startsWith("4 devices will be written, 2 refused"))
        << dialog->findChild<QLabel*>("confirmCount")->text().toStdString();
    ClickIn(dialog, "confirmButton");
    std::vector<std::string> again;
    for (const WriteRequest& write : engine.calls.back().writes) again.push_back(write.host);
    EXPECT_EQ(again, (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"}));
    Answers({}, 4);
}

TEST_F(FleetWindowTest, ARefusalLeavesTheStatusBarAtTheNextGoodEditAndLongTextsAreCutWithATooltip) {
    ScanThree();
    auto& model = window->Model();
    // Above 65535, the highest port. The refusal stands in the status bar until the valid 7000
    // below clears it.
    EXPECT_FALSE(model.setData(model.index(0, 1), "70000", Qt::EditRole));
    EXPECT_TRUE(Find<ElidedLabel>("messageLabel")->text().contains("Telemetry port"));
    EXPECT_TRUE(model.setData(model.index(0, 1), "7000", Qt::EditRole));
    EXPECT_EQ(Find<ElidedLabel>("messageLabel")->text(), "") << "the refusal no longer stands";

    window->resize(600, 400);
    const QString path = File("changes.csv", "host,telemetry_port,gateway\r\n10.0.0.1,99999,\r\n10.0.0.2,,10.0.0.300\r\n");
    EXPECT_FALSE(window->ImportFrom(path));
    QDialog* problems = OpenDialog("importProblemsDialog");
    ASSERT_NE(problems, nullptr) << "more than one refusal: listed in a dialog";
    const QString listed = problems->findChild<QPlainTextEdit*>("importProblemsText")->toPlainText();
    // One line break means two lines, one for each bad value. The lines name the columns as the
    // file does, so they can be found in it.
    EXPECT_EQ(listed.count('\n'), 1) << listed.toStdString();
    EXPECT_TRUE(listed.contains("telemetry_port")) << listed.toStdString();
    EXPECT_TRUE(listed.contains("gateway")) << listed.toStdString();

}

// The message and the summary each in a label of its own: a long one is cut
// with an ellipsis and shown whole in its tooltip, and never runs into the other.
TEST_F(FleetWindowTest, TheStatusBarsMessageAndSummaryAreCutEachInItsOwnLabelWholeInTheTooltip) {
    ScanThree();
    window->resize(600, 400);
    auto* message = Find<ElidedLabel>("messageLabel");
    auto* summary = Find<ElidedLabel>("statusLabel");
    struct Case {
        QString message;
        bool cut;
    };
    const Case cases[] = {
        {"short", false},
        {"mac: '" + QString("00-AC-01").repeated(200) + "' is not 1 to 64 characters", true},
    };
    for (const Case& c : cases) {
        window->Model().SetValue({0}, Field::MAC, c.message);
        test::DrainEvents();
        const QString shown = message->Shown();
        SCOPED_TRACE(shown.toStdString());
        EXPECT_EQ(message->text(), Message()) << "the label holds the whole text";
        // The last character shown is an ellipsis just when the text was cut. The tooltip follows
        // the same rule and stays empty for a text that fits.
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut);
        EXPECT_EQ(message->toolTip(), c.cut ? Message() : QString()) << "the whole text in the tooltip";
        // Compares the edges of the two labels: however long the message, it has to end to the
        // left of the summary.
        EXPECT_LE(message->geometry().right(), summary->geometry().left()) << "the message ends before the summary";
        EXPECT_TRUE(summary->Shown() == Status() || summary->Shown().endsWith(QChar(0x2026)));
    }
}

TEST_F(FleetWindowTest, CtrlFGoesToTheFilterWhichSaysHowManyRowsItShows) {
    ScanThree();
    EXPECT_EQ(Find<QLabel>("shownLabel")->text(), "shown 3 of 3");
    QApplication::setActiveWindow(window.get());
    View()->setFocus();
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), Find<QLineEdit>("filterEdit"));
    // A MAC is typed here, while other tests filter by words of the detail: the filter looks at
    // more than the host.
    QTest::keyClicks(Find<QLineEdit>("filterEdit"), "00-AC-02");
    EXPECT_EQ(Find<QLabel>("shownLabel")->text(), "shown 1 of 3");
    // Emptied first, so that the box for changed rows is tested alone. The row it leaves is model
    // row 2, shown as view row 0.
    Find<QLineEdit>("filterEdit")->clear();
    ASSERT_TRUE(window->Model().setData(window->Model().index(2, 1), "6100", Qt::EditRole));
    Find<QCheckBox>("changedOnlyCheck")->setChecked(true);
    EXPECT_EQ(Find<QLabel>("shownLabel")->text(), "shown 1 of 3");
    EXPECT_EQ(Cell(0, 0), "10.0.0.3");
}

TEST_F(FleetWindowTest, TheNumberDialogShowsTheFirstAndLastAddressWhatItPassesOverAndTheSubnetsEnd) {
    ScanThree();
    Select({1, 2});
    Click("numberButton");
    QDialog* dialog = OpenDialog("numberDialog");
    ASSERT_NE(dialog, nullptr);
    auto* first = dialog->findChild<QLineEdit*>("firstAddressEdit");
    auto* preview = dialog->findChild<QLabel*>("numberPreview");
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"10.0.0.1", "2 rows: 10.0.0.2 to 10.0.0.3\n1 address the table shows in use passed over"},
        {"10.0.0.50", "2 rows: 10.0.0.50 to 10.0.0.51"},
        {"10.0.0.254", "2 rows: 10.0.0.254 to 10.0.1.1\n2 network and broadcast addresses passed over\n"
                       "Warning: the addresses run past the end of the subnet."},
        {"10.0.0", "IP address: '10.0.0' is not an IPv4 address of four octets 0 to 255"},
    };
    for (const Case& c : cases) {
        first->setText(c.typed);
        EXPECT_EQ(preview->text().toStdString(), c.shown) << c.typed;
    }
    // The last case left an invalid text in the box, so a good one is typed before the dialog is
    // accepted.
    first->setText("10.0.0.1");
    ClickIn(dialog, "numberOkButton");
    EXPECT_EQ(Cell(1, 4), "10.0.0.2");
    EXPECT_EQ(Cell(2, 4), "10.0.0.3");
}

TEST_F(FleetWindowTest, ColumnsFitTheirValuesInBoldAndTheDetailTakesTheRoomToTheEdge) {
    ScanThree();
    auto& model = window->Model();
    const QString longer = "192.100.200.222";
    ASSERT_TRUE(model.setData(model.index(0, 4), longer, Qt::EditRole));
    test::DrainEvents();
    // Changed values are drawn bold and are wider than in the normal font, so the bold width is
    // the one the column has to hold.
    QFont bold = View()->font();
    bold.setBold(true);
    QHeaderView* header = View()->horizontalHeader();
    EXPECT_GT(header->sectionSize(4), QFontMetrics(bold).horizontalAdvance(longer)) << "the bold value is not cut";
    // Columns 0 to 8 hold the values and 9 the detail. Together they must cover at least the
    // visible width, so no empty strip is left at the right.
    int others = 0;
    for (int column = 0; column < 9; ++column) others += header->sectionSize(column);
    EXPECT_GE(others + header->sectionSize(9), View()->viewport()->width()) << "the detail reaches the window's edge";
    model.SetStatus(1, fleet::Status::Mismatch, std::string(300, 'd'));
    EXPECT_EQ(View()->model()->index(1, 9).data(Qt::ToolTipRole).toString().size(), 300) << "a long detail whole in its tooltip";
}

TEST_F(FleetWindowTest, TheWindowKeepsItsSizeColumnWidthsAndTargetsForTheNextRun) {
    ScanThree();
    window->resize(1200, 700);
    View()->horizontalHeader()->resizeSection(1, 177);
    Find<QLineEdit>("targetsEdit")->setText("10.0.0.1-3, 10.0.0.9");
    // Closed before the new one is opened, so that what the window keeps has been stored by the
    // time it is read back.
    window->close();
    Open();
    EXPECT_EQ(window->size(), QSize(1200, 700));
    EXPECT_EQ(View()->horizontalHeader()->sectionSize(1), 177);
    EXPECT_EQ(Find<QLineEdit>("targetsEdit")->text(), "10.0.0.1-3, 10.0.0.9");
    // A scan fits the columns to their values again. A width the user set must not shrink when the
    // values need less.
    ScanThree();
    EXPECT_GE(View()->horizontalHeader()->sectionSize(1), 177) << "a remembered width only grows";
}

// A file the disk cannot take is never reported written: the message names
// it and the system's error, and a file written before stays as it was.
TEST_F(FleetWindowTest, AnExportTheDiskCannotTakeIsReportedAndLeavesTheFileBefore) {
    if (geteuid() != 0) GTEST_SKIP() << "a full disk here is a small tmpfs, and mounting one needs root";
    const std::string small = QDir(folder).filePath("small").toStdString();
    const test::SmallTmpfs disk(small);
    ASSERT_TRUE(disk.Mounted()) << "cannot mount a tmpfs at " << small;
    ScanThree();
    const QString before = QString::fromStdString(small + "/devices.csv");
    // Written while there is still room, so that the second export to the same path has a file to
    // leave untouched.
    ASSERT_TRUE(window->ExportTo(before, FleetWindow::Export::Devices));
    QFile written(before);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // Closed here so that the same object can open the file again after the failed export and read
    // what is there then.
    written.close();
    disk.Fill();
    // Both an existing file and a new one. The first must keep its old bytes and the second must
    // not be left behind, not even empty or in part.
    for (const QString& path : {before, QString::fromStdString(small + "/new.csv")}) {
        EXPECT_FALSE(window->ExportTo(path, FleetWindow::Export::Devices)) << path.toStdString();
        EXPECT_EQ(Message().toStdString(), ("Cannot write " + path + ": No space left on device").toStdString());
    }
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), bytes.toStdString());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(small + "/new.csv")));
}

TEST_F(FleetWindowTest, EnglishTextsThatCountSayOneInTheSingularAndOtherCountsInThePlural) {
    // Every language but Russian gets the English plurals, the C locale's too.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        // The texts are asked for directly, so no window is opened in this loop; one is built
        // under the C locale afterwards.
        Speak(locale);
        EXPECT_EQ(EngineText("no reply after 1 attempt"), "no reply after 1 attempt") << locale.name().toStdString();
    }
    Speak(QLocale::c());
    Open();
    Find<QLineEdit>("targetsEdit")->setText("10.0.0.1-4");
    Click("scanButton");
    Answers({Answer("10.0.0.1", "00-AC-01"), Answer("10.0.0.2", "00-AC-02"), Answer("10.0.0.3", "00-AC-03"),
             Answer("10.0.0.4", "00-AC-04")},
            4);
    EXPECT_TRUE(Status().startsWith("4 targets: 4 ok in ")) << Status().toStdString();
    // Rows given a new port are written, rows given a gateway off their subnet refused.
    const struct {
        int written;
        int refused;
        const char* count;
    } confirmations[] = {
        {1, 0, "1 device will be written, 0 refused"},
        {2, 1, "2 devices will be written, 1 refused"},
        {0, 2, "0 devices will be written, 2 refused"},
        {1, 3, "1 device will be written, 3 refused"},
    };
    auto& model = window->Model();
    for (const auto& c : confirmations) {
        SCOPED_TRACE(c.count);
        // Clears the edits of the round before, as cancelling the dialog keeps them and they would
        // be counted again.
        model.Revert({0, 1, 2, 3});
        // The first rows get the port and the ones after them the gateway. For two written and one
        // refused these are rows 0 and 1, then row 2; the last case uses all four rows.
        for (int row = 0; row < c.written; ++row) ASSERT_TRUE(model.setData(model.index(row, 1), "6100", Qt::EditRole));
        for (int row = c.written; row < c.written + c.refused; ++row) {
            ASSERT_TRUE(model.setData(model.index(row, 3), "10.9.0.1", Qt::EditRole));
        }
        Click("applyButton");
        QDialog* dialog = OpenDialog("applyConfirmDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel*>("confirmCount")->text(), QString(c.count) + ". Nothing is sent before you confirm.");
        ClickIn(dialog, "cancelButton");
    }
    const struct {
        std::vector<int> rows;
        const char* question;
    } removals[] = {{{2}, "Remove 1 row?"}, {{0, 2}, "Remove 2 rows?"}};
    model.Revert({0, 1, 2, 3});
    for (const auto& c : removals) {
        Select(c.rows);
        window->RemoveSelected();
        QDialog* question = OpenDialog("removeQuestion");
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->findChild<QLabel*>("qt_msgbox_label")->text().toStdString(), c.question);
        // Declined each time, so the next case still finds all four rows at their places.
        ClickIn(question, "askNoButton");
    }
    EXPECT_EQ(EngineText("no reply after 2 attempts"), "no reply after 2 attempts");
    // The singular has to survive the change of the setting's name to its caption: ip_address is
    // replaced, while the count and the rest of the sentence stay.
    EXPECT_EQ(EngineText("ip_address: 1 address from 255.255.255.255 runs past 255.255.255.255"),
              "IP address: 1 address from 255.255.255.255 runs past 255.255.255.255");
}

TEST_F(FleetWindowTest, InRussianTheTextsAreRussianNameSettingsByTheirCaptionsAndTheFilesKeepTirvctlsNames) {
    Speak(QLocale(QLocale::Russian, QLocale::Russia));
    Open();
    EXPECT_EQ(Find<QPushButton>("scanButton")->text(), QString::fromUtf8("Найти"));
    EXPECT_EQ(Find<QPushButton>("applyButton")->text(), QString::fromUtf8("Записать"));
    EXPECT_EQ(Find<QPushButton>("scanButton")->accessibleName(), QString::fromUtf8("Найти"));
    const auto* model = View()->model();
    EXPECT_EQ(model->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("IP-адрес"));
    // The header holds two names: the caption for display and, under the user role, the column
    // name used in files, which no language may change.
    EXPECT_EQ(model->headerData(4, Qt::Horizontal, Qt::UserRole).toString(), "ip_address");
    // No header cut, before a scan and after; the filter keeps room to type.
    const auto headersWhole = [this] {
        QHeaderView* header = View()->horizontalHeader();
        // The size hint is the width the header's text needs, and Russian captions can be longer
        // than the values below them.
        for (int column = 0; column < header->count(); ++column) {
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "column " << column;
        }
    };
    headersWhole();
    auto* filter = Find<QLineEdit>("filterEdit");
    EXPECT_GE(filter->width(), filter->fontMetrics().averageCharWidth() * 14) << "room for an address and more";
    ScanThree();
    headersWhole();
    EXPECT_EQ(Cell(0, 8), QString::fromUtf8("успешно").toStdString()) << "statuses in the window's language";
    EXPECT_TRUE(Status().startsWith(QString::fromUtf8("Целей: 3 (3 успешно) за "))) << Status().toStdString();
    // The detail is handed over in the engine's English and turned into the window's language when
    // the cell is read, so the model keeps the engine's own words.
    window->Model().SetStatus(2, fleet::Status::NoReply, "no reply after 3 attempts");
    EXPECT_EQ(Cell(2, 9), QString::fromUtf8("нет ответа после 3 попыток").toStdString()) << "details in Russian too";
    ASSERT_TRUE(window->ExportTo(QDir(folder).filePath("devices-ru.csv"), FleetWindow::Export::Devices));
    QFile devicesFile(QDir(folder).filePath("devices-ru.csv"));
    ASSERT_TRUE(devicesFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(devicesFile.readAll().contains(",00-AC-01,ok,")) << "the files keep the engine's status names";
    // The engine's refusals and the confirmation's buttons are Russian too.
    auto& devices = window->Model();
    EXPECT_FALSE(devices.setData(devices.index(0, 1), "70000", Qt::EditRole));
    EXPECT_EQ(Message(), QString::fromUtf8("Порт телеметрии: '70000' — не порт от 0 до 65535"));
    ASSERT_TRUE(devices.setData(devices.index(1, 3), "10.9.0.1", Qt::EditRole));
    Click("applyButton");
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("confirmButton")->text(), QString::fromUtf8("&Записать"));
    EXPECT_EQ(dialog->findChild<QPushButton*>("cancelButton")->text(), QString::fromUtf8("&Отмена"));
    auto* table = dialog->findChild<QTableWidget*>("confirmTable");
    // The first line carries the reason for the refusal and the second the setting concerned, so
    // one refused row checks both texts.
    EXPECT_TRUE(table->item(0, 4)->text().startsWith(QString::fromUtf8("шлюз 10.9.0.1 вне подсети"))) << table->item(0, 4)->text().toStdString();
    EXPECT_EQ(table->item(1, 1)->text(), QString::fromUtf8("Шлюз"));
    ClickIn(dialog, "cancelButton");
    EXPECT_EQ(EngineText("ip_address 10.0.0.254 is the gateway's address too: a device cannot be its own gateway"),
              QString::fromUtf8("IP-адрес 10.0.0.254 — также адрес шлюза: устройство не может быть своим же шлюзом"));
    // The Provision page's log too.
    EXPECT_EQ(EngineSentence("warning: 10.0.0.9 is in use (ARP reply): skipped"),
              QString::fromUtf8("Предупреждение: 10.0.0.9 занят (ARP reply): пропущен"));
    EXPECT_EQ(EngineText("holds its settings from before: no write arrived (3 writes sent)"),
              QString::fromUtf8("хранит прежние настройки: ни одна запись не дошла (отправлено записей: 3)"));
    EXPECT_EQ(EngineText("time 2024-12-29 09:41:07"), QString::fromUtf8("время 2024-12-29 09:41:07"));
    EXPECT_EQ(EngineText("not started: stopped"), QString::fromUtf8("не начато: остановлено"));
    ASSERT_TRUE(window->ExportTo(QDir(folder).filePath("ru.csv"), FleetWindow::Export::Changes));
    QFile file(QDir(folder).filePath("ru.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the gateway is listed, because the port typed above was refused and left no change
    // behind.
    EXPECT_TRUE(file.readAll().startsWith("host,gateway\r\n")) << "the files keep tirvctl's names";
}

TEST_F(FleetWindowTest, InRussianTheTextsThatCountTakeTheirThreeForms) {
    Speak(QLocale(QLocale::Russian, QLocale::Russia));
    Open();
    // The number is passed along with the text, as it decides which plural form of the translation
    // is taken as well as filling the %n.
    const auto say = [](const char* context, const char* text, int n) {
        return QCoreApplication::translate(context, text, nullptr, n);
    };
    // 1 and 21 take the same form, 2 another and 5 a third: the last digit counts and not the size
    // of the number. After the word for "after" just two forms differ, so 2 and 5 agree in the
    // last column.
    const struct {
        int n;
        const char* remove;
        const char* written;
        const char* attempts;
    } cases[] = {
        {1, "Удалить 1 строку?", "будет записано 1 устройство", "нет ответа после 1 попытки"},
        {2, "Удалить 2 строки?", "будут записаны 2 устройства", "нет ответа после 2 попыток"},
        {5, "Удалить 5 строк?", "будет записано 5 устройств", "нет ответа после 5 попыток"},
        {21, "Удалить 21 строку?", "будет записано 21 устройство", "нет ответа после 21 попытки"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(say("tirv::fleetui::FleetWindow", "Remove %n rows?", c.n), QString::fromUtf8(c.remove));
        EXPECT_EQ(say("tirv::fleetui::ConfirmDialog", "%n devices will be written", c.n), QString::fromUtf8(c.written));
        // The engine has its own English singular, so the input must be built with it; the number
        // is then found in the text and picks the Russian form.
        const std::string attempts = "no reply after " + std::to_string(c.n) + (c.n == 1 ? " attempt" : " attempts");
        EXPECT_EQ(EngineText(attempts), QString::fromUtf8(c.attempts));
    }
    // As the window shows them.
    ScanThree();
    Select({1});
    window->RemoveSelected();
    QDialog* question = OpenDialog("removeQuestion");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->findChild<QLabel*>("qt_msgbox_label")->text(), QString::fromUtf8("Удалить 1 строку?"));
    ClickIn(question, "askNoButton");
    auto& model = window->Model();
    ASSERT_TRUE(model.setData(model.index(0, 1), "6100", Qt::EditRole));
    ASSERT_TRUE(model.setData(model.index(1, 1), "6100", Qt::EditRole));
    Click("applyButton");
    QDialog* dialog = OpenDialog("applyConfirmDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->findChild<QLabel*>("confirmCount")->text().startsWith(QString::fromUtf8("будут записаны 2 устройства, отклонено: 0")))
        << dialog->findChild<QLabel*>("confirmCount")->text().toStdString();
    ClickIn(dialog, "cancelButton");
}

}  // namespace
}  // namespace tirv::fleetui
