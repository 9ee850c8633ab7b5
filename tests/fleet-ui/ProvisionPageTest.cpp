// The window's Provision page with the real engine against the simulator's
// queue, in the network namespaces of support/ProvisionNetwork.h (this thread
// enters the tool's before the page starts its thread): three devices
// provisioned, each a journal job of its own that the table's Undo passes
// by; one of them undone from the fleet window's History, found at its pool
// address and moved back to the factory address, the others untouched; an
// undo whose device was unplugged finds nothing and writes nothing; Stop
// while the station waits. Needs root; skips otherwise.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "fleet-ui/CliEngine.h"
#include "fleet-ui/FleetWindow.h"
#include "fleet-ui/Journal.h"
#include "fleet-ui/ProvisionPage.h"
#include "fleet/Csv.h"
#include "support/EventLoop.h"
#include "support/FakeEngine.h"
#include "support/FleetNetwork.h"
#include "support/ProvisionNetwork.h"
#include "WindowSettings.h"

namespace tirv::fleetui {
namespace {

using test::ProvisionNetwork;

// The gateway of the devices' factory settings: on the factory address's
// subnet, as a new device's are, so that an undo may write them back.
const std::string kFactoryGateway = std::string(ProvisionNetwork::kFactorySubnet) + "1";

// A simulator state line without its clock, which a write job sets.
std::string WithoutClock(const std::string& state) { return state.substr(0, state.find(" clock=")); }

class ProvisionPageEndToEnd : public testing::Test {
protected:
    QString folder = QDir(QString::fromStdString(testing::TempDir())).filePath(QString("provision-page-%1").arg(getpid()));
    std::optional<ProvisionNetwork> network;
    std::unique_ptr<test::LoggedProcess> queue;
    std::optional<test::EnteredNamespace> inside;
    std::unique_ptr<ProvisionPage> page;
    const std::string factory = ProvisionNetwork::kFactory;
    std::optional<CliEngine> engine;
    WindowLanguage language;  // goes after the window
    std::unique_ptr<FleetWindow> window;

    void SetUp() override {
        if (auto why = test::NetworkNamespacesUnavailable("for the Provision page and the simulator")) GTEST_SKIP() << *why;
        network.emplace("tpp", "tq");
        if (!network->FailedStep().empty()) GTEST_SKIP() << "cannot set up the namespaces: " << network->FailedStep();
        UseSettingsIn(folder);
        QDir().mkpath(folder);
        inside.emplace(network->Tool());
        ASSERT_TRUE(inside->Entered()) << inside->Failure();
        page = std::make_unique<ProvisionPage>(Journal(), EngineOptions{}, folder);
        page->show();
        Set("provisionFactory", ProvisionNetwork::kFactory);
        Set("provisionPool", QString::fromStdString(ProvisionNetwork::Pool(10) + "-" + ProvisionNetwork::Pool(30)));
        Set("provisionNetmask", "255.255.255.0");
        Set("provisionGateway", QString::fromStdString(ProvisionNetwork::Pool(1)));
        Set("provisionController", QString::fromStdString(ProvisionNetwork::Pool(250)));
    }
    void TearDown() override {
        window.reset();
        engine.reset();
        page.reset();
        inside.reset();
        queue.reset();
        QDir(folder).removeRecursively();
    }

    std::string Journal() const { return QDir(folder).filePath("journal.csv").toStdString(); }
    void Set(const char* name, const QString& text) { page->findChild<QLineEdit*>(name)->setText(text); }
    void Click(const char* name) { QTest::mouseClick(page->findChild<QPushButton*>(name), Qt::LeftButton); }
    QString Text(const char* name) const { return page->findChild<QLabel*>(name)->text(); }

