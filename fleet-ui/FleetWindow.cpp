/*
 * Turns what the technician does in the fleet table into engine jobs, one at a time, and brings
 * their results back. Scan, Apply, SetClock, Undo and ImportFrom load the stored options, call
 * Start and then the engine; a 16 ms timer runs Drain, which feeds the model until a batch carries
 * the job's end and Finish writes the summary. Start sets job_ and Finish clears it. Writes and
 * undo pass through Confirm first, which sends nothing until it is accepted. Options, target
 * history and the last journaled job are kept in QSettings.
 */
#include "fleet-ui/FleetWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringListModel>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <set>

#include "fleet/Values.h"
#include "fleet-ui/Journal.h"

namespace tirv::fleetui {

namespace {

// fromStdString reads the bytes as UTF-8, so hosts, statuses and reasons must be UTF-8 to show
// correctly.
QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kHistorySize = 10;
const char* const kHistoryKey = "targets/history";
const char* const kLastJobKey = "journal/lastJob";

// A stored number within lo..hi, else the default.
long long Stored(const QSettings& settings, const char* key, long long fallback, long long lo, long long hi) {
    bool ok = false;
    const long long value = settings.value(key).toLongLong(&ok);
    // A missing key or text that is no number leaves ok false. A value out of range is dropped,
    // not clamped: a stored 250 for retries, with 0..100 allowed, gives the fallback 2.
    return ok && value >= lo && value <= hi ? value : fallback;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(text);
    return button;
}

QSpinBox* Spin(const char* name, long long lo, long long hi, long long value, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // The range goes in before the value, because a new QSpinBox holds 0 to 99 and would clamp
    // port 4000 to 99.
    spin->setRange(static_cast<int>(lo), static_cast<int>(hi));
    spin->setValue(static_cast<int>(value));
    return spin;
}

// A dialog opened without a nested event loop; it deletes itself when closed.
QDialog* NewDialog(QWidget* parent, const char* name, const QString& title) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    // The deletion waits for the event loop, so a handler of accepted can still read the dialog's
    // edits and combo boxes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

// OK and Cancel with object names of their own.
QDialogButtonBox* OkCancel(QDialog* dialog, const char* ok, const char* cancel) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::fromLatin1(ok));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::fromLatin1(cancel));
    // ShowOptions cuts this accept connection by naming the same signal and slot, so it has to
    // stay a plain connection between the two.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

// Starts from the defaults and replaces only what passes, so a damaged entry costs just that
// option. The bounds also make the narrowing casts lossless. It is called anew for each job, so
// saved changes count from the next one.
EngineOptions LoadOptions() {
    const QSettings settings;
    EngineOptions options;
    options.devicePort = static_cast<std::uint16_t>(Stored(settings, "options/commandPort", options.devicePort, 1, 65535));
    options.replyPort = static_cast<std::uint16_t>(Stored(settings, "options/replyPort", options.replyPort, 1, 65535));
    options.timeoutMs = static_cast<int>(Stored(settings, "options/timeoutMs", options.timeoutMs, 1, 600000));
    options.retries = static_cast<int>(Stored(settings, "options/retries", options.retries, 0, 100));
    options.rate = Stored(settings, "options/rate", options.rate, 0, 10000000);
    options.jobs = static_cast<int>(Stored(settings, "options/jobs", options.jobs, 1, 4096));
    options.clock = settings.value("options/clock", options.clock).toBool();
    // An address that fails the check leaves bindAddress at 0, all local addresses.
    if (const auto bind = fleet::CheckAddress(settings.value("options/bind").toString().toStdString()).value) {
        options.bindAddress = *bind;
    }
    return options;
}

void SaveOptions(const EngineOptions& options) {
    QSettings settings;
    settings.setValue("options/commandPort", options.devicePort);
    settings.setValue("options/replyPort", options.replyPort);
    settings.setValue("options/timeoutMs", options.timeoutMs);
    settings.setValue("options/retries", options.retries);
    settings.setValue("options/rate", options.rate);
    settings.setValue("options/jobs", options.jobs);
    settings.setValue("options/clock", options.clock);
    // Stored as text, the form LoadOptions hands to CheckAddress. The keys must match those in
    // LoadOptions, else an option silently falls back to its default.
    settings.setValue("options/bind", Q(FormatAddress(options.bindAddress)));
}

