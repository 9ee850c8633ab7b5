// The yardstick for the start-up: one empty Qt Widgets window of the main
// window's size, with the figures of FirstFrame.h.
//   bench_minimal_window [--idle-ms M]
//   bench_minimal_window --smoke

#include <QWidget>
#include <cstdlib>

#include <QApplication>
#include "FirstFrame.h"

int main(int argc, char** argv) {
    using namespace tirv::bench;
    DefaultToOffscreen();
    QApplication application(argc, argv);
    const int idleMs = HasFlag(argc, argv, "--smoke") ? 10 : std::atoi(ValueOf(argc, argv, "--idle-ms", "1000"));
    FirstFrameReporter reporter(idleMs);
    QWidget window;
    window.resize(513, 776);  // the main window's client area
    window.show();
    QApplication::exec();
    return 0;
}
