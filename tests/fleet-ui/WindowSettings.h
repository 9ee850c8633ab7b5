#pragma once
// The fleet window tests keep the window's settings in a folder of their
// own, never in the user's, and give it its language as the program does.

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QString>
#include <QTranslator>

#include "fleet-ui/Language.h"

namespace tirv::fleetui {

inline void UseSettingsIn(const QString& folder) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    QCoreApplication::setOrganizationName("tirv-test");
    QCoreApplication::setApplicationName("tirv-fleet");
    QSettings().clear();
}

// The translation the program installs for a locale (for the C locale, as
// under LANG=C: the English singulars and plurals), while the object lives.
class WindowLanguage {
public:
    explicit WindowLanguage(const QLocale& locale = QLocale::c()) : translator_(InstallTranslation(locale)) {}
    ~WindowLanguage() {
        if (translator_ == nullptr) return;
        QCoreApplication::removeTranslator(translator_);
        delete translator_;
    }
    WindowLanguage(const WindowLanguage&) = delete;
    WindowLanguage& operator=(const WindowLanguage&) = delete;
    bool Installed() const { return translator_ != nullptr; }

private:
    QTranslator* translator_;
};

}  // namespace tirv::fleetui