    // A queue of queued new devices, the first count provisioned by the page.
    void Provision(int count, int queued) {
        queue = network->StartQueue(TIRV_DEVICE_SIM_PATH, queued, {"--swap-delay", "200", "--gateway", kFactoryGateway});
        ASSERT_TRUE(queue->Started());
        page->findChild<QSpinBox*>("provisionCount")->setValue(count);
        Click("provisionStart");
        ASSERT_TRUE(test::SpinUntil([&] { return !page->Running(); }, 120000));
        ASSERT_EQ(page->DoneInSession(), static_cast<std::size_t>(count)) << Text("provisionStatus").toStdString();
    }
    // The MAC and the address of the page's device i.
    std::string MacOf(int i) const {
        return page->findChild<QTreeWidget*>("provisionDevices")->topLevelItem(i)->text(0).toStdString();
    }
    std::string AddressOf(int i) const {
        return page->findChild<QTreeWidget*>("provisionDevices")->topLevelItem(i)->text(1).toStdString();
    }
    // The fleet window on the page's journal, its reads patient on a loaded machine.
    void OpenWindow() {
        QSettings().setValue("options/timeoutMs", 1000);
        engine.emplace();
        window = std::make_unique<FleetWindow>(*engine, Journal());
        window->show();
    }
    // The window's visible dialog of that name; null when none opens.
    QDialog* OpenDialog(const char* name) const {
        QDialog* open = nullptr;
        test::SpinUntil([&] {
            for (QDialog* dialog : window->findChildren<QDialog*>(name)) {
                if (dialog->isVisible()) open = dialog;
            }
            return open != nullptr;
        });
        return open;
    }
    // The History's Undo of the provisioning job of the device with mac (in
    // the window, opened first when it is not), to the confirmation that
    // shows what the devices were found holding.
    QDialog* UndoFromHistory(const std::string& mac) {
        if (!window) OpenWindow();
        window->ShowHistory();
        QDialog* history = OpenDialog("historyDialog");
        if (history == nullptr) {
            ADD_FAILURE() << "no History: " << window->LastMessage().toStdString();
            return nullptr;
        }
        auto* jobs = history->findChild<QTableWidget*>("historyJobs");
        int row = -1;
        for (int r = 0; r < jobs->rowCount(); ++r) {
            if (jobs->item(r, 1)->text().endsWith(QString::fromStdString("/" + mac + "/provision"))) row = r;
        }
        if (row < 0) {
            ADD_FAILURE() << "the History lists no provisioning of " << mac;
            return nullptr;
        }
        EXPECT_EQ(jobs->item(row, 4)->text(), "provision");
        jobs->setCurrentCell(row, 0);
        QTest::mouseClick(history->findChild<QPushButton*>("historyUndoButton"), Qt::LeftButton);
        // The plan reads the device before anything is asked.
        return OpenDialog("applyConfirmDialog");
    }
    // The confirmation's rows, their cells joined by '|'.
    static QStringList Rows(QDialog* confirm) {
        auto* table = confirm->findChild<QTableWidget*>("confirmTable");
        QStringList rows;
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c) cells << (table->item(r, c) ? table->item(r, c)->text() : "");
            rows << cells.join('|');
        }
        return rows;
    }
    // The confirmation's Write, and the undo's end.
    void Write(QDialog* confirm) {
        QTest::mouseClick(confirm->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
        ASSERT_TRUE(test::SpinUntil([&] { return !window->Running(); }, 120000));
    }
    static QString Count(QDialog* confirm) { return confirm->findChild<QLabel*>("confirmCount")->text(); }
    QString WindowStatus() const { return window->findChild<QLabel*>("statusLabel")->text(); }
    // The simulator has logged every datagram sent to address before.
    void Settle(const std::string& address) {
        queue->Settle([&](const std::string& marker) {
            test::Succeeds(network->InTool({"bash", "-c", "printf %s \"$0\" >/dev/udp/" + address + "/4000", marker}));
        });
    }
};

TEST_F(ProvisionPageEndToEnd, ThreeDevicesEachAJobOfItsOwnThatTheTablesUndoPassesBy) {
    queue = network->StartQueue(TIRV_DEVICE_SIM_PATH, 3, {"--swap-delay", "200"});
    ASSERT_TRUE(queue->Started());
    page->findChild<QSpinBox*>("provisionCount")->setValue(3);
    const QString record = page->findChild<QLineEdit*>("provisionRecord")->text();
    EXPECT_EQ(record, QDir(folder).filePath("provision-10.232.1.10-10.232.1.30.csv")) << "one record file a pool";
    Click("provisionStart");
    ASSERT_TRUE(test::SpinUntil([&] { return !page->Running(); }, 60000));
    EXPECT_EQ(page->DoneInSession(), 3u);
    EXPECT_EQ(Text("provisionStatus"), "the count is done");
    EXPECT_EQ(Text("provisionCounts"), "3 done, 0 left");
    auto* devices = page->findChild<QTreeWidget*>("provisionDevices");
    ASSERT_EQ(devices->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(devices->topLevelItem(i)->text(1).toStdString(), ProvisionNetwork::Pool(10 + i));
        EXPECT_EQ(devices->topLevelItem(i)->text(3), "ok");
    }
    const auto records = fleet::ReadRecordFile(record.toStdString());
    ASSERT_TRUE(records.value) << records.error;
    EXPECT_EQ(records.value->provisioned.size(), 3u);
    EXPECT_TRUE(records.value->claims.empty()) << "each claim has its outcome";

    // One job a device, each marked as provisioning: the History lists them; the table's Undo has none.
    const auto entries = ReadJournalFile(Journal());
    ASSERT_TRUE(entries.value) << entries.error;
    const auto jobs = JournalJobs(*entries.value);
    ASSERT_EQ(jobs.size(), 3u);
    for (const auto& job : jobs) {
        EXPECT_EQ(job.kind, JobKind::Provision) << job.job;
        EXPECT_EQ(job.devices, 1u);
        EXPECT_TRUE(job.wrote);
    }
    OpenWindow();
    QTest::mouseClick(window->findChild<QPushButton*>("undoButton"), Qt::LeftButton);
    EXPECT_EQ(window->LastMessage(), "There is no write to undo.") << "the table's Undo does not undo provisioning";
}

TEST_F(ProvisionPageEndToEnd, TheHistoryUndoesOneProvisionedDeviceFoundAtItsPoolAddressAndLeavesTheOthers) {
    Provision(3, 3);
    const std::string mac = MacOf(1);
    const std::string at = AddressOf(1);
    ASSERT_EQ(at, ProvisionNetwork::Pool(11));
    const auto factoryStates = queue->Matching("state device=" + factory + " ", "mac=\"" + mac + "\"");
    ASSERT_FALSE(factoryStates.empty()) << "its factory settings, as it appeared";
    Settle(ProvisionNetwork::Pool(10));
    Settle(ProvisionNetwork::Pool(12));
    const auto others = [&] {
        return std::make_pair(queue->Matching("recv device=" + ProvisionNetwork::Pool(10) + " ").size(),
                              queue->Matching("recv device=" + ProvisionNetwork::Pool(12) + " ").size());
    };
    const auto othersBefore = others();

    QDialog* confirm = UndoFromHistory(mac);
    ASSERT_NE(confirm, nullptr) << WindowStatus().toStdString();
    EXPECT_TRUE(Count(confirm).startsWith("1 device will be written, 0 refused")) << Count(confirm).toStdString();
    const QStringList rows = Rows(confirm);
    const QString host = QString::fromStdString(at);
    EXPECT_TRUE(rows.contains(host + "|IP address|" + host + "|" + QString::fromStdString(factory) + "|"))
        << "found at its pool address, to go back to the factory's:\n" << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.contains(host + "|Gateway|" + QString::fromStdString(ProvisionNetwork::Pool(1)) + "|" +
                              QString::fromStdString(kFactoryGateway) + "|"))
        << rows.join('\n').toStdString();
    for (const QString& row : rows) EXPECT_TRUE(row.startsWith(host + "|")) << "no other device: " << row.toStdString();
    ASSERT_NO_FATAL_FAILURE(Write(confirm));
    EXPECT_TRUE(WindowStatus().startsWith("1 target: 1 ok in ")) << WindowStatus().toStdString();
    EXPECT_FALSE(window->LastMessage().contains(" ended ")) << "a device put back has nothing to be told";

