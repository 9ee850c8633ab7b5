#pragma once
// What the fleet window keeps between runs (QSettings): the Options dialog's
// settings, the targets typed before, and the window's own state. A stored
// value that does not pass its check reads as the default.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "fleet-ui/Engine.h"

namespace tirv::fleetui {

EngineOptions LoadOptions();
void SaveOptions(const EngineOptions& options);

// The targets scanned last, the newest first, at most kTargetsHistorySize.
inline constexpr int kTargetsHistorySize = 10;
QStringList LoadTargetsHistory();
void SaveTargetsHistory(const QStringList& history);

// The window as it was closed: its geometry, the table's header, the targets box.
struct WindowState {
    QByteArray geometry;
    QByteArray columns;
    QString targets;
};
WindowState LoadWindowState();
void SaveWindowState(const WindowState& state);

// A write job of the journal that was stopped, with the devices it was to
// write: the journal holds records of only those it started.
void SaveStoppedJob(const std::string& job, std::size_t devices);
std::optional<std::size_t> StoppedJobDevices(const std::string& job);

// A field of the Provision page by its name (the pool, the settings, the
// record file...) as it was last used; empty when none was kept.
QString LoadProvisionField(const QString& name);
void SaveProvisionField(const QString& name, const QString& text);

}  // namespace tirv::fleetui
