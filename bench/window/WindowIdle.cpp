// What the window costs while nobody uses it: CPU time of every thread over
// a span of idle time after the start-up has settled (the address watcher's
// samples included), with the fake host information or the real one.
//   bench_window_idle [--system-host] [--seconds S] [--after-box]
//       prints "CPU_PERCENT <p> CPU_MS <ms> SWITCHES <n> SECONDS <s>"
//   bench_window_idle --smoke
// With --after-box the real error box is shown first and the span begins
// once somebody has closed it (IdleAfterBox.sh does, with Return in Xvfb):
// idle must stay idle however a box was closed.

#include <QTimer>
#include <cstdlib>

#include "Harness.h"

int main(int argc, char** argv) {
    using namespace tirv::bench;
    DefaultToOffscreen();
    QApplication application(argc, argv);
    const bool smoke = HasFlag(argc, argv, "--smoke");
    const double seconds = smoke ? 0.6 : std::atof(ValueOf(argc, argv, "--seconds", "10"));
    SilentPlatform platform;
    HarnessHost host(HasFlag(argc, argv, "--system-host"));
    StartedWindow window(platform, host.Get());
    const bool afterBox = HasFlag(argc, argv, "--after-box");

    double cpuAtStart = 0;
    long switchesAtStart = 0;
    const auto switches = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_nvcsw + usage.ru_nivcsw;
    };
    // One second to settle: the first frame and whatever start-up or the box leaves.
    const auto measure = [&] {
        cpuAtStart = CpuSeconds();
        switchesAtStart = switches();
        QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
            const double used = CpuSeconds() - cpuAtStart;
            std::printf("CPU_PERCENT %.4f CPU_MS %.2f SWITCHES %ld SECONDS %.1f\n", 100.0 * used / seconds,
                        used * 1000, switches() - switchesAtStart, seconds);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    };
    QTimer::singleShot(0, [&] {
        if (afterBox) tirv::DesktopPlatform().ShowError("'x' is not a valid integer value");
        QTimer::singleShot(smoke ? 100 : 1000, measure);
    });
    QApplication::exec();
    return 0;
}
