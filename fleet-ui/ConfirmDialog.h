#pragma once
// The one confirmation of a write or an undo: how many devices are written
// and refused, and each device's old and new values; nothing is sent before
// the technician confirms (the dialog's accepted signal).

#include <QDialog>
#include <string>
#include <vector>

#include "fleet-ui/Plan.h"

class QCheckBox;

namespace tirv::fleetui {

class ConfirmDialog : public QDialog {
    Q_OBJECT

public:
    // warnings: the engine's, shown above the buttons; choice: a check box's
    // text there (none when empty), off at first.
    ConfirmDialog(QWidget* parent, const QString& title, const std::vector<PlannedWrite>& plan,
                  const std::vector<std::string>& warnings = {}, const QString& choice = {});
    // The choice is ticked.
    bool Chosen() const;

private:
    QCheckBox* choice_ = nullptr;
};

}  // namespace tirv::fleetui