// The engine is borrowed and must outlive the window, whose destructor still calls it. Build comes
// before SetRunning, which touches the widgets Build makes.
FleetWindow::FleetWindow(Engine& engine, std::string journalPath, QWidget* parent)
    : QMainWindow(parent), engine_(engine), journalPath_(std::move(journalPath)) {
    setObjectName("fleetWindow");
    setWindowTitle(tr("TIRV fleet"));
    Build();
    // At most once a frame the results of the engine reach the table.
    frame_.setInterval(16);
    // The timer is only connected here; Start starts it and Finish stops it, so an idle window
    // does not poll the queue.
    connect(&frame_, &QTimer::timeout, this, &FleetWindow::Drain);
    connect(&model_, &DevicesModel::rejected, this, &FleetWindow::Message);
    SetRunning(false);
}

// Asks for no new requests. What the devices in flight still report stays in the engine's queue,
// as nothing here drains it any more.
FleetWindow::~FleetWindow() { engine_.Stop(); }

void FleetWindow::Build() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* find = new QHBoxLayout;
    targetsEdit_ = new QLineEdit(central);
    targetsEdit_->setObjectName("targetsEdit");
    targetsEdit_->setAccessibleName(tr("Targets"));
    targetsEdit_->setPlaceholderText(tr("Targets: 10.0.0.5, 10.0.0.10-20, 10.0.0.0/24, host names"));
    // The completer works on this same list model, so RememberTargets only has to change the list
    // for the completions to follow. The cut also shortens a stored list that is too long.
    history_ = new QStringListModel(QSettings().value(kHistoryKey).toStringList().mid(0, kHistorySize), this);
    auto* completer = new QCompleter(history_, targetsEdit_);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    targetsEdit_->setCompleter(completer);
    scanButton_ = Button(tr("Scan"), "scanButton", central);
    stopButton_ = Button(tr("Stop"), "stopButton", central);
    optionsButton_ = Button(tr("Options…"), "optionsButton", central);
    find->addWidget(targetsEdit_, 1);
    find->addWidget(scanButton_);
    find->addWidget(stopButton_);
    find->addWidget(optionsButton_);
    layout->addLayout(find);

    auto* edit = new QHBoxLayout;
    filterEdit_ = new QLineEdit(central);
    filterEdit_->setObjectName("filterEdit");
    filterEdit_->setAccessibleName(tr("Filter"));
    filterEdit_->setPlaceholderText(tr("Filter"));
    filterEdit_->setClearButtonEnabled(true);
    setColumnButton_ = Button(tr("Set column…"), "setColumnButton", central);
    numberButton_ = Button(tr("Number…"), "numberButton", central);
    revertButton_ = Button(tr("Revert"), "revertButton", central);
    applyButton_ = Button(tr("Write"), "applyButton", central);
    clockButton_ = Button(tr("Set clock"), "clockButton", central);
    undoButton_ = Button(tr("Undo last write"), "undoButton", central);
    edit->addWidget(filterEdit_, 1);
    for (QPushButton* button : {setColumnButton_, numberButton_, revertButton_, applyButton_, clockButton_, undoButton_}) {
        edit->addWidget(button);
    }
    layout->addLayout(edit);

    // The view shows the proxy, so its row numbers differ from the model's once sorted or
    // filtered. Rows must go through mapToSource before they are used on model_.
    proxy_.setSourceModel(&model_);
    view_ = new QTableView(central);
    view_->setObjectName("devicesView");
    view_->setAccessibleName(tr("Devices"));
    view_->setModel(&proxy_);
    view_->setSortingEnabled(true);
    view_->sortByColumn(DevicesModel::kHostColumn, Qt::AscendingOrder);
    // SelectedRows depends on this: selectedRows() reports only rows selected across all their
    // columns.
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->verticalHeader()->hide();
    view_->setWordWrap(false);
    // Rows a line high; the columns take their contents' width once a scan
    // ends, measured on the rows in sight and a hundred more (not a thousand,
    // which stalls the window for tens of milliseconds).
    view_->horizontalHeader()->setResizeContentsPrecision(100);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    layout->addWidget(view_, 1);
    setCentralWidget(central);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar");
    progressBar_->setAccessibleName(tr("Progress"));
    progressBar_->setMaximumWidth(200);
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName("statusLabel");
    statusLabel_->setAccessibleName(tr("Summary"));
    statusBar()->addPermanentWidget(statusLabel_);
    statusBar()->addPermanentWidget(progressBar_);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    exportAction_ = file->addAction(tr("Export table…"));
    exportAction_->setObjectName("exportAction");
    exportSelectedAction_ = file->addAction(tr("Export selected rows…"));
    exportSelectedAction_->setObjectName("exportSelectedAction");
    importAction_ = file->addAction(tr("Import changes…"));
    importAction_->setObjectName("importAction");
    file->addSeparator();
    file->addAction(tr("Quit"), QKeySequence::Quit, this, &QWidget::close);

    // An empty path means the file dialog was cancelled. Both actions keep a copy of this lambda,
    // since the local one is gone when Build returns.
    const auto pickSave = [this](bool selected) {
        const QString path = QFileDialog::getSaveFileName(this, tr("Export"), {}, tr("CSV files (*.csv)"));
        if (!path.isEmpty()) ExportTo(path, selected);
    };
    connect(exportAction_, &QAction::triggered, this, [pickSave] { pickSave(false); });
    connect(exportSelectedAction_, &QAction::triggered, this, [pickSave] { pickSave(true); });
    connect(importAction_, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Import"), {}, tr("CSV files (*.csv);;All files (*)"));
        if (!path.isEmpty()) ImportFrom(path);
    });
    connect(targetsEdit_, &QLineEdit::returnPressed, this, &FleetWindow::Scan);
    connect(scanButton_, &QPushButton::clicked, this, &FleetWindow::Scan);
    connect(stopButton_, &QPushButton::clicked, this, &FleetWindow::Stop);
    connect(optionsButton_, &QPushButton::clicked, this, &FleetWindow::ShowOptions);
    connect(filterEdit_, &QLineEdit::textChanged, &proxy_, &QSortFilterProxyModel::setFilterFixedString);
    connect(setColumnButton_, &QPushButton::clicked, this, &FleetWindow::ShowSetColumn);
    connect(numberButton_, &QPushButton::clicked, this, &FleetWindow::ShowNumber);
    connect(revertButton_, &QPushButton::clicked, this, &FleetWindow::RevertSelected);
    connect(applyButton_, &QPushButton::clicked, this, &FleetWindow::Apply);
    connect(clockButton_, &QPushButton::clicked, this, &FleetWindow::SetClock);
    connect(undoButton_, &QPushButton::clicked, this, &FleetWindow::Undo);
    // The shortcuts fire on their own, whether or not the button is enabled, so each asks the
    // button's state first and does nothing while a job runs.
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, this, [this] {
        if (scanButton_->isEnabled()) Scan();
    });
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, [this] {
        if (applyButton_->isEnabled()) Apply();
    });
    // Only on the table itself: in a cell's editor Escape drops the typing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), view_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, this, &FleetWindow::RevertSelected);
}