    // It answers at the factory address again with its factory settings.
    Settle(factory);
    EXPECT_EQ(queue->Matching("move device=" + at + " address=" + factory + " ").size(), 1u)
        << testing::PrintToString(queue->Matching("move"));
    const auto states = queue->Matching("state ", "mac=\"" + mac + "\"");
    EXPECT_EQ(WithoutClock(states.back()), WithoutClock(factoryStates.front()));
    // The other provisioned devices got no datagram at all.
    Settle(ProvisionNetwork::Pool(10));
    Settle(ProvisionNetwork::Pool(12));
    EXPECT_EQ(others(), othersBefore);
    for (const int other : {10, 12}) {
        const std::string address = ProvisionNetwork::Pool(other);
        const auto there = queue->Matching("state device=" + address + " ");
        ASSERT_FALSE(there.empty()) << address;
        EXPECT_NE(there.back().find(" ip-address=" + address + " "), std::string::npos) << "still provisioned: " << there.back();
    }

    // The journal has the undo as a job of its own: the write at the pool
    // address, its outcome where the device went.
    const auto entries = ReadJournalFile(Journal());
    ASSERT_TRUE(entries.value) << entries.error;
    const auto jobs = JournalJobs(*entries.value);
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs.front().kind, JobKind::Undo) << jobs.front().job;
    EXPECT_EQ(jobs.front().devices, 1u);
    EXPECT_TRUE(jobs.front().wrote);
    const auto undo = ReadJournalJob(Journal(), jobs.front().job);
    ASSERT_TRUE(undo.value) << undo.error;
    ASSERT_EQ(undo.value->size(), 2u);
    EXPECT_EQ(undo.value->front().status, fleet::Status::Pending);
    EXPECT_EQ(undo.value->front().host, at);
    EXPECT_EQ(undo.value->back().status, fleet::Status::Ok);
    EXPECT_EQ(undo.value->back().host, factory);
    EXPECT_EQ(undo.value->back().after->MAC, mac);

    // Undone twice: it is found back at the factory address, and nothing is sent.
    confirm = UndoFromHistory(mac);
    ASSERT_NE(confirm, nullptr) << WindowStatus().toStdString();
    EXPECT_TRUE(Count(confirm).startsWith("0 devices will be written, 0 refused, 1 already back"))
        << Count(confirm).toStdString();
    EXPECT_FALSE(confirm->findChild<QPushButton*>("confirmButton")->isEnabled());
    confirm->reject();

    // The station's next start records it as put back, and provisions it again.
    page->findChild<QSpinBox*>("provisionCount")->setValue(1);
    Click("provisionStart");
    ASSERT_TRUE(test::SpinUntil([&] { return !page->Running(); }, 60000));
    EXPECT_TRUE(page->findChild<QPlainTextEdit*>("provisionMessages")
                    ->toPlainText()
                    .contains(QString::fromStdString(mac + " was moved from " + at + " to " + factory + " by job ")))
        << page->findChild<QPlainTextEdit*>("provisionMessages")->toPlainText().toStdString();
    EXPECT_EQ(page->DoneInSession(), 1u);
    const auto record = fleet::ReadRecordFile(page->DefaultRecord().toStdString());
    ASSERT_TRUE(record.value) << record.error;
    ASSERT_TRUE(record.value->provisioned.contains(mac));
    EXPECT_EQ(record.value->provisioned.at(mac).row.host, ProvisionNetwork::Pool(11)) << "the address it gave back";
}

