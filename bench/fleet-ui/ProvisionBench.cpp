// bench_provision: the provisioning station against the simulator's queue of
// new devices (--swap-delay 1000), on loopback addresses of this process's
// own: by turns `tirvctl provision` and the window's Provision page
// (offscreen), each provisioning a queue of its own, and two tirvctl stations
// at once, each its own factory address and queue, sharing one pool and one
// record. The time per device is
// the median time between two devices done (the steady state of the line),
// beside the line's floor: the longer of the pauses (0.5 s to the clock, 1 s
// to the read-back) and the swap delay, which the simulator starts at the
// move so that it overlaps them, plus the two reads that prove a device (the
// station's pause between them; the round trips are under a millisecond on
// loopback and counted as 0).
//   bench_provision [--runs N]   prints one line of key=value figures
//   bench_provision --smoke      a queue of 3, once
// Exit status 1 when a run did not provision every device.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <thread>

#include "../cli/FleetBench.h"
#include "fleet-ui/ProvisionPage.h"
#include "fleet/Provision.h"

using namespace tirv::bench;

namespace {

constexpr int kSwapDelayMs = 1000;
const double kFloorSeconds = std::max(0.5 + 1.0, kSwapDelayMs / 1000.0) +
                             std::chrono::duration<double>(tirv::fleet::ProvisionOptions{}.twinPause).count();

struct Line {
    std::uint32_t tool, factory, firstPool;
    std::uint16_t port;
};

std::string PoolOf(const Line& line, int devices) {
    return Dotted(line.firstPool) + "-" + Dotted(line.firstPool + static_cast<std::uint32_t>(devices) + 4);
}

// The queue of devices at the factory address; base gives each run's MACs of their own.
std::unique_ptr<tirv::test::LoggedProcess> StartQueue(const Line& line, int devices, int base) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "02-00-00-%02X-00-00", base & 0xFF);
    return std::make_unique<tirv::test::LoggedProcess>(
        std::vector<std::string>{TIRV_DEVICE_SIM_PATH, "--queue", std::to_string(devices), "--factory",
                                 Dotted(line.factory), "--port", std::to_string(line.port), "--reply-port",
                                 std::to_string(line.port), "--swap-delay", std::to_string(kSwapDelayMs), "--mac", mac},
        "state ");
}

double MedianGap(const std::vector<double>& times) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    return gaps.empty() ? 0 : Median(gaps);
}

// tirvctl provision over the queue: the moments each device's line came.
std::vector<double> ToolTimes(const Line& line, int devices, const std::string& record, const std::string& pool) {
    tirv::test::Child tool({TIRVCTL_PATH, "--bind", Dotted(line.tool), "--port", std::to_string(line.port),
                            "--reply-port", std::to_string(line.port), "--format", "json", "provision", "--factory",
                            Dotted(line.factory), "--factory-netmask", "255.0.0.0", "--pool", pool, "--netmask",
                            "255.255.0.0", "--gateway", Dotted(line.tool), "--controller-ip", Dotted(line.tool + 2),
                            "--count-this-run", std::to_string(devices), "--record", record});
    QElapsedTimer clock;
    clock.start();
    std::vector<double> times;
    while (static_cast<int>(times.size()) < devices) {
        const auto text = tool.ReadLine();
        if (!text) break;
        if (text->find("\"status\":\"ok\"") != std::string::npos) times.push_back(clock.nsecsElapsed() / 1e9);
    }
    tool.Finish();
    return times;
}