// Shown for 15 seconds. The summary label and progress bar are permanent widgets, so a message
// does not cover them. Callers use "return Message(...)" to leave a void method with a reason.
void FleetWindow::Message(const QString& text) { statusBar()->showMessage(text, 15000); }

// Switches off what would start a job or change its options and targets. Import is among them
// because it can start a read. Column setting, numbering, revert, export and the filter stay on,
// so rows can be edited during a job.
void FleetWindow::SetRunning(bool running) {
    for (QWidget* control : std::initializer_list<QWidget*>{scanButton_, applyButton_, clockButton_, undoButton_,
                                                            optionsButton_, targetsEdit_}) {
        control->setEnabled(!running);
    }
    importAction_->setEnabled(!running);
    stopButton_->setEnabled(running);
}

// Newest first and without duplicates: with A, B, C stored, scanning C gives C, A, B. Removing the
// text before it is prepended keeps a repeat from pushing out an older entry.
void FleetWindow::RememberTargets(const QString& text) {
    QStringList list = history_->stringList();
    list.removeAll(text);
    list.prepend(text);
    list = list.mid(0, kHistorySize);
    history_->setStringList(list);
    QSettings().setValue(kHistoryKey, list);
}

// Gives model rows in the order seen on screen, since selectedRows() promises no order. If view
// row 0 is model row 7 and view row 1 is model row 2, the result is 7, 2. ShowNumber needs this
// order to count addresses downwards.
std::vector<int> FleetWindow::SelectedRows() const {
    std::vector<std::pair<int, int>> rows;  // view row, model row
    for (const QModelIndex& index : view_->selectionModel()->selectedRows()) {
        rows.emplace_back(index.row(), proxy_.mapToSource(index).row());
    }
    std::sort(rows.begin(), rows.end());
    std::vector<int> model;
    for (const auto& [viewRow, modelRow] : rows) model.push_back(modelRow);
    return model;
}

