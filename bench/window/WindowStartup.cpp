// The program's start-up to its first frame: the window created as main()
// creates it (real host information unless --fake-host), then the figures of
// FirstFrame.h.
//   bench_window_startup [--fake-host] [--idle-ms M]
//   bench_window_startup --smoke

#include <cstdlib>

#include "FirstFrame.h"
#include "Harness.h"

int main(int argc, char** argv) {
    using namespace tirv::bench;
    DefaultToOffscreen();
    QApplication application(argc, argv);
    QApplication::setApplicationName(tirv::ApplicationTitle());
    const int idleMs = HasFlag(argc, argv, "--smoke") ? 10 : std::atoi(ValueOf(argc, argv, "--idle-ms", "1000"));
    FirstFrameReporter reporter(idleMs);
    SilentPlatform platform;
    HarnessHost host(!HasFlag(argc, argv, "--fake-host"));
    StartedWindow window(platform, host.Get());
    QApplication::exec();
    return 0;
}
