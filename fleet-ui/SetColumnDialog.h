#pragma once
// One value for one column of the selected rows.

#include <QDialog>
#include <vector>

namespace tirv::fleetui {

class DevicesModel;

class SetColumnDialog : public QDialog {
    Q_OBJECT

public:
    SetColumnDialog(QWidget* parent, DevicesModel& model, std::vector<int> rows);
};

}  // namespace tirv::fleetui