// The page over the queue: the moments its count of devices done went up.
std::vector<double> PageRun(const Line& line, int devices, const QString& folder) {
    tirv::fleetui::EngineOptions options;
    options.devicePort = line.port;
    options.replyPort = line.port;
    options.bindAddress = line.tool;
    tirv::fleetui::ProvisionPage page((folder + "/journal.csv").toStdString(), options, folder);
    page.show();
    const auto set = [&](const char* name, const std::string& text) {
        page.findChild<QLineEdit*>(name)->setText(QString::fromStdString(text));
    };
    set("provisionFactory", Dotted(line.factory));
    set("provisionPool", PoolOf(line, devices));
    set("provisionNetmask", "255.255.0.0");
    set("provisionGateway", Dotted(line.tool));
    set("provisionController", Dotted(line.tool + 2));
    page.findChild<QSpinBox*>("provisionCount")->setValue(devices);
    QElapsedTimer clock;
    clock.start();
    page.findChild<QPushButton*>("provisionStart")->click();
    std::vector<double> times;
    while (page.Running() && clock.elapsed() < 120000) {
        QTest::qWait(1);
        while (times.size() < page.DoneInSession()) times.push_back(clock.nsecsElapsed() / 1e9);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = ReadBenchArgs(argc, argv);
    if (!args) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int devices = args->smoke ? 3 : 6;
    const std::uint32_t block = tirv::test::OwnLoopbackBlock();
    const Line line{block | 0x0001u, block | 0x008Du, block | 0x010Au, tirv::test::FreeLoopbackPort()};
    QTemporaryDir folder;

    std::vector<double> tool, page;
    bool complete = true;
    for (int r = 0; r < args->runs; ++r) {
        for (const bool window : {false, true}) {
            const auto queue = StartQueue(line, devices, 2 * r + (window ? 1 : 0));
            if (!queue->Started()) {
                std::fprintf(stderr, "bench_provision: the simulator's queue did not start\n");
                return 1;
            }
            const QString run = folder.path() + QString("/run-%1-%2").arg(r).arg(window);
            QDir().mkpath(run);
            const auto times = window ? PageRun(line, devices, run)
                                      : ToolTimes(line, devices, (run + "/record.csv").toStdString(), PoolOf(line, devices));
            if (static_cast<int>(times.size()) != devices) {
                std::fprintf(stderr, "bench_provision: %s provisioned %zu of %d devices\n", window ? "the page" : "tirvctl",
                             times.size(), devices);
                complete = false;
            }
            (window ? page : tool).push_back(MedianGap(times));
        }
    }
    // Two stations at once, each its own factory address, tool address and
    // queue, one pool (room for both) and one record.
    const Line second{block | 0x0002u, block | 0x008Eu, line.firstPool, line.port};
    const std::string sharedPool = PoolOf(line, 2 * devices);
    std::vector<double> shared;
    for (int r = 0; r < args->runs; ++r) {
        const QString run = folder.path() + QString("/shared-%1").arg(r);
        QDir().mkpath(run);
        const std::string record = (run + "/record.csv").toStdString();
        const auto queueA = StartQueue(line, devices, 0x40 + 2 * r);
        const auto queueB = StartQueue(second, devices, 0x41 + 2 * r);
        if (!queueA->Started() || !queueB->Started()) {
            std::fprintf(stderr, "bench_provision: the simulator's queues did not start\n");
            return 1;
        }
        std::vector<double> a, b;
        std::thread other([&] { b = ToolTimes(second, devices, record, sharedPool); });
        a = ToolTimes(line, devices, record, sharedPool);
        other.join();
        for (const auto* times : {&a, &b}) {
            if (static_cast<int>(times->size()) != devices) {
                std::fprintf(stderr, "bench_provision: a shared station provisioned %zu of %d devices\n", times->size(),
                             devices);
                complete = false;
            }
            shared.push_back(MedianGap(*times));
        }
    }
    const double toolSeconds = Median(tool);
    const double pageSeconds = Median(page);
    // The slower of the two stations of each run counts.
    const double sharedSeconds = shared.empty() ? 0 : *std::max_element(shared.begin(), shared.end());
    std::printf("devices=%d tool_seconds=%.4f page_seconds=%.4f floor_seconds=%.4f tool_ratio=%.3f page_ratio=%.3f "
                "page_to_tool=%.3f shared_seconds=%.4f shared_to_tool=%.3f complete=%d\n",
                devices, toolSeconds, pageSeconds, kFloorSeconds, toolSeconds / kFloorSeconds,
                pageSeconds / kFloorSeconds, toolSeconds > 0 ? pageSeconds / toolSeconds : 0.0, sharedSeconds,
                toolSeconds > 0 ? sharedSeconds / toolSeconds : 0.0, complete ? 1 : 0);
    return complete ? 0 : 1;
}
