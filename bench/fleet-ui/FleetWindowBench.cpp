// bench_fleet_ui: the fleet window (tirv-fleet's library, offscreen) under a
// big table.
//  - scan: 4,096 simulated devices on loopback addresses of this process's
//    own, by turns with `tirvctl scan` of the same fleet: the time from Scan
//    to the last row in the table (and to the job's end), and the longest
//    the user-interface thread went without running a 1 ms timer meanwhile;
//  - stop: Stop pressed 200 ms into a scan of those devices at tirvctl's
//    default rate (1,000 a second): the time until the job has ended;
//  - rows: 65,536 rows added as the window adds a scan's results, in batches
//    of 1,024 (each batch and the events it causes timed), the resident
//    memory then, and sorting the table by MAC (by turns with host);
//  - Set column: one gateway for the 4,096 scanned rows, until the views
//    have taken it;
//  - write: those 4,096 rows written (Write, then the confirmation's Write),
//    and the longest the user-interface thread went without running a 1 ms
//    timer from the confirmation to the job's end;
//  - the same write with the Failed only filter on, its longest stall;
//  - Retry failed on 1,000 failed rows with changes pending: to its confirmation;
//  - undo: a write of 1,000 of those devices alone in the journal, then by
//    turns Undo's reading of them (Undo to its dialog) and `tirvctl rollback
//    --dry-run` of that journal.
// bench/run starts it in a network namespace of its own when it is root.
//   bench_fleet_ui [--runs N]   prints one line of key=value figures
//   bench_fleet_ui --smoke      256 devices and 4,096 rows, once
// Exit status 1 when a run did not list every device.

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>

#include "../cli/FleetBench.h"
#include "fleet-ui/CliEngine.h"
#include "fleet-ui/FleetWindow.h"
#include "fleet-ui/StoredSettings.h"

using namespace tirv::bench;
using tirv::fleetui::DeviceResult;
using tirv::fleetui::DevicesModel;