// The common start of every job. Callers have checked Running() and loaded jobOptions_ before, and
// call the engine right after.
void FleetWindow::Start(Job job, std::size_t targets) {
    job_ = job;
    jobTargets_ = targets;
    jobCounts_.clear();
    // Scan and Undo pass 0, as their number of devices is not known yet. The maximum is then 1,
    // because a range of 0 to 0 would turn the bar into a busy indicator. Drain sets the real
    // range once the queue has a total.
    progressBar_->setRange(0, static_cast<int>(std::max<std::size_t>(targets, 1)));
    progressBar_->setValue(0);
    statusLabel_->setText(tr("Working…"));
    SetRunning(true);
    frame_.start();
}

void FleetWindow::Scan() {
    // Trims the text and folds tabs and runs of spaces into one space, so that loosely typed
    // targets make the same history entry and split cleanly at ' ' below.
    const QString text = targetsEdit_->text().simplified();
    if (text.isEmpty()) return Message(tr("Type the addresses, ranges or networks to scan."));
    if (Running()) return;
    RememberTargets(text);
    std::vector<std::string> targets;
    for (const QString& part : text.split(' ', Qt::SkipEmptyParts)) targets.push_back(part.toStdString());
    // Kept in a member because Finish names the reply port of this very job when it could not be
    // bound.
    jobOptions_ = LoadOptions();
    Start(Job::Scan, 0);
    engine_.Scan(targets, jobOptions_);
}

// Leaves job_ and the timer alone: devices in flight still report, and the job is over only when
// Drain meets its end. The button goes off so that a stop is asked for once.
void FleetWindow::Stop() {
    if (!Running()) return;
    engine_.Stop();
    stopButton_->setEnabled(false);
    statusLabel_->setText(tr("Stopping: the devices in flight finish…"));
}

// Runs on each timer tick. A batch can hold the last results and the end together, so the results
// are applied and counted before Finish, or the summary would miss them.
void FleetWindow::Drain() {
    EngineQueue::Batch batch = engine_.Queue().Take();
    if (!job_) return;
    // Apply, Clock and Rollback all count as Write, so their results only touch rows already in
    // the table. Read is ImportFrom's job: it also runs the engine's Scan, but hosts that stay
    // silent get a row too.
    const auto source = *job_ == Job::Scan   ? DevicesModel::Source::Scan
                        : *job_ == Job::Read ? DevicesModel::Source::Read
                                             : DevicesModel::Source::Write;
    model_.AddResults(batch.results, source);
    for (const DeviceResult& result : batch.results) {
        // A vector of pairs keeps the statuses in the order they first came. Results no-reply,
        // refused, no-reply become the counts 2 and 1, shown later as "2 no-reply, 1 refused".
        auto it = std::find_if(jobCounts_.begin(), jobCounts_.end(), [&](const auto& c) { return c.first == result.status; });
        if (it == jobCounts_.end()) {
            jobCounts_.emplace_back(result.status, 1);
        } else {
            ++it->second;
        }
    }
    // While the total is 0 the range from Start stays. The count done runs from the job's
    // beginning, not from the last Take, so it is set on the bar and not added.
    if (batch.total > 0) {
        jobTargets_ = batch.total;
        progressBar_->setRange(0, static_cast<int>(batch.total));
        // QProgressBar ignores a value above its maximum, so done is capped at the total to keep
        // the bar moving to its end.
        progressBar_->setValue(static_cast<int>(std::min(batch.done, batch.total)));
    }
    if (batch.end) Finish(*batch.end);
}

