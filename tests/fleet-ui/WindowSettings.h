#pragma once
// The fleet window tests keep the window's settings in a folder of their
// own, never in the user's.

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QString>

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

}  // namespace tirv::fleetui