namespace {

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The longest time the event loop went without running a 1 ms timer.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.nsecsElapsed());
            clock_.restart();
        });
    }
    void Start() {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    double LongestMs() {
        timer_.stop();
        return static_cast<double>(std::max(longest_, clock_.nsecsElapsed())) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

void RunLoopUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct WindowScan {
    double lastRowSeconds = 0;
    double endSeconds = 0;
    double stallMs = 0;
    int rows = 0;
};

// The dialog of that name once it is open; none after 60 s.
QDialog* OpenDialog(tirv::fleetui::FleetWindow& window, const char* name) {
    QDialog* open = nullptr;
    RunLoopUntil(
        [&] {
            for (QDialog* dialog : window.findChildren<QDialog*>(name)) {
                if (dialog->isVisible()) open = dialog;
            }
            return open != nullptr;
        },
        60000);
    return open;
}

std::vector<int> AllRows(const DevicesModel& model) {
    std::vector<int> rows(static_cast<std::size_t>(model.rowCount()));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    return rows;
}

// Milliseconds from one value for every row to the views having taken it.
double SetColumn(tirv::fleetui::FleetWindow& window, const QString& value) {
    QElapsedTimer clock;
    clock.start();
    window.Model().SetValue(AllRows(window.Model()), tirv::Field::Gateway, value);
    QCoreApplication::processEvents();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct WindowWrite {
    double seconds = 0;
    double stallMs = 0;
    bool ok = false;
};

// The changed rows written through the confirmation; the stall from its Write to the job's end.
WindowWrite WriteInWindow(tirv::fleetui::FleetWindow& window) {
    WindowWrite write;
    window.Apply();
    QDialog* confirm = OpenDialog(window, "applyConfirmDialog");
    if (confirm == nullptr) return write;
    StallMeter stall;
    QElapsedTimer clock;
    stall.Start();
    clock.start();
    confirm->accept();
    RunLoopUntil([&] { return !window.Running(); }, 120000);
    write.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    write.stallMs = stall.LongestMs();
    write.ok = window.Model().ChangedRows().empty();
    return write;
}

// Seconds from Undo to its dialog, the devices read; the dialog is closed.
// 0 unless it lists a write for each of the devices.
double UndoReading(tirv::fleetui::FleetWindow& window, std::uint32_t devices) {
    QElapsedTimer clock;
    clock.start();
    window.Undo();
    QDialog* dialog = OpenDialog(window, "applyConfirmDialog");
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (dialog == nullptr) return 0;
    const auto* table = dialog->findChild<QTableWidget*>("confirmTable");
    const bool listed = table != nullptr && table->rowCount() == static_cast<int>(devices);
    dialog->reject();
    QCoreApplication::processEvents();
    return listed ? seconds : 0;
}

WindowScan ScanInWindow(tirv::fleetui::FleetWindow& window, const QString& targets, int count) {
    window.Model().Clear();
    window.findChild<QLineEdit*>("targetsEdit")->setText(targets);
    StallMeter stall;
    QElapsedTimer clock;
    WindowScan scan;
    const auto connection = QObject::connect(&window.Model(), &QAbstractItemModel::rowsInserted, [&] {
        if (window.Model().rowCount() >= count && scan.lastRowSeconds == 0) {
            scan.lastRowSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        }
    });
    stall.Start();
    clock.start();
    window.Scan();
    RunLoopUntil([&] { return !window.Running(); }, 60000);
    scan.endSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    scan.stallMs = stall.LongestMs();
    scan.rows = window.Model().rowCount();
    QObject::disconnect(connection);
    return scan;
}

// Seconds from Stop, pressed 200 ms into a scan at options' rate, to the job's end.
double StopDuringScan(tirv::fleetui::FleetWindow& window, const QString& targets) {
    window.Model().Clear();
    window.findChild<QLineEdit*>("targetsEdit")->setText(targets);
    window.Scan();
    QElapsedTimer clock;
    clock.start();
    RunLoopUntil([&] { return clock.elapsed() >= 200; }, 200);
    clock.restart();
    window.Stop();
    RunLoopUntil([&] { return !window.Running(); }, 60000);
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// A scan's result for row i: distinct addresses, MACs in no order of the rows'.
DeviceResult Row(std::uint32_t i) {
    tirv::DeviceSettings settings;
    settings.IPAddress = Dotted((10u << 24) + i + 1);
    settings.Gateway = "10.0.0.254";
    settings.NetMask = "255.0.0.0";
    settings.ControllerIP = "10.0.0.250";
    settings.TelemetryPort = std::to_string(5000 + i % 1000);
    settings.H323Port = "1720";
    const std::uint32_t h = i * 2654435761u;
    char mac[18];
    std::snprintf(mac, sizeof mac, "00:1b:%02x:%02x:%02x:%02x", (h >> 24) & 0xff, (h >> 16) & 0xff, (h >> 8) & 0xff,
                  h & 0xff);
    settings.MAC = mac;
    return DeviceResult{settings.IPAddress, settings, tirv::fleet::Status::Ok, "", ""};
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = ReadBenchArgs(argc, argv);
    if (!args) return 2;
    const std::uint32_t devices = args->smoke ? 256 : 4096;
    const std::uint32_t rows = args->smoke ? 4096 : 65536;
    constexpr std::uint32_t kBatch = 1024;

    // The window's settings and journal in a folder of this run's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tirv-bench"));
    QApplication::setApplicationName(QStringLiteral("bench-fleet-ui"));
    tirv::fleetui::CliEngine engine;
    tirv::fleetui::FleetWindow window(engine, home.filePath("journal.csv").toStdString());
    window.resize(1100, 600);
    window.show();
    auto* view = window.findChild<QTableView*>("devicesView");

    // Rows first, in the fresh process, so that its memory is theirs.
    double slowestBatchMs = 0;
    for (std::uint32_t from = 0; from < rows; from += kBatch) {
        std::vector<DeviceResult> batch;
        for (std::uint32_t i = from; i < from + kBatch; ++i) batch.push_back(Row(i));
        QElapsedTimer clock;
        clock.start();
        window.Model().AddResults(batch, DevicesModel::Source::Scan);
        QCoreApplication::processEvents();
        slowestBatchMs = std::max(slowestBatchMs, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    const long rowsKb = ResidentKb();
    std::vector<double> sorts;
    for (int r = 0; r < std::max(3, args->runs); ++r) {
        view->sortByColumn(DevicesModel::kHostColumn, Qt::AscendingOrder);
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        view->sortByColumn(DevicesModel::ColumnOf(tirv::Field::MAC), Qt::AscendingOrder);
        sorts.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    view->sortByColumn(DevicesModel::kHostColumn, Qt::AscendingOrder);

    const std::uint32_t first = tirv::test::OwnLoopbackBlock();
    const std::uint32_t tool = tirv::test::OwnLoopback(1);
    const std::uint16_t port = tirv::test::FreeLoopbackPort();
    // Settings a write may carry: one subnet for all, its gateway no device's address.
    const SimulatedFleet fleet(first, devices, port, {"--netmask", "255.0.0.0", "--gateway", "127.0.0.1"});
    if (!fleet.Started()) {
        std::fprintf(stderr, "bench_fleet_ui: the simulators did not start %u devices\n", devices);
        return 1;
    }
    tirv::fleetui::EngineOptions options;
    options.devicePort = port;
    options.replyPort = port;
    options.bindAddress = tool;
    options.rate = 0;
    tirv::fleetui::SaveOptions(options);

    const QString targets = QString::fromStdString(Dotted(first) + "-" + Dotted(first + devices - 1));
    std::vector<double> windowTimes, windowEnds, stalls, toolTimes;
    bool complete = true;
    for (int r = 0; r < args->runs; ++r) {
        const ToolRun run = RunTool(tool, port, {"scan", targets.toStdString()});
        if (run.ok != static_cast<int>(devices)) {
            std::fprintf(stderr, "bench_fleet_ui: tirvctl listed %d of %u devices\n", run.ok, devices);
            complete = false;
        }
        toolTimes.push_back(run.seconds);
        const WindowScan scan = ScanInWindow(window, targets, static_cast<int>(devices));
        if (scan.rows != static_cast<int>(devices) || scan.lastRowSeconds == 0) {
            std::fprintf(stderr, "bench_fleet_ui: the window shows %d of %u devices\n", scan.rows, devices);
            complete = false;
        }
        windowTimes.push_back(scan.lastRowSeconds);
        windowEnds.push_back(scan.endSeconds);
        stalls.push_back(scan.stallMs);
    }
    // One gateway for every row, by turns two of them.
    std::vector<double> setColumns;
    for (int r = 0; r < std::max(3, args->runs); ++r) {
        setColumns.push_back(SetColumn(window, r % 2 == 0 ? "10.0.0.1" : "10.0.0.254"));
    }
    window.Model().Revert(AllRows(window.Model()));
    QCoreApplication::processEvents();

    // A write of every row, the user-interface thread watched; as many
    // devices at once as tirvctl's apply figure writes, so that the fixed
    // pauses of each device's write do not make up the time.
    options.jobs = 1000;
    tirv::fleetui::SaveOptions(options);
    // A write of every row, the user-interface thread watched.
    const std::string journal = home.filePath("journal.csv").toStdString();
    window.Model().SetValue(AllRows(window.Model()), tirv::Field::TelemetryPort, "6100");
    const WindowWrite written = WriteInWindow(window);
    if (!written.ok) {
        std::fprintf(stderr, "bench_fleet_ui: the write of %u devices left rows changed\n", devices);
        complete = false;
    }

    // The same write with the Failed only filter on: every row the write ends
    // leaves the filter's view, the user-interface thread watched.
    auto* failedOnly = window.findChild<QCheckBox*>("failedOnlyCheck");
    failedOnly->setChecked(true);
    window.Model().SetValue(AllRows(window.Model()), tirv::Field::TelemetryPort, "6300");
    const WindowWrite filtered = WriteInWindow(window);
    if (!filtered.ok) complete = false;
    failedOnly->setChecked(false);

    // Retry failed on 1,000 failed rows with their changes pending: to its confirmation.
    const std::uint32_t failed = std::min<std::uint32_t>(devices, 1000);
    std::vector<int> failing;
    for (int row = 0; row < static_cast<int>(failed); ++row) failing.push_back(row);
    window.Model().SetValue(failing, tirv::Field::TelemetryPort, "6400");
    for (const int row : failing) window.Model().SetStatus(row, tirv::fleet::Status::Mismatch, "reads back telemetry_port 6300");
    std::vector<double> retries;
    for (int r = 0; r < std::max(3, args->runs); ++r) {
        QElapsedTimer clock;
        clock.start();
        window.RetryFailed();
        QDialog* confirm = OpenDialog(window, "applyConfirmDialog");
        retries.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        const auto* table = confirm != nullptr ? confirm->findChild<QTableWidget*>("confirmTable") : nullptr;
        if (table == nullptr || table->rowCount() != static_cast<int>(failed)) {
            std::fprintf(stderr, "bench_fleet_ui: Retry failed did not list the %u failed rows\n", failed);
            complete = false;
        }
        if (confirm != nullptr) confirm->reject();
        QCoreApplication::processEvents();
    }
    window.Model().Revert(failing);

    // A write of 1,000 (or the smoke run's devices) alone in the journal, then its undo's reading.
    const std::uint32_t undone = std::min<std::uint32_t>(devices, 1000);
    QFile::remove(QString::fromStdString(journal));
    std::vector<int> some;
    for (int row = 0; row < static_cast<int>(undone); ++row) some.push_back(row);
    window.Model().SetValue(some, tirv::Field::TelemetryPort, "6200");
    if (!WriteInWindow(window).ok) complete = false;
    std::vector<double> undoTimes, rollbackTimes;
    for (int r = 0; r < args->runs; ++r) {
        const ToolRun run = RunTool(tool, port, {"rollback", "--dry-run", journal});
        if (run.ended.exitCode != 0) {
            std::fprintf(stderr, "bench_fleet_ui: tirvctl rollback --dry-run ended %d: %s\n", run.ended.exitCode,
                         run.ended.err.c_str());
            complete = false;
        }
        rollbackTimes.push_back(run.seconds);
        const double seconds = UndoReading(window, undone);
        if (seconds == 0) {
            std::fprintf(stderr, "bench_fleet_ui: Undo's dialog did not list the %u devices\n", undone);
            complete = false;
        }
        undoTimes.push_back(seconds);
    }

    options.rate = 1000;
    tirv::fleetui::SaveOptions(options);
    std::vector<double> stops;
    for (int r = 0; r < args->runs; ++r) stops.push_back(StopDuringScan(window, targets));

    const double windowSeconds = Median(windowTimes);
    const double toolSeconds = Median(toolTimes);
    std::printf(
        "devices=%u window_seconds=%.4f window_end_seconds=%.4f tool_seconds=%.4f ratio=%.2f stall_ms=%.1f "
        "stall_max_ms=%.1f stop_ms=%.1f rows=%u batch_max_ms=%.1f rows_kb=%ld sort_mac_ms=%.1f "
        "set_column_ms=%.1f write_seconds=%.3f write_stall_ms=%.1f undo_devices=%u undo_seconds=%.4f "
        "rollback_dry_run_seconds=%.4f undo_ratio=%.2f failed_only_write_stall_ms=%.1f retry_failed_rows=%u "
        "retry_failed_ms=%.1f complete=%d\n",
        devices, windowSeconds, Median(windowEnds), toolSeconds, toolSeconds > 0 ? windowSeconds / toolSeconds : 0.0,
        Median(stalls), *std::max_element(stalls.begin(), stalls.end()), Median(stops) * 1000, rows, slowestBatchMs, rowsKb, Median(sorts),
        Median(setColumns), written.seconds, written.stallMs, undone, Median(undoTimes), Median(rollbackTimes),
        Median(rollbackTimes) > 0 ? Median(undoTimes) / Median(rollbackTimes) : 0.0, filtered.stallMs, failed,
        Median(retries), complete ? 1 : 0);
    return complete ? 0 : 1;
}