// Called by Drain while job_ is set. The kind of job is copied out before the reset, since the
// steps below still depend on it.
void FleetWindow::Finish(const JobEnd& end) {
    const Job job = *job_;
    job_.reset();
    frame_.stop();
    SetRunning(false);
    // The job that journaled a record is the one Undo takes back.
    if ((job == Job::Apply || job == Job::Rollback) && !end.journalJob.empty() &&
        ReadJournalJob(journalPath_, end.journalJob).value) {
        // Stored only when the journal can give the job back, so Undo is not pointed at a name it
        // cannot read. A job that journaled nothing leaves the earlier name in place. A rollback
        // is stored as well, so a second Undo takes back the first.
        QSettings().setValue(kLastJobKey, Q(end.journalJob));
    }
    if (!end.warnings.empty()) Message(Q(end.warnings.front()));
    // Done once at the end and only for jobs that can bring new rows; after a write, column widths
    // set by hand stay.
    if (job == Job::Scan || job == Job::Read) view_->resizeColumnsToContents();
    if (!end.failure.empty()) {
        progressBar_->setValue(0);
        // The errno is nonzero only when the reply port could not be bound, so the text can name
        // that port and say nothing was sent. Any other failure is shown in the engine's own
        // words.
        if (end.failureErrno == EADDRINUSE) {
            statusLabel_->setText(tr("The reply port %1 is held by another program (the setup window's listener holds "
                                     "it once it has read a device). Close it, or choose another reply port under "
                                     "Options. Nothing was sent.")
                                      .arg(jobOptions_.replyPort));
        } else if (end.failureErrno != 0) {
            statusLabel_->setText(tr("Cannot bind the reply port %1: %2. Nothing was sent.")
                                      .arg(jobOptions_.replyPort)
                                      .arg(Q(end.failure)));
        } else {
            statusLabel_->setText(Q(end.failure));
        }
        return;
    }
    QString counts;
    for (const auto& [status, count] : jobCounts_) {
        counts += (counts.isEmpty() ? "" : ", ") + QString::number(count) + " " + Q(status);
    }
    const QString targets = end.targets == 1 ? tr("1 target") : tr("%1 targets").arg(end.targets);
    const QString seconds = QString::number(static_cast<double>(end.elapsed.count()) / 1000.0, 'f', 1);
    // All arguments go into one arg call, which fills them in a single pass, so a "%1" inside a
    // status would not be taken for a place. Three targets in 1234 ms read "3 targets: 2 no-reply,
    // 1 refused in 1.2 s".
    QString summary = counts.isEmpty() ? tr("%1 in %2 s").arg(targets, seconds)
                                       : tr("%1: %2 in %3 s").arg(targets, counts, seconds);
    if (end.stopped) summary += tr(" (stopped)");
    statusLabel_->setText(summary);
}

// Empty when no write was ever stored, which Undo takes as nothing to undo. As it comes from
// QSettings, a write can be undone after a restart.
std::string FleetWindow::LastJob() const { return QSettings().value(kLastJobKey).toString().toStdString(); }

