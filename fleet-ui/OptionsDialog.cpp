#include "fleet-ui/OptionsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <utility>

#include "fleet/Options.h"
#include "fleet/Values.h"
#include "fleet-ui/DialogParts.h"
#include "fleet-ui/StoredSettings.h"

namespace tirv::fleetui {

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent) {
    const EngineOptions options = LoadOptions();
    NameDialog(this, "optionsDialog", tr("Options"));
    auto* form = new QFormLayout(this);
    // Each number within tirvctl's range for it.
    const auto spin = [this](const char* name, fleet::Option option, long long value) {
        return Spin(name, fleet::OptionOf(option).low, fleet::OptionOf(option).high, value, this);
    };
    auto* commandPort = spin("commandPortSpin", fleet::Option::Port, options.devicePort);
    auto* replyPort = spin("replyPortSpin", fleet::Option::ReplyPort, options.replyPort);
    auto* timeout = spin("timeoutSpin", fleet::Option::Timeout, options.timeoutMs);
    auto* retries = spin("retriesSpin", fleet::Option::Retries, options.retries);
    auto* rate = spin("rateSpin", fleet::Option::Rate, options.rate);
    auto* jobs = spin("jobsSpin", fleet::Option::Jobs, options.jobs);
    timeout->setSuffix(tr(" ms"));
    rate->setSpecialValueText(tr("no limit"));
    auto* bind = new QLineEdit(Q(FormatAddress(options.bindAddress)), this);
    bind->setObjectName("bindEdit");
    auto* clock = new QCheckBox(tr("Set the clock after each write"), this);
    clock->setObjectName("clockCheck");
    clock->setChecked(options.clock);
    auto* error = new QLabel(this);
    error->setObjectName("optionsError");
    const std::pair<QString, QWidget*> rows[] = {
        {tr("Device command port"), commandPort}, {tr("Reply port"), replyPort}, {tr("Timeout per attempt"), timeout},
        {tr("Retries"), retries}, {tr("Datagrams a second"), rate}, {tr("Devices written at once"), jobs},
        {tr("Local address"), bind}};
    for (const auto& [caption, control] : rows) {
        control->setAccessibleName(caption);
        form->addRow(caption, control);
    }
    clock->setAccessibleName(clock->text());
    form->addRow(clock);
    form->addRow(error);
    auto* buttons = OkCancel(this, "optionsOkButton", "optionsCancelButton");
    form->addRow(buttons);
    // Checked before the dialog closes: a bad local address keeps it open with the reason.
    disconnect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, [=, this] {
        const auto address = fleet::CheckAddress(bind->text().toStdString());
        if (!address.value) {
            error->setText(tr("Local address: %1").arg(Q(address.error)));
            FitDialog(this);
            return;
        }
        EngineOptions chosen;
        chosen.devicePort = static_cast<std::uint16_t>(commandPort->value());
        chosen.replyPort = static_cast<std::uint16_t>(replyPort->value());
        chosen.timeoutMs = timeout->value();
        chosen.retries = retries->value();
        chosen.rate = rate->value();
        chosen.jobs = jobs->value();
        chosen.clock = clock->isChecked();
        chosen.bindAddress = *address.value;
        SaveOptions(chosen);
        accept();
    });
    FitDialog(this);
}

}  // namespace tirv::fleetui
