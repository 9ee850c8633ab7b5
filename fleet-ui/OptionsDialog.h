#pragma once
// The Options: the engine's ports, timing, rate and local address as the
// window keeps them (StoredSettings); a bad local address keeps the dialog
// open with the reason.

#include <QDialog>

namespace tirv::fleetui {

class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent);
};

}  // namespace tirv::fleetui