// Returns at once, as open() does not block; confirmed runs later and only on accept. It must
// therefore own what it uses, which is why Apply and Undo capture the plan or job name by value.
void FleetWindow::Confirm(const QString& title, const std::vector<PlannedWrite>& plan, std::function<void()> confirmed) {
    QDialog* dialog = NewDialog(this, "applyConfirmDialog", title);
    auto* layout = new QVBoxLayout(dialog);
    std::size_t sending = 0;
    // An empty refusal marks a write that will be sent. A plan of 5 with 2 refusals gives "3
    // devices will be written, 2 refused".
    for (const PlannedWrite& write : plan) sending += write.refusal.empty() ? 1 : 0;
    auto* label = new QLabel(tr("%1 devices will be written, %2 refused. Nothing is sent before you confirm.")
                                 .arg(sending)
                                 .arg(plan.size() - sending),
                             dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* table = new QTableWidget(0, 5, dialog);
    table->setObjectName("confirmTable");
    table->setHorizontalHeaderLabels({tr("Host"), tr("Setting"), tr("Device value"), tr("New value"), tr("Refused")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const auto addRow = [table](const QStringList& cells) {
        const int row = table->rowCount();
        table->insertRow(row);
        for (int i = 0; i < cells.size(); ++i) table->setItem(row, i, new QTableWidgetItem(cells[i]));
    };
    for (const PlannedWrite& write : plan) {
        // A refused device has its reason on a row of its own; its differing fields still follow,
        // each marked refused, so the technician sees what is not written.
        if (!write.refusal.empty()) addRow({Q(write.host), {}, {}, {}, Q(write.refusal)});
        for (const Field field : fleet::DifferingFields(write.before, write.after)) {
            addRow({Q(write.host), Q(std::string(fleet::ColumnName(field))), Q(Value(write.before, field)),
                    Q(Value(write.after, field)), write.refusal.empty() ? QString() : tr("refused")});
        }
    }
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);
    QDialogButtonBox* buttons = OkCancel(dialog, "confirmButton", "cancelButton");
    QPushButton* confirm = buttons->button(QDialogButtonBox::Ok);
    confirm->setText(tr("Write"));
    confirm->setAccessibleName(tr("Confirm"));
    confirm->setEnabled(sending > 0);
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));
    // QDialogButtonBox makes its accept button the default when no other is set. With Cancel as
    // default, a write needs a deliberate choice.
    buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
    layout->addWidget(buttons);
    connect(dialog, &QDialog::accepted, this, std::move(confirmed));
    dialog->resize(720, 400);
    dialog->open();
}

// Takes its rows from the model, not the view: changed rows are planned whether or not they are
// selected or pass the filter.
void FleetWindow::Apply() {
    if (Running()) return;
    std::vector<int> rows = model_.ChangedRows();
    if (rows.empty()) return Message(tr("Nothing to write: no row is changed."));
    std::vector<PlanInput> inputs;
    std::vector<PlannedWrite> unread;
    for (const int row : rows) {
        const auto& device = model_.At(row);
        if (device.settings) {
            inputs.push_back(PlanInput{device.host, *device.settings, device.edits});
        } else {
            // Changes imported for a device that has not answered: nothing to write them onto.
            unread.push_back(PlannedWrite{device.host, {}, {}, device.edits, "the device has not answered a read"});
        }
    }
    auto plan = PlanWrites(inputs);
    // Rows without settings cannot go through PlanWrites, which plans from a device's known
    // values. They join afterwards with a refusal, so the dialog lists them and the handler below
    // does not send them.
    plan.insert(plan.end(), unread.begin(), unread.end());
    // Apply has long returned when this runs, so the plan is a copy. Rows are looked up again by
    // host, not by a number kept from before the dialog, and a host no longer in the table is
    // skipped.
    Confirm(tr("Write the changed rows"), plan, [this, plan] {
        std::vector<WriteRequest> writes;
        for (const PlannedWrite& write : plan) {
            if (const auto row = model_.RowOf(write.host)) {
                if (!write.refusal.empty()) {
                    model_.SetStatus(*row, "refused", write.refusal);
                    continue;
                }
                // The settings the plan was compared against go along as known, for the journal's
                // record ahead of the write.
                writes.push_back(WriteRequest{write.host, write.change, write.before});
            }
        }
        // With every device refused or gone, the statuses are set but no job starts.
        if (writes.empty()) return;
        jobOptions_ = LoadOptions();
        Start(Job::Apply, writes.size());
        engine_.Apply(writes, jobOptions_, journalPath_);
    });
}

