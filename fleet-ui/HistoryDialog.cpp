#include "fleet-ui/HistoryDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "fleet/Status.h"
#include "fleet/Values.h"
#include "fleet-ui/DialogParts.h"
#include "fleet-ui/EngineTexts.h"

namespace tirv::fleetui {

HistoryDialog::HistoryDialog(QWidget* parent, std::vector<fleet::JournalEntry> entries, std::vector<JournalJob> jobs,
                             Actions actions)
    : QDialog(parent) {
    NameDialog(this, "historyDialog", tr("History of writes"));
    auto* layout = new QVBoxLayout(this);
    auto* jobsTable = new QTableWidget(0, 5, this);
    jobsTable->setObjectName("historyJobs");
    jobsTable->setHorizontalHeaderLabels({tr("Time"), tr("Job"), tr("Devices"), tr("Outcomes"), tr("Undo")});
    jobsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    jobsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    jobsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    jobsTable->verticalHeader()->hide();
    jobsTable->setTabKeyNavigation(false);
    for (const JournalJob& job : jobs) {
        const QString kind = job.kind == JobKind::Undo        ? tr("undo")
                             : job.kind == JobKind::Redo      ? tr("redo")
                             : job.kind == JobKind::Provision ? tr("provision")
                                                              : QString();
        QString outcomes = CountsText(job.outcomes);
        if (job.stoppedOf) {
            outcomes += tr("; stopped after %1 of %n", nullptr, static_cast<int>(*job.stoppedOf)).arg(job.devices);
        }
        AddRow(jobsTable, {Printable(job.time), Printable(job.job), QString::number(job.devices), outcomes, kind});
    }
    jobsTable->resizeColumnsToContents();
    jobsTable->horizontalHeader()->setStretchLastSection(true);
    auto* rowsTable = new QTableWidget(0, 6, this);
    rowsTable->setObjectName("historyRows");
    rowsTable->setHorizontalHeaderLabels({tr("Host"), tr("Setting"), tr("Before"), tr("After"), tr("Status"), tr("Detail")});
    rowsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rowsTable->verticalHeader()->hide();
    rowsTable->setTabKeyNavigation(false);
    rowsTable->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(jobsTable, 1);
    layout->addWidget(rowsTable, 2);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* undo = buttons->addButton(tr("&Undo this job"), QDialogButtonBox::ActionRole);
    undo->setObjectName("historyUndoButton");
    undo->setAccessibleName(tr("Undo this job"));
    QPushButton* save = buttons->addButton(tr("&Export…"), QDialogButtonBox::ActionRole);
    save->setObjectName("historyExportButton");
    save->setAccessibleName(tr("Export…"));
    buttons->addButton(QDialogButtonBox::Close)->setText(tr("C&lose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const auto all = std::make_shared<std::vector<fleet::JournalEntry>>(std::move(entries));
    const auto chosen = [jobsTable, jobs = std::move(jobs)]() -> std::optional<JournalJob> {
        const int row = jobsTable->currentRow();
        if (row < 0 || row >= static_cast<int>(jobs.size())) return std::nullopt;
        return jobs[static_cast<std::size_t>(row)];
    };
    connect(jobsTable, &QTableWidget::currentCellChanged, rowsTable, [all, chosen, rowsTable, undo, actions] {
        rowsTable->setRowCount(0);
        const auto job = chosen();
        undo->setEnabled(job && job->wrote && !actions.running());
        if (!job) return;
        for (const fleet::JournalEntry& entry : *all) {
            if (entry.job != job->job || entry.status == fleet::Status::Pending) continue;
            const QString status = StatusText(entry.status);
            std::vector<Field> fields;
            if (entry.before && entry.after) fields = fleet::DifferingFields(*entry.before, *entry.after);
            if (fields.empty()) AddRow(rowsTable, {Printable(entry.host), {}, {}, {}, status, Printable(entry.detail)});
            for (const Field field : fields) {
                AddRow(rowsTable, {Printable(entry.host), SettingTitle(field), Printable(Value(*entry.before, field)),
                                   Printable(Value(*entry.after, field)), status, Printable(entry.detail)});
            }
        }
        rowsTable->resizeColumnsToContents();
    });
    connect(undo, &QPushButton::clicked, this, [this, chosen, actions] {
        const auto job = chosen();
        if (!job || actions.running()) return;
        close();
        actions.undo(job->job);
    });
    connect(save, &QPushButton::clicked, this, [this, all, chosen, actions] {
        const auto job = chosen();
        if (!job) return;
        const QString picked = QFileDialog::getSaveFileName(this, tr("Export"), {}, tr("CSV files (*.csv)"));
        if (!picked.isEmpty()) actions.exportJob(picked, job->job, *all);
    });
    jobsTable->setCurrentCell(0, 0);
    resize(820, 520);
    FitDialog(this);
}

}  // namespace tirv::fleetui