TEST_F(ProvisionPageEndToEnd, AnUndoWhileTheNextNewDeviceWaitsAtTheFactoryAddressIsRefusedAndWritesNothing) {
    Provision(2, 3);
    const auto appeared = [&] { return queue->Matching("appear ", " index=2 "); };
    ASSERT_TRUE(test::SpinUntil([&] { return !appeared().empty(); }, 60000)) << "the third device is connected";
    const std::string next = appeared().front().substr(appeared().front().find("mac=\"") + 5, 17);
    const std::string mac = MacOf(1);
    const std::string at = AddressOf(1);
    QDialog* confirm = UndoFromHistory(mac);
    ASSERT_NE(confirm, nullptr) << WindowStatus().toStdString();
    ASSERT_TRUE(Count(confirm).startsWith("1 device will be written")) << Count(confirm).toStdString();
    ASSERT_NO_FATAL_FAILURE(Write(confirm));
    EXPECT_TRUE(WindowStatus().startsWith("1 target: 1 refused in ")) << WindowStatus().toStdString();
    EXPECT_TRUE(WindowStatus().endsWith("; 1 failed")) << WindowStatus().toStdString();
    const std::string told = window->LastMessage().toStdString();
    EXPECT_EQ(told, at + " ended refused: address conflict: the device with MAC " + next + " answers at " + factory);
    Settle(factory);
    EXPECT_EQ(queue->Matching("state ", "mac=\"" + next + "\"").size(), 1u) << "the new device's settings as it appeared";
    EXPECT_EQ(queue->Matching("recv device=" + at + " ", "kind=write").size(), 0u) << "the provisioned device keeps its address";
}

