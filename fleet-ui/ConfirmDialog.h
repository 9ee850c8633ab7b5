#pragma once
// The one confirmation of a write or an undo: how many devices are written
// and refused, and each device's old and new values; nothing is sent before
// the technician confirms (the dialog's accepted signal).

#include <QDialog>
#include <vector>

#include "fleet-ui/Plan.h"

namespace tirv::fleetui {

class ConfirmDialog : public QDialog {
    Q_OBJECT

public:
    ConfirmDialog(QWidget* parent, const QString& title, const std::vector<PlannedWrite>& plan);
};

}  // namespace tirv::fleetui
