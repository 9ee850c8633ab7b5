// Project1: the device setup utility's program.

#include <QApplication>
#include <cstdio>
#include <string_view>

#include "ui/Application.h"

namespace {

constexpr const char* kUsage =
    "Usage: tirv-cont-ip [--help | --version]\n"
    "\n"
    "Reads the seven network settings of a TIRV Cont IP device over UDP, writes\n"
    "them back and sets the device's clock; also a small UDP and TCP test\n"
    "terminal. Everything is typed into its window; it reads no configuration,\n"
    "and arguments other than these two are ignored.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "It writes the address history iphist.dat to the current folder when it ends.\n"
    "Exit status: 0.\n";

// --help and --version answer on standard output, before anything opens a
// window or connects to the display. Returns whether one of them was given.
bool AnsweredOnStandardOutput(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fputs(kUsage, stdout);
            return true;
        }
        if (argument == "--version") {
            std::puts("tirv-cont-ip " TIRV_VERSION);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnsweredOnStandardOutput(argc, argv)) return std::fflush(stdout) == 0 ? 0 : 1;
    QApplication application(argc, argv);
    // The application title names the program (and captions every error box);
    // the window keeps a caption of its own.
    QApplication::setApplicationName(tirv::ApplicationTitle());
    // Desktops match the window to its menu entry by this id (org.tirv.ContIp.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tirv.ContIp"));
    tirv::InstallFontSubstitutes();

    tirv::DesktopPlatform platform;
    // Lives as long as the program: a look-up left running at the end still refers to it.
    const tirv::SystemResolver& resolver = tirv::SystemResolver::Shared();
    {
        const auto form = tirv::StartApplication(platform, resolver);
        QApplication::exec();
        // Leaving the scope releases the network objects, then the controls.
    }
    return 0;
}