TEST_F(ProvisionPageEndToEnd, AnUndoOfADeviceUnpluggedSinceFindsNothingAndWritesNothing) {
    Provision(2, 2);
    const std::string mac = MacOf(1);
    const std::string at = AddressOf(1);
    QDialog* confirm = UndoFromHistory(mac);
    ASSERT_NE(confirm, nullptr) << WindowStatus().toStdString();
    ASSERT_TRUE(Count(confirm).startsWith("1 device will be written")) << Count(confirm).toStdString();

    // While the technician reads the plan, the device is unplugged and the
    // next new device is connected at the factory address.
    queue.reset();
    const std::string newcomer = "00-AC-6E-24-18-99";
    queue = network->StartDevice(TIRV_DEVICE_SIM_PATH, factory,
                                 {"--mac", newcomer, "--ip-address", factory, "--gateway", kFactoryGateway});
    ASSERT_TRUE(queue->Started());
    ASSERT_NO_FATAL_FAILURE(Write(confirm));
    EXPECT_TRUE(WindowStatus().startsWith("1 target: 1 no-reply in ")) << WindowStatus().toStdString();
    // The table holds no row of it: the message says why it was not written.
    const std::string told = window->LastMessage().toStdString();
    EXPECT_EQ(told.rfind(at + " ended no-reply: not found where the journal has seen it: no reply at " + at + ", " +
                             factory + " holds MAC " + newcomer + ", not " + mac,
                         0),
              0u)
        << told;
    Settle(factory);
    EXPECT_TRUE(queue->Matching("recv ", "kind=write").empty()) << "the new device is not written";

    // Nothing was written: the journal holds the provisioning jobs alone.
    const auto entries = ReadJournalFile(Journal());
    ASSERT_TRUE(entries.value) << entries.error;
    EXPECT_EQ(JournalJobs(*entries.value).size(), 2u);

    // Asked again, the plan says so before anything can be sent.
    confirm = UndoFromHistory(mac);
    ASSERT_NE(confirm, nullptr) << WindowStatus().toStdString();
    EXPECT_TRUE(Count(confirm).startsWith("0 devices will be written, 1 refused")) << Count(confirm).toStdString();
    const QStringList rows = Rows(confirm);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith(QString::fromStdString(at) + "||||not found: ")) << rows[0].toStdString();
    EXPECT_FALSE(confirm->findChild<QPushButton*>("confirmButton")->isEnabled());
}

TEST_F(ProvisionPageEndToEnd, StopWhileWaitingEndsTheStation) {
    Click("provisionStart");
    ASSERT_TRUE(test::SpinUntil([&] { return Text("provisionStatus") == "waiting"; }, 20000)) << Text("provisionStatus").toStdString();
    EXPECT_FALSE(page->findChild<QPushButton*>("provisionStart")->isEnabled());
    Click("provisionStop");
    ASSERT_TRUE(test::SpinUntil([&] { return !page->Running(); }, 20000));
    EXPECT_EQ(Text("provisionStatus"), "stopped");
    EXPECT_TRUE(page->findChild<QPushButton*>("provisionStart")->isEnabled());
    EXPECT_EQ(page->DoneInSession(), 0u);
}

struct PageCheckCase {
    const char* name;
    const char* box;   // the box typed into
    const char* text;
    bool starts;       // the station starts (a warning), or is refused
    std::string message;
};

void PrintTo(const PageCheckCase& c, std::ostream* os) { *os << c.name; }

