// tirv-fleet: the fleet window.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <string_view>

#include "fleet-ui/InProcessEngine.h"
#include "fleet-ui/FleetWindow.h"
#include "fleet-ui/Language.h"

namespace {

constexpr const char* kUsage =
    "Usage: tirv-fleet [--help | --version]\n"
    "\n"
    "Finds TIRV devices on the network, shows their seven network settings in one\n"
    "table, writes the changed rows with a read-back check, sets their clocks and\n"
    "undoes the last write. Every write is journaled first in\n"
    "~/.local/share/tirv/tirv-fleet/journal.csv. See tirv-fleet(1).\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status: 0, or 2 for an unknown argument.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything connects to a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (argument == "--version") {
            std::puts("tirv-fleet " TIRV_VERSION);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    if (argc > 1) {
        std::fprintf(stderr, "tirv-fleet: unknown argument '%s'\nRun 'tirv-fleet --help' for the usage.\n", argv[1]);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tirv"));
    QApplication::setApplicationName(QStringLiteral("tirv-fleet"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tirv.Fleet"));
    tirv::fleetui::InstallTranslation(QLocale::system());

    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    tirv::fleetui::InProcessEngine engine;
    tirv::fleetui::FleetWindow window(engine, QDir(data).filePath(QStringLiteral("journal.csv")).toStdString());
    // The window opens at the size it was closed at (1100x600 the first time).
    window.show();
    return QApplication::exec();
}
