#include "fleet-ui/NumberDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "fleet-ui/DevicesModel.h"
#include "fleet-ui/DialogParts.h"
#include "fleet-ui/EngineTexts.h"

namespace tirv::fleetui {

NumberDialog::NumberDialog(QWidget* parent, DevicesModel& model, std::vector<int> rows) : QDialog(parent) {
    NameDialog(this, "numberDialog", tr("Consecutive IP addresses"));
    auto* form = new QFormLayout(this);
    auto* first = new QLineEdit(this);
    first->setObjectName("firstAddressEdit");
    first->setAccessibleName(tr("First address"));
    auto* preview = new QLabel(this);
    preview->setObjectName("numberPreview");
    preview->setWordWrap(true);
    form->addRow(tr("First address"), first);
    form->addRow(preview);
    form->addRow(OkCancel(this, "numberOkButton", "numberCancelButton"));
    // What the rows will get, as it is typed.
    const auto show = [this, preview](const QString& text) {
        preview->setText(text);
        FitDialog(this);
    };
    connect(first, &QLineEdit::textChanged, preview, [&model, rows, show](const QString& text) {
        const auto numbering = model.PlanNumber(rows, text);
        if (text.trimmed().isEmpty()) return show({});
        if (!numbering.error.empty()) return show(EngineSentence(numbering.error));
        if (numbering.addresses.empty()) return show(tr("No selected row has answered a read."));
        QString shown = tr("%n rows: %1 to %2", nullptr, static_cast<int>(numbering.addresses.size()))
                            .arg(Q(FormatAddress(numbering.addresses.front())), Q(FormatAddress(numbering.addresses.back())));
        if (numbering.skipped > 0) {
            shown += "\n" + tr("%n addresses the table shows in use passed over", nullptr, static_cast<int>(numbering.skipped));
        }
        if (numbering.subnetEnds > 0) {
            shown += "\n" + tr("%n network and broadcast addresses passed over", nullptr, static_cast<int>(numbering.subnetEnds));
        }
        if (numbering.pastSubnet) shown += "\n" + tr("Warning: the addresses run past the end of the subnet.");
        show(shown);
    });
    connect(this, &QDialog::accepted, this, [&model, rows, first] { model.Number(rows, first->text()); });
    FitDialog(this);
}

}  // namespace tirv::fleetui
