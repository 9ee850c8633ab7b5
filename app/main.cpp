// Project1: the device setup utility's program.

#include <QApplication>

#include "ui/Application.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The application title names the program (and captions every error box);
    // the window keeps a caption of its own.
    QApplication::setApplicationName(tirv::ApplicationTitle());
    // Desktops match the window to its menu entry by this id (org.tirv.ContIp.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tirv.ContIp"));
    tirv::InstallFontSubstitutes();

    tirv::DesktopPlatform platform;
    tirv::SystemResolver resolver;
    {
        const auto form = tirv::StartApplication(platform, resolver);
        QApplication::exec();
        // Leaving the scope releases the network objects, then the controls.
    }
    return 0;
}
