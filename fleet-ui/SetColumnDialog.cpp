#include "fleet-ui/SetColumnDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include "fleet-ui/DevicesModel.h"
#include "fleet-ui/DialogParts.h"

namespace tirv::fleetui {

SetColumnDialog::SetColumnDialog(QWidget* parent, DevicesModel& model, std::vector<int> rows) : QDialog(parent) {
    NameDialog(this, "setColumnDialog", tr("One value for the selected rows"));
    auto* form = new QFormLayout(this);
    auto* column = new QComboBox(this);
    column->setObjectName("columnCombo");
    column->setAccessibleName(tr("Column"));
    for (const Field field : kFields) column->addItem(SettingTitle(field));
    auto* value = new QLineEdit(this);
    value->setObjectName("valueEdit");
    value->setAccessibleName(tr("Value"));
    form->addRow(tr("Column"), column);
    form->addRow(tr("Value"), value);
    form->addRow(OkCancel(this, "setColumnOkButton", "setColumnCancelButton"));
    connect(this, &QDialog::accepted, this, [&model, rows, column, value] {
        model.SetValue(rows, kFields[static_cast<std::size_t>(column->currentIndex())], value->text());
    });
    FitDialog(this);
}

}  // namespace tirv::fleetui