// Works on the selected rows, where Apply takes the changed ones, and goes to the engine without a
// confirmation.
void FleetWindow::SetClock() {
    if (Running()) return;
    std::vector<std::string> hosts;
    for (const int row : SelectedRows()) hosts.push_back(model_.At(row).host);
    if (hosts.empty()) return Message(tr("Select the rows whose clocks to set."));
    jobOptions_ = LoadOptions();
    Start(Job::Clock, hosts.size());
    engine_.Clock(hosts, jobOptions_);
}

// The plan made here is only for the dialog. The engine gets the journal's path and the job's
// name, not these values, so both must refer to the same journal file.
void FleetWindow::Undo() {
    if (Running()) return;
    const std::string job = LastJob();
    if (job.empty()) return Message(tr("There is no write to undo."));
    const auto entries = ReadJournalJob(journalPath_, job);
    if (!entries.value) return Message(Q(entries.error));
    std::vector<PlannedWrite> plan;
    for (const UndoDevice& device : PlanUndo(*entries.value)) {
        // The value the device has now stands as before and the one to restore as after, so
        // Confirm shows them under "Device value" and "New value". The refusal is empty, so each
        // one counts as sent.
        plan.push_back(PlannedWrite{device.host, device.now, device.restore, {}, {}});
    }
    if (plan.empty()) return Message(tr("The last write changed no device."));
    Confirm(tr("Undo the last write"), plan, [this, job] {
        jobOptions_ = LoadOptions();
        Start(Job::Rollback, 0);
        engine_.Rollback(journalPath_, job, jobOptions_);
    });
}

void FleetWindow::RevertSelected() { model_.Revert(SelectedRows()); }

// The rows are those selected when the dialog opens. They are model rows, so sorting or filtering
// the view meanwhile does not change which devices are meant.
void FleetWindow::ShowSetColumn() {
    const auto rows = SelectedRows();
    if (rows.empty()) return Message(tr("Select the rows to give one value."));
    QDialog* dialog = NewDialog(this, "setColumnDialog", tr("One value for the selected rows"));
    auto* form = new QFormLayout(dialog);
    auto* column = new QComboBox(dialog);
    column->setObjectName("columnCombo");
    column->setAccessibleName(tr("Column"));
    // The entries must follow the order of kFields, because the handler below uses the chosen
    // index directly as an index into it. Captions come from the model, so they match the table's
    // headings.
    for (const Field field : kFields) {
        column->addItem(model_.headerData(DevicesModel::ColumnOf(field), Qt::Horizontal, Qt::DisplayRole).toString());
    }
    auto* value = new QLineEdit(dialog);
    value->setObjectName("valueEdit");
    value->setAccessibleName(tr("Value"));
    form->addRow(tr("Column"), column);
    form->addRow(tr("Value"), value);
    form->addRow(OkCancel(dialog, "setColumnOkButton", "setColumnCancelButton"));
    connect(dialog, &QDialog::accepted, this, [this, rows, column, value] {
        model_.SetValue(rows, kFields[static_cast<std::size_t>(column->currentIndex())], value->text());
    });
    dialog->open();
}

void FleetWindow::ShowNumber() {
    const auto rows = SelectedRows();
    if (rows.empty()) return Message(tr("Select the rows to number."));
    QDialog* dialog = NewDialog(this, "numberDialog", tr("Consecutive IP addresses"));
    auto* form = new QFormLayout(dialog);
    auto* first = new QLineEdit(dialog);
    first->setObjectName("firstAddressEdit");
    first->setAccessibleName(tr("First address"));
    form->addRow(tr("First address"), first);
    form->addRow(OkCancel(dialog, "numberOkButton", "numberCancelButton"));
    connect(dialog, &QDialog::accepted, this, [this, rows, first] { model_.Number(rows, first->text()); });
    dialog->open();
}