class ProvisionPageChecks : public ProvisionPageEndToEnd, public testing::WithParamInterface<PageCheckCase> {};

// The command line's one check of the options, said by the page's captions.
TEST_P(ProvisionPageChecks, AreTheCommandLinesSaidInThePagesWords) {
    Set(GetParam().box, GetParam().text);
    Click("provisionStart");
    EXPECT_EQ(page->Running(), GetParam().starts);
    const QString messages = page->findChild<QPlainTextEdit*>("provisionMessages")->toPlainText();
    EXPECT_TRUE(messages.contains(QString::fromStdString(GetParam().message))) << messages.toStdString();
    if (page->Running()) {
        Click("provisionStop");
        ASSERT_TRUE(test::SpinUntil([&] { return !page->Running(); }, 30000));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProvisionPageChecks,
    testing::Values(PageCheckCase{"FactoryNetmask", "provisionFactoryNetmask", "255.0.255.0", false,
                                  "Factory net mask: '255.0.255.0' is no network mask of /1 to /30"},
                    PageCheckCase{"PoolHoldsTheFactory", "provisionPool", "10.232.0.140-142", false,
                                  "Pool: it holds the factory address 10.232.0.141"},
                    PageCheckCase{"BadGateway", "provisionGateway", "10.232.1", false, "gateway: "},
                    PageCheckCase{"PoolOffEverySubnet", "provisionPool", "10.232.5.10-20", true,
                                  "warning: no address of this computer is on the pool's subnet 10.232.5.0/24"}),
    [](const auto& info) { return std::string(info.param.name); });

// The page opens with the pool and settings it was last used with, says how
// many devices its record file already lists, and fits its MAC, address and
// time columns to their values.
TEST(ProvisionPageKeeps, ItsPoolAndSettingsAndTellsWhatItsRecordAlreadyLists) {
    const QString folder = QDir(QString::fromStdString(testing::TempDir())).filePath(QString("provision-keeps-%1").arg(getpid()));
    UseSettingsIn(folder);
    WindowLanguage language;
    const QString record = QDir(folder).filePath("station.csv");
    const std::pair<const char*, QString> fields[] = {
        {"provisionPool", "10.20.0.10-10.20.0.200"}, {"provisionNetmask", "255.255.0.0"},
        {"provisionGateway", "10.20.0.1"},           {"provisionController", "10.20.0.250"},
        {"provisionTelemetry", "6100"},             {"provisionH323", "1721"},
        {"provisionRecord", record}};
    {
        ProvisionPage page("", EngineOptions{}, folder);
        for (const auto& [name, text] : fields) page.findChild<QLineEdit*>(name)->setText(text);
        page.findChild<QLineEdit*>("provisionRecord")->textEdited(record);
        page.findChild<QSpinBox*>("provisionCount")->setValue(12);
        EXPECT_EQ(page.findChild<QLabel*>("provisionRecordCount")->text(), "The record file lists no device yet.");
    }
    std::string text = fleet::CsvRecord(fleet::RecordColumns());
    for (int i = 1; i <= 2; ++i) {
        const std::string host = "10.20.0." + std::to_string(10 + i);
        text += fleet::RecordLine({"2027-01-04T10:00:00+00:00",
                                   fleet::Row{host, test::FleetDevice(host, "00-AC-0" + std::to_string(i)), fleet::Status::Ok, ""}});
    }
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text.data(), static_cast<qint64>(text.size())) > 0);
    file.close();
    ProvisionPage page("", EngineOptions{}, folder);
    for (const auto& [name, text] : fields) EXPECT_EQ(page.findChild<QLineEdit*>(name)->text(), text) << name;
    EXPECT_EQ(page.findChild<QSpinBox*>("provisionCount")->value(), 12);
    EXPECT_EQ(page.findChild<QLabel*>("provisionRecordCount")->text(), "The record file already lists 2 devices.");
    auto* header = page.findChild<QTreeWidget*>("provisionDevices")->header();
    for (int column = 0; column < 3; ++column) EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::ResizeToContents);
    QDir(folder).removeRecursively();
}

}  // namespace
}  // namespace tirv::fleetui
