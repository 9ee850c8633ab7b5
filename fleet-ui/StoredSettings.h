#pragma once
// What the fleet window keeps between runs (QSettings): the Options dialog's
// settings, the targets typed before, and the window's own state. A stored
// value that does not pass its check reads as the default.

#include <QByteArray>
#include <QString>
#include <QStringList>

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

}  // namespace tirv::fleetui
