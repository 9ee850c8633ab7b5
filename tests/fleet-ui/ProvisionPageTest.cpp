// The window's Provision page with the real engine against the simulator's
// queue, in the network namespaces of support/ProvisionNetwork.h (this thread
// enters the tool's before the page starts its thread): three devices
// provisioned, each a journal job of its own that the table's Undo passes
// by; Stop while the station waits. Needs root; skips otherwise.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include "fleet-ui/CliEngine.h"
#include "fleet-ui/FleetWindow.h"
#include "fleet-ui/Journal.h"
#include "fleet-ui/ProvisionPage.h"
#include "fleet/Csv.h"
#include "support/EventLoop.h"
#include "support/FleetNetwork.h"
#include "support/ProvisionNetwork.h"
#include "WindowSettings.h"

namespace tirv::fleetui {
namespace {

using test::ProvisionNetwork;

class ProvisionPageEndToEnd : public testing::Test {
protected:
    QString folder = QDir(QString::fromStdString(testing::TempDir())).filePath(QString("provision-page-%1").arg(getpid()));
    std::optional<ProvisionNetwork> network;
    std::unique_ptr<test::LoggedProcess> queue;
    std::optional<test::EnteredNamespace> inside;
    std::unique_ptr<ProvisionPage> page;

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
        page.reset();
        inside.reset();
        queue.reset();
        QDir(folder).removeRecursively();
    }

    std::string Journal() const { return QDir(folder).filePath("journal.csv").toStdString(); }
    void Set(const char* name, const QString& text) { page->findChild<QLineEdit*>(name)->setText(text); }
    void Click(const char* name) { QTest::mouseClick(page->findChild<QPushButton*>(name), Qt::LeftButton); }
    QString Text(const char* name) const { return page->findChild<QLabel*>(name)->text(); }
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
    const auto records = fleet::ParseCsv(test::Run({"cat", record.toStdString()}).out);
    ASSERT_TRUE(records.value);
    EXPECT_EQ(records.value->size(), 4u);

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
    CliEngine engine;
    FleetWindow window(engine, Journal());
    window.show();
    QTest::mouseClick(window.findChild<QPushButton*>("undoButton"), Qt::LeftButton);
    EXPECT_EQ(window.LastMessage(), "There is no write to undo.") << "the table's Undo does not undo provisioning";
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

}  // namespace
}  // namespace tirv::fleetui
