#pragma once
// Consecutive IP addresses for the selected rows from a first one, with a
// preview of what the rows will get as it is typed.

#include <QDialog>
#include <vector>

namespace tirv::fleetui {

class DevicesModel;

class NumberDialog : public QDialog {
    Q_OBJECT

public:
    // rows: the model's rows in the order they are numbered.
    NumberDialog(QWidget* parent, DevicesModel& model, std::vector<int> rows);
};

}  // namespace tirv::fleetui