void FleetWindow::ShowOptions() {
    const EngineOptions options = LoadOptions();
    QDialog* dialog = NewDialog(this, "optionsDialog", tr("Options"));
    auto* form = new QFormLayout(dialog);
    // The ranges repeat those in LoadOptions. A wider one here would let a value be saved that the
    // next load replaces with its default.
    auto* commandPort = Spin("commandPortSpin", 1, 65535, options.devicePort, dialog);
    auto* replyPort = Spin("replyPortSpin", 1, 65535, options.replyPort, dialog);
    auto* timeout = Spin("timeoutSpin", 1, 600000, options.timeoutMs, dialog);
    auto* retries = Spin("retriesSpin", 0, 100, options.retries, dialog);
    auto* rate = Spin("rateSpin", 0, 10000000, options.rate, dialog);
    auto* jobs = Spin("jobsSpin", 1, 4096, options.jobs, dialog);
    timeout->setSuffix(tr(" ms"));
    // The special text is shown at the minimum of the range, here 0, which is the rate that means
    // no limit.
    rate->setSpecialValueText(tr("no limit"));
    auto* bind = new QLineEdit(Q(FormatAddress(options.bindAddress)), dialog);
    bind->setObjectName("bindEdit");
    auto* clock = new QCheckBox(tr("Set the clock after each write"), dialog);
    clock->setObjectName("clockCheck");
    clock->setChecked(options.clock);
    auto* error = new QLabel(dialog);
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
    auto* buttons = OkCancel(dialog, "optionsOkButton", "optionsCancelButton");
    form->addRow(buttons);
    // Checked before the dialog closes: a bad local address keeps it open with the reason.
    disconnect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    // The capture copies pointers to the dialog's own children. The dialog is also the
    // connection's context, so the handler cannot run after they are gone.
    connect(buttons, &QDialogButtonBox::accepted, dialog, [=] {
        const auto address = fleet::CheckAddress(bind->text().toStdString());
        if (!address.value) {
            error->setText(tr("Local address: %1").arg(Q(address.error)));
            return;
        }
        // Built from the defaults, not from the options loaded above, so an option added later
        // needs a line here as well as in LoadOptions and SaveOptions, or each OK would reset it.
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
        dialog->accept();
    });
    dialog->open();
}

// To ExportCsv an empty list means the whole table. An empty selection is therefore caught first,
// or "Export selected rows" would write everything.
bool FleetWindow::ExportTo(const QString& path, bool selectedOnly) {
    const auto rows = selectedOnly ? SelectedRows() : std::vector<int>{};
    if (selectedOnly && rows.empty()) {
        Message(tr("Select the rows to export."));
        return false;
    }
    const std::string text = model_.ExportCsv(rows);
    // QSaveFile writes to a temporary file and puts it in place only on commit. The condition
    // below stops at the first failure, so after a failed or short write an existing file keeps
    // its old content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        Message(tr("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    Message(tr("Exported to %1.").arg(path));
    return true;
}

// Not allowed during a job, because it may start one. It returns true only when no row had a
// problem; changes taken from the good rows stay even when it returns false.
bool FleetWindow::ImportFrom(const QString& path) {
    if (Running()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Message(tr("Cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // The view points into bytes, which must live through the call. An error concerns the whole
    // file and means nothing was taken, while problems concern single rows.
    const auto report = model_.ImportCsv(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                         fleet::SystemLookup);
    if (!report.error.empty()) {
        Message(tr("%1: %2; nothing taken.").arg(path, Q(report.error)));
        return false;
    }
    QString text = tr("%1 rows changed, %2 devices added").arg(report.changed).arg(report.added.size());
    if (!report.problems.empty()) {
        // Only the first reason fits the status bar, so the count tells how many rows there were
        // in all.
        text += tr("; %1 rows not taken: %2").arg(report.problems.size()).arg(Q(report.problems.front()));
    }
    Message(text);
    // Hosts the table lacks are read, so that their device values come in. The return value does
    // not wait for this read or tell how it went.
    if (!report.added.empty()) {
        jobOptions_ = LoadOptions();
        Start(Job::Read, report.added.size());
        engine_.Scan(report.added, jobOptions_);
    }
    return report.problems.empty();
}

}  // namespace tirv::fleetui
