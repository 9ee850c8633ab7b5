/*
 * Builds the table and count a technician sees before a batch of planned writes goes out, and ends
 * in accept or reject without sending anything itself. One pass over the plan sorts the entries
 * into sent, refused and already back. The count line and the Write button are both worked out
 * from those numbers. A second pass fills the table, one row per differing setting. When a choice
 * box is asked for, ticking it recounts the line and the button, and the caller reads the box
 * through Chosen() afterwards.
 */
#include "fleet-ui/ConfirmDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "fleet/Values.h"
#include "fleet-ui/DialogParts.h"
#include "fleet-ui/EngineTexts.h"

namespace tirv::fleetui {

// A refusal outweighs a note, and an entry with neither is one to send. Keepable entries are a
// part of those to send, not a group of their own.
ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const std::vector<PlannedWrite>& plan,
                             const std::vector<std::string>& warnings, const QString& choice)
    : QDialog(parent) {
    NameDialog(this, "applyConfirmDialog", title);
    auto* layout = new QVBoxLayout(this);
    std::size_t sending = 0, refused = 0, keepable = 0;
    for (const PlannedWrite& write : plan) {
        if (!write.refusal.empty()) {
            ++refused;
        } else if (write.note.empty()) {
            ++sending;
            if (write.keepable) ++keepable;
        }
    }
    // What remains has a note and no refusal. With 10 entries, 2 refused and 1 noted, sending is 7
    // and back is 1; if 3 of the 7 are keepable, ticking the choice leaves 4 to write.
    const std::size_t back = plan.size() - sending - refused;
    // The count follows the choice: the devices kept as they are are not written.
    const auto countText = [=](bool keep) {
        QString count = tr("%n devices will be written", nullptr, static_cast<int>(keep ? sending - keepable : sending)) +
                        tr(", %1 refused").arg(refused);
        if (keep && keepable > 0) count += tr(", %1 kept as they are").arg(keepable);
        if (back > 0) count += tr(", %1 already back").arg(back);
        return count + tr(". Nothing is sent before you confirm.");
    };
    auto* label = new QLabel(countText(false), this);
    label->setObjectName("confirmCount");
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* table = new QTableWidget(0, 5, this);
    table->setObjectName("confirmTable");
    table->setHorizontalHeaderLabels({tr("Host"), tr("Setting"), tr("Device value"), tr("New value"), tr("Detail")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    // Tab leaves the table for the buttons; the arrows move between its cells.
    table->setTabKeyNavigation(false);
    for (const PlannedWrite& write : plan) {
        // The reason stands on a row of its own; the rows of the settings that were asked for
        // follow below and say only "refused".
        if (!write.refusal.empty()) AddRow(table, {Printable(write.host), {}, {}, {}, EngineText(write.refusal)});
        if (!write.note.empty()) {
            // Nothing goes out: the device's values beside the note, no new value.
            const auto fields = fleet::DifferingFields(write.before, write.after);
            if (fields.empty()) AddRow(table, {Printable(write.host), {}, {}, {}, Q(write.note)});
            for (const Field field : fields) {
                AddRow(table, {Printable(write.host), SettingTitle(field), Printable(Value(write.before, field)), {},
                               Q(write.note)});
            }
            continue;
        }
        const QString detail = write.refusal.empty() ? EngineText(write.detail) : tr("refused");
        const auto fields = fleet::DifferingFields(write.before, write.after);
        // Without a differing setting the loop below adds nothing, so this row is what carries the
        // engine's detail.
        if (fields.empty() && write.refusal.empty() && !write.detail.empty()) {
            AddRow(table, {Printable(write.host), {}, {}, {}, detail});
        }
        for (const Field field : fields) {
            AddRow(table, {Printable(write.host), SettingTitle(field), Printable(Value(write.before, field)),
                           Printable(Value(write.after, field)), detail});
        }
    }
    // Fitted to the rows in sight and a hundred more: a plan of thousands opens at once.
    table->horizontalHeader()->setResizeContentsPrecision(100);
    table->resizeColumnsToContents();
    // The host column holds any address whole, whatever the rows in sight.
    const int address = table->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 16;
    // The measured width is a floor: a longer host name among the rows in sight keeps its wider
    // column.
    table->horizontalHeader()->resizeSection(0, std::max(table->horizontalHeader()->sectionSize(0), address));
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);
    if (!warnings.empty()) {
        QStringList lines;
        for (const std::string& warning : warnings) lines.push_back(EngineSentence("warning: " + warning));
        auto* told = new QLabel(lines.join(QLatin1Char('\n')), this);
        told->setObjectName("confirmWarnings");
        // Plain text keeps QLabel from reading a warning that contains angle brackets as markup.
        told->setTextFormat(Qt::PlainText);
        told->setWordWrap(true);
        layout->addWidget(told);
    }
    if (!choice.isEmpty()) {
        choice_ = new QCheckBox(choice, this);
        choice_->setObjectName("confirmChoice");
        // The ampersand marks the shortcut key on screen; a screen reader should get the words
        // without it.
        choice_->setAccessibleName(QString(choice).remove(QLatin1Char('&')));
        layout->addWidget(choice_);
    }
    QDialogButtonBox* buttons = OkCancel(this, "confirmButton", "cancelButton");
    QPushButton* confirm = buttons->button(QDialogButtonBox::Ok);
    confirm->setText(tr("&Write"));
    confirm->setAccessibleName(tr("Confirm"));
    confirm->setEnabled(sending > 0);
    if (choice_ != nullptr) {
        // Captured by value, since this runs long after the constructor's locals are gone. If all
        // the devices to send are keepable, ticking the box disables Write.
        connect(choice_, &QCheckBox::toggled, this, [=](bool keep) {
            label->setText(countText(keep));
            confirm->setEnabled((keep ? sending - keepable : sending) > 0);
        });
    }
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setText(tr("&Cancel"));
    cancel->setAccessibleName(tr("Cancel"));
    // Enter falls to Cancel, so a stray key press does not confirm the writes.
    cancel->setDefault(true);
    layout->addWidget(buttons);
    resize(720, 400);
    FitDialog(this);
}

// Without a choice text no box was made, and the answer is false.
bool ConfirmDialog::Chosen() const { return choice_ != nullptr && choice_->isChecked(); }

}  // namespace tirv::fleetui
