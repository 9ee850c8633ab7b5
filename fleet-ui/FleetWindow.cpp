/*
 * Drives a table of devices through jobs of an engine: scans, reads, clock settings, writes and
 * their undoing. Each job runs the same way: Start records it in job_, locks the controls and
 * starts the frame timer, an engine call follows, Drain moves the queue's batches into the model,
 * and Finish clears job_ and tells the outcome. Rows come in two numberings, the view's (sorted
 * and filtered by the proxy) and the model's; the methods here pass model rows. A write goes
 * through a confirmation first, and an undo is two jobs, a Plan that reads the devices and, once
 * confirmed, a Rollback. Start has to come before the engine call, since it resets the counts and
 * starts the timer that fetches results.
 */
#include "fleet-ui/FleetWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QShortcut>
#include <QStatusBar>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "fleet/Status.h"
#include "fleet/Values.h"
#include "fleet-ui/ConfirmDialog.h"
#include "fleet-ui/DialogParts.h"
#include "fleet-ui/ElidedLabel.h"
#include "fleet-ui/EngineTexts.h"
#include "fleet-ui/HistoryDialog.h"
#include "fleet-ui/ImportProblemsDialog.h"
#include "fleet-ui/Journal.h"
#include "fleet-ui/NumberDialog.h"
#include "fleet-ui/OptionsDialog.h"
#include "fleet-ui/ProvisionPage.h"
#include "fleet-ui/SetColumnDialog.h"
#include "fleet-ui/StoredSettings.h"

namespace tirv::fleetui {

namespace {

// Cells of settings measured in bold, as a changed value shows, so a column
// fits its values plain and changed alike.
class BoldFitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Columns that hold no setting keep the plain measure, since FieldOf gives nothing for them.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!DevicesModel::FieldOf(index.column())) return QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem bold = option;
        bold.font.setBold(true);
        // The option carries its metrics apart from its font: with the font alone made bold, a
        // measure taken from the metrics would still be the plain one.
        bold.fontMetrics = QFontMetrics(bold.font);
        return QStyledItemDelegate::sizeHint(bold, index);
    }
};

// The path an export goes to: ".csv" added to a name without a suffix.
QString CsvPath(const QString& chosen) { return QFileInfo(chosen).suffix().isEmpty() ? chosen + ".csv" : chosen; }

// Control characters of a message as \xHH, so no byte breaks its line.
QString EscapeControls(const QString& text) {
    // A backslash already in the text passes unchanged, so a byte escaped earlier as \x0A is not
    // escaped a second time.
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            // A line feed (10) becomes \x0a, then \X0A by toUpper, and the last step brings back
            // the small x: \x0A. A tab is padded to two digits, \x09.
            shown += QString("\\x%1").arg(c.unicode(), 2, 16, QChar('0')).toUpper().replace("\\X", "\\x");
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

// Build has to come first: the steps after it use the view, the labels and the buttons it makes.
// The saved state is laid over them next, and SetRunning(false) then sets the controls as they are
// between jobs.
FleetWindow::FleetWindow(Engine& engine, std::string journalPath, QWidget* parent)
    : QMainWindow(parent), engine_(engine), journalPath_(std::move(journalPath)) {
    setObjectName("fleetWindow");
    setWindowTitle(tr("TIRV fleet"));
    Build();
    // At most once a frame the results of the engine reach the table.
    frame_.setInterval(16);
    // The timer is connected here but not started: Start does that and Finish stops it, so an idle
    // window does not poll the queue.
    connect(&frame_, &QTimer::timeout, this, &FleetWindow::Drain);
    connect(&model_, &DevicesModel::rejected, this, [this](const QString& reason) { Refusal(reason); });
    connect(&model_, &DevicesModel::taken, this, [this] {
        // An accepted edit takes away the refusal of an earlier one. Any other message stays,
        // because Message clears refusalShown_ when it replaces a refusal.
        if (refusalShown_) messageLabel_->SetText({});
        refusalShown_ = false;
        // A changed value, in bold and maybe longer, still fits its column.
        FitColumns(true);
    });
    const WindowState state = LoadWindowState();
    if (!restoreGeometry(state.geometry)) resize(1100, 600);
    // restoreState fails when no usable columns were saved. The columns are then fitted exactly to
    // their contents after a scan; widths the user had before may only grow. The header needs its
    // sections for this, so the model was set on the view in Build.
    fitExactly_ = !view_->horizontalHeader()->restoreState(state.columns);
    FitHeaders();
    targetsEdit_->setText(state.targets);
    SetRunning(false);
    // The journal may already hold writes from an earlier run, so the button's caption, undo or
    // redo, is taken from it at once.
    UpdateUndo(LastJob());
    UpdateShown();
    targetsEdit_->setFocus();
}

// A window destroyed without passing through closeEvent still tells the engine to stop, while the
// members are all alive.
FleetWindow::~FleetWindow() { engine_.Stop(); }

// The tab bar hides itself while there is a single page, so the first page added beside the
// devices makes it appear.
void FleetWindow::AddPage(QWidget* page, const QString& title) { pages_->addTab(page, title); }

// Makes the widgets and the menus before most connections, which name them and would otherwise
// connect null pointers. Parents own what is made here with new, so nothing is deleted by hand.
void FleetWindow::Build() {
    pages_ = new QTabWidget(this);
    pages_->setObjectName("pages");
    pages_->setDocumentMode(true);
    pages_->setTabBarAutoHide(true);
    auto* central = new QWidget(pages_);
    central->setObjectName("devicesPage");
    auto* layout = new QVBoxLayout(central);

    auto* find = new QHBoxLayout;
    targetsEdit_ = new QLineEdit(central);
    targetsEdit_->setObjectName("targetsEdit");
    targetsEdit_->setAccessibleName(tr("Targets"));
    targetsEdit_->setPlaceholderText(tr("Targets: 10.0.0.5, 10.0.0.10-20, 10.0.0.0/24, host names"));
    // The completer reads this same model, so a list changed by RememberTargets is offered at the
    // next typing without more wiring.
    history_ = new QStringListModel(LoadTargetsHistory(), this);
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
    filterEdit_->setPlaceholderText(tr("Filter (Ctrl+F)"));
    filterEdit_->setClearButtonEnabled(true);
    // Room to type in whatever the buttons beside it take in the window's language.
    filterEdit_->setMinimumWidth(filterEdit_->fontMetrics().averageCharWidth() * 14);
    shownLabel_ = new QLabel(central);
    shownLabel_->setObjectName("shownLabel");
    shownLabel_->setAccessibleName(tr("Rows shown"));
    changedOnly_ = new QCheckBox(tr("Changed only"), central);
    changedOnly_->setObjectName("changedOnlyCheck");
    changedOnly_->setAccessibleName(changedOnly_->text());
    failedOnly_ = new QCheckBox(tr("Failed only"), central);
    failedOnly_->setObjectName("failedOnlyCheck");
    failedOnly_->setAccessibleName(failedOnly_->text());
    setColumnButton_ = Button(tr("Set column…"), "setColumnButton", central);
    numberButton_ = Button(tr("Number…"), "numberButton", central);
    revertButton_ = Button(tr("Revert"), "revertButton", central);
    applyButton_ = Button(tr("Write"), "applyButton", central);
    clockButton_ = Button(tr("Set clock"), "clockButton", central);
    undoButton_ = Button(tr("Undo last write"), "undoButton", central);
    edit->addWidget(filterEdit_, 1);
    edit->addWidget(shownLabel_);
    edit->addWidget(changedOnly_);
    edit->addWidget(failedOnly_);
    for (QPushButton* button : {setColumnButton_, numberButton_, revertButton_, applyButton_, clockButton_, undoButton_}) {
        edit->addWidget(button);
    }
    layout->addLayout(edit);

    // The view sees the proxy's rows, not the model's: an index taken from the view has to pass
    // through mapToSource before its row means anything to model_.
    proxy_.setSourceModel(&model_);
    view_ = new QTableView(central);
    view_->setObjectName("devicesView");
    view_->setAccessibleName(tr("Devices"));
    view_->setModel(&proxy_);
    // A view does not take ownership of its delegate, so the view is made its parent too.
    view_->setItemDelegate(new BoldFitDelegate(view_));
    view_->setSortingEnabled(true);
    view_->sortByColumn(DevicesModel::kHostColumn, Qt::AscendingOrder);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A single click selects and a letter typed on the table does not open an editor, so a value
    // is not overwritten by a stray key.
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
    pages_->addTab(central, tr("Devices"));
    setCentralWidget(pages_);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("progressBar");
    progressBar_->setAccessibleName(tr("Progress"));
    progressBar_->setMaximumWidth(200);
    // The message and the summary each in a label of its own, each cut with
    // an ellipsis where the bar is too narrow (and then whole in its tooltip).
    messageLabel_ = new ElidedLabel(this);
    messageLabel_->setObjectName("messageLabel");
    messageLabel_->setAccessibleName(tr("Message"));
    statusLabel_ = new ElidedLabel(this);
    statusLabel_->setObjectName("statusLabel");
    statusLabel_->setAccessibleName(tr("Summary"));
    // Message restarts this timer at each text, so a newer message gets its full time and is not
    // cleared by the timeout of the one before.
    messageTimer_.setSingleShot(true);
    connect(&messageTimer_, &QTimer::timeout, this, [this] { messageLabel_->SetText({}); });
    showFailedButton_ = Button(tr("Show failed"), "showFailedButton", this);
    retryButton_ = Button(tr("Retry failed"), "retryButton", this);
    showFailedButton_->hide();
    retryButton_->hide();
    statusBar()->addWidget(messageLabel_, 3);
    statusBar()->addPermanentWidget(statusLabel_, 2);
    statusBar()->addPermanentWidget(showFailedButton_);
    statusBar()->addPermanentWidget(retryButton_);
    statusBar()->addPermanentWidget(progressBar_);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    exportAction_ = file->addAction(tr("Export devices…"));
    exportAction_->setObjectName("exportAction");
    exportSelectedAction_ = file->addAction(tr("Export selected devices…"));
    exportSelectedAction_->setObjectName("exportSelectedAction");
    exportChangesAction_ = file->addAction(tr("Export changes…"));
    exportChangesAction_->setObjectName("exportChangesAction");
    importAction_ = file->addAction(tr("Import changes…"));
    importAction_->setObjectName("importAction");
    file->addSeparator();
    historyAction_ = file->addAction(tr("History…"), QKeySequence(Qt::CTRL | Qt::Key_H), this, &FleetWindow::ShowHistory);
    historyAction_->setObjectName("historyAction");
    QAction* provision = file->addAction(tr("Provision new devices…"), this, [this] { ShowProvisionPage(this, journalPath_, jobOptions_); });
    provision->setObjectName("provisionAction");
    file->addSeparator();
    file->addAction(tr("Quit"), QKeySequence::Quit, this, &QWidget::close)->setObjectName("quitAction");
    QMenu* rows = menuBar()->addMenu(tr("&Rows"));
    removeAction_ = rows->addAction(tr("Remove selected rows"));
    removeAction_->setObjectName("removeAction");
    // Delete acts on the table only: in a box it deletes a character.
    removeAction_->setShortcut(QKeySequence::Delete);
    removeAction_->setShortcutContext(Qt::WidgetShortcut);
    // A shortcut of widget scope fires for a focused widget that holds the action, so the action
    // is added to the view as well as to the menu.
    view_->addAction(removeAction_);
    clearAction_ = rows->addAction(tr("Clear table"));
    clearAction_->setObjectName("clearAction");

    // An empty path means the dialog was cancelled. The connections below copy this lambda,
    // because the local one is gone when Build returns.
    const auto pickSave = [this](Export what) {
        const QString path = QFileDialog::getSaveFileName(this, tr("Export"), {}, tr("CSV files (*.csv)"));
        if (!path.isEmpty()) ExportTo(path, what);
    };
    connect(exportAction_, &QAction::triggered, this, [pickSave] { pickSave(Export::Devices); });
    connect(exportSelectedAction_, &QAction::triggered, this, [pickSave] { pickSave(Export::SelectedDevices); });
    connect(exportChangesAction_, &QAction::triggered, this, [pickSave] { pickSave(Export::Changes); });
    connect(importAction_, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Import"), {}, tr("CSV files (*.csv);;All files (*)"));
        if (!path.isEmpty()) ImportFrom(path);
    });
    connect(removeAction_, &QAction::triggered, this, &FleetWindow::RemoveSelected);
    connect(clearAction_, &QAction::triggered, this, &FleetWindow::ClearTable);
    connect(targetsEdit_, &QLineEdit::returnPressed, this, &FleetWindow::Scan);
    connect(scanButton_, &QPushButton::clicked, this, &FleetWindow::Scan);
    connect(stopButton_, &QPushButton::clicked, this, &FleetWindow::Stop);
    connect(optionsButton_, &QPushButton::clicked, this, &FleetWindow::ShowOptions);
    // The text is matched as it is typed, not as a pattern: the dots of an address stand for dots
    // and not for any character.
    connect(filterEdit_, &QLineEdit::textChanged, &proxy_, &QSortFilterProxyModel::setFilterFixedString);
    connect(changedOnly_, &QCheckBox::toggled, &proxy_, &DevicesProxy::SetChangedOnly);
    connect(failedOnly_, &QCheckBox::toggled, &proxy_, &DevicesProxy::SetFailedOnly);
    // The two signals have one signature, which is what lets them share this list. The proxy also
    // sends them when a filter hides or brings back rows, so the count follows the filters and not
    // just the model.
    for (const auto& shown : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(&proxy_, shown, this, &FleetWindow::UpdateShown);
    }
    connect(&proxy_, &QAbstractItemModel::modelReset, this, &FleetWindow::UpdateShown);
    connect(&proxy_, &QAbstractItemModel::layoutChanged, this, &FleetWindow::UpdateShown);
    connect(setColumnButton_, &QPushButton::clicked, this, &FleetWindow::ShowSetColumn);
    connect(numberButton_, &QPushButton::clicked, this, &FleetWindow::ShowNumber);
    connect(revertButton_, &QPushButton::clicked, this, &FleetWindow::RevertSelected);
    // Apply has two forms; qOverload<>() picks the one without arguments, which gathers the
    // changed rows itself.
    connect(applyButton_, &QPushButton::clicked, this, qOverload<>(&FleetWindow::Apply));
    connect(clockButton_, &QPushButton::clicked, this, &FleetWindow::SetClock);
    connect(undoButton_, &QPushButton::clicked, this, &FleetWindow::Undo);
    // Goes through the check box and not straight to the proxy, so that the box shows the filter
    // that is on and can take it off again.
    connect(showFailedButton_, &QPushButton::clicked, failedOnly_, [this] { failedOnly_->setChecked(true); });
    connect(retryButton_, &QPushButton::clicked, this, &FleetWindow::RetryFailed);
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // A shortcut of the window fires whatever the state of the button, so each of these asks the
    // button first; SetRunning thus governs the keys as well.
    connect(f5, &QShortcut::activated, this, [this] {
        if (scanButton_->isEnabled()) Scan();
    });
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, [this] {
        if (applyButton_->isEnabled()) Apply();
    });
    auto* filter = new QShortcut(QKeySequence::Find, this);
    connect(filter, &QShortcut::activated, this, [this] {
        filterEdit_->setFocus(Qt::ShortcutFocusReason);
        filterEdit_->selectAll();
    });
    // Only on the table itself: in a cell's editor Escape drops the typing.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), view_, nullptr, nullptr, Qt::WidgetShortcut);
    // Revert is disabled while writes or clocks are sent, and Escape follows it, so a value being
    // written cannot be taken back under the job.
    connect(escape, &QShortcut::activated, this, [this] {
        if (revertButton_->isEnabled()) RevertSelected();
    });
}

// Shows a text for 15 seconds. Whatever it replaces is no longer a refusal, so the flag is cleared
// here and Refusal sets it again afterwards.
void FleetWindow::Message(const QString& text) {
    lastMessage_ = EscapeControls(text);
    refusalShown_ = false;
    messageLabel_->SetText(lastMessage_);
    messageTimer_.start(15000);
}

void FleetWindow::Refusal(const QString& reason) {
    Message(EngineSentence(reason.toStdString()));
    // Set after Message, which clears it; in the other order an accepted edit would leave the
    // refusal standing.
    refusalShown_ = true;
}

// Locks the controls at two levels. Any job bars starting another or changing its options, while
// the table stays editable during a Scan or a Read. With true it reads *job_, so job_ must be set
// before; with false the && stops short of it and job_ may be empty.
void FleetWindow::SetRunning(bool running) {
    // A job that sends writes or clocks locks the table too.
    const bool writing = running && *job_ != Job::Scan && *job_ != Job::Read;
    for (QWidget* control : std::initializer_list<QWidget*>{scanButton_, applyButton_, clockButton_, undoButton_,
                                                            optionsButton_, targetsEdit_, retryButton_}) {
        control->setEnabled(!running);
    }
    // Plan counts as writing here, being neither Scan nor Read: the table stays as it is while the
    // devices of an undo are read.
    for (QWidget* control : std::initializer_list<QWidget*>{setColumnButton_, numberButton_, revertButton_}) {
        control->setEnabled(!writing);
    }
    for (QAction* action : {removeAction_, clearAction_}) action->setEnabled(!writing);
    // Barred during every job, scans too, because an import that adds devices starts a Read of its
    // own.
    importAction_->setEnabled(!running);
    model_.SetLocked(writing);
    stopButton_->setEnabled(running);
}

// Keeps the newest text first and once. With a, b, c stored, scanning b again gives b, a, c; mid
// then drops the oldest past the limit.
void FleetWindow::RememberTargets(const QString& text) {
    QStringList list = history_->stringList();
    list.removeAll(text);
    list.prepend(text);
    list = list.mid(0, kTargetsHistorySize);
    history_->setStringList(list);
    SaveTargetsHistory(list);
}

// Counts the proxy's rows against the model's: with 40 devices and 3 left by the filters it reads
// 3 of 40.
void FleetWindow::UpdateShown() {
    shownLabel_->setText(tr("shown %1 of %2").arg(proxy_.rowCount()).arg(model_.rowCount()));
}

// Gives the selected rows as model rows in the order seen on the screen, since selectedRows
// promises no order. View rows 2 and 0 holding model rows 7 and 4 make the pairs (2, 7) and (0,
// 4); sorted by view row they give 4, 7. Rows hidden by a filter are not in the view and so not in
// the result.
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

// Takes the proxy's sort but not its filters: a write or an export built on it covers hidden rows
// as well, in the order the table sorts them.
std::vector<int> FleetWindow::SortedRows() const {
    return model_.SortedRows(proxy_.sortColumn(), proxy_.sortOrder());
}

// Opens a job: resets what the last one left and locks the controls. Callers pass 0 when the
// number of devices is not known yet, and Drain sets it from the first batch that has a total. The
// order matters for job_, which SetRunning reads.
void FleetWindow::Start(Job job, std::size_t targets) {
    job_ = job;
    jobTargets_ = targets;
    jobCounts_.clear();
    jobRefused_ = 0;
    untold_.clear();
    // At least 1, because a range of 0 to 0 turns a progress bar into a busy indicator; a scan
    // starting with 0 targets shows an empty bar instead.
    progressBar_->setRange(0, static_cast<int>(std::max<std::size_t>(targets, 1)));
    progressBar_->setValue(0);
    statusLabel_->SetText(tr("Working…"));
    showFailedButton_->hide();
    retryButton_->hide();
    SetRunning(true);
    frame_.start();
}

// Splits the box's text into targets and hands them to the engine unexpanded, so a range is still
// one string here and the number of devices comes later, with the batches.
void FleetWindow::Scan() {
    // Commas and spaces both part the targets, as the box's hint shows them.
    const QString text = targetsEdit_->text().simplified();
    if (text.isEmpty()) return Message(tr("Type the addresses, ranges or networks to scan."));
    if (Running()) return;
    RememberTargets(text);
    std::vector<std::string> targets;
    for (const QString& part : text.split(QRegularExpression("[,\\s]+"), Qt::SkipEmptyParts)) {
        targets.push_back(part.toStdString());
    }
    // A text of commas alone is not empty, yet parts into nothing.
    if (targets.empty()) return Message(tr("Type the addresses, ranges or networks to scan."));
    jobOptions_ = LoadOptions();
    Start(Job::Scan, 0);
    engine_.Scan(targets, jobOptions_);
}

// Asks for the end but does not make it: job_ stays set and Drain goes on taking results until a
// batch carries the end, and Finish then unlocks the controls. The button is disabled meanwhile,
// so one request is enough.
void FleetWindow::Stop() {
    if (!Running()) return;
    engine_.Stop();
    stopButton_->setEnabled(false);
    statusLabel_->SetText(tr("Stopping: the devices in flight finish…"));
}

// Runs at each tick of the frame timer. The batch's results go first to the model and the counts
// and its end is handled last, so that Finish sums up the whole job, the last batch included.
void FleetWindow::Drain() {
    EngineQueue::Batch batch = engine_.Queue().Take();
    // Tested after Take, so whatever the queue holds while no job is on is dropped and does not
    // wait for the next job.
    if (!job_) return;
    // The model is told what kind of job the results come from. Apply, Rollback and Plan all fall
    // to the last case, Write.
    const auto source = *job_ == Job::Scan    ? DevicesModel::Source::Scan
                        : *job_ == Job::Read  ? DevicesModel::Source::Read
                        : *job_ == Job::Clock ? DevicesModel::Source::Clock
                                              : DevicesModel::Source::Write;
    // Looked up before AddResults, so RowOf answers for the table as it was before this batch.
    // Once one device is noted the search is over for the whole job, until Start clears the note.
    if (*job_ == Job::Rollback && untold_.isEmpty()) {
        // An undo from the History may write devices the table does not
        // hold: the first of them that did not end well is told, with why.
        for (const DeviceResult& result : batch.results) {
            if (fleet::IsSuccess(result.status) || model_.RowOf(result.host)) continue;
            untold_ = tr("%1 ended %2: %3").arg(Printable(result.host), StatusText(result.status), EngineText(result.detail));
            break;
        }
    }
    model_.AddResults(batch.results, source);
    for (const DeviceResult& result : batch.results) CountStatus(jobCounts_, result.status);
    // No total yet means the bar keeps the range it has, instead of turning into a busy indicator.
    // done is cut to total because a progress bar ignores a value beyond its range.
    if (batch.total > 0) {
        jobTargets_ = batch.total;
        progressBar_->setRange(0, static_cast<int>(batch.total));
        progressBar_->setValue(static_cast<int>(std::min(batch.done, batch.total)));
    }
    if (batch.end) Finish(*batch.end);
}

// Fits the columns before the detail to their contents and gives the detail the rest. With
// growOnly a column 120 wide whose contents need 90 stays at 120, and without it shrinks to 90;
// contents of 150 widen it either way.
void FleetWindow::FitColumns(bool growOnly) {
    QHeaderView* header = view_->horizontalHeader();
    int others = 0;
    for (int column = 0; column < DevicesModel::kDetailColumn; ++column) {
        // Read first, since resizeColumnToContents overwrites the width that growOnly compares
        // with.
        const int before = header->sectionSize(column);
        view_->resizeColumnToContents(column);
        // Widths remembered from the last run only grow.
        const int width = growOnly ? std::max(before, header->sectionSize(column)) : header->sectionSize(column);
        header->resizeSection(column, width);
        others += width;
    }
    FitHeaders();
    others = 0;
    // Summed after FitHeaders, which may have widened some columns. With 1000 pixels in sight and
    // 950 taken, 50 are left, and the detail still gets its least width of 80.
    for (int column = 0; column < DevicesModel::kDetailColumn; ++column) others += header->sectionSize(column);
    // The detail takes the room left to the window's edge; a longer one shows whole in its tooltip.
    header->resizeSection(DevicesModel::kDetailColumn, std::max(80, view_->viewport()->width() - others));
}

// Widens a column that would cut its own caption and narrows none. This matters after a restored
// state, whose widths may have been saved under shorter captions.
void FleetWindow::FitHeaders() {
    QHeaderView* header = view_->horizontalHeader();
    for (int column = 0; column < DevicesModel::kColumns; ++column) {
        header->resizeSection(column, std::max(header->sectionSize(column), header->sectionSizeHint(column)));
    }
}

// Ends a job and tells how it went. job_ is copied and cleared before anything else, so that the
// steps below, a close or the confirmation of an undo among them, find the window free. Then come
// the journal's state, a pending quit, the warnings, a failure of the whole job, a plan to
// confirm, and last the summary.
void FleetWindow::Finish(const JobEnd& end) {
    const Job job = *job_;
    job_.reset();
    frame_.stop();
    SetRunning(false);
    // The job's end may name the write it made; when it does not, the journal is asked.
    if (job == Job::Apply || job == Job::Rollback) UpdateUndo(end.lastWrite ? end.lastWrite : LastJob());
    // The journal holds only the devices a stopped write started: the History tells of the rest.
    if ((job == Job::Apply || job == Job::Rollback) && end.stopped && !end.journalJob.empty()) {
        // Rows refused in the window never reached the engine, so they are added to its number: 8
        // targets there and 2 refused here make 10. ShowHistory reads this number back.
        SaveStoppedJob(end.journalJob, end.targets + jobRefused_);
    }
    if (quitting_) {
        // Asked to quit while the job ran: its devices in flight have finished.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (!end.warnings.empty()) {
        QStringList warnings;
        for (const std::string& warning : end.warnings) warnings.push_back(EngineText(warning));
        Message(warnings.join(QStringLiteral("; ")));
    }
    if (job == Job::Scan || job == Job::Read) FitColumns(!fitExactly_);
    // A failure of the job as a whole, not of single devices, which are in the counts. A nonzero
    // errno is told as a reply port that could not be bound, with a text of its own when the port
    // is taken; zero means another reason, shown as the engine words it.
    if (!end.failure.empty()) {
        progressBar_->setValue(0);
        if (end.failureErrno == EADDRINUSE) {
            statusLabel_->SetText(tr("The reply port %1 is held by another program (the setup window's listener holds "
                                     "it once it has read a device). Close it, or choose another reply port under "
                                     "Options. Nothing was sent.")
                                      .arg(jobOptions_.replyPort));
        } else if (end.failureErrno != 0) {
            statusLabel_->SetText(tr("Cannot bind the reply port %1: %2. Nothing was sent.")
                                      .arg(jobOptions_.replyPort)
                                      .arg(EngineText(end.failure)));
        } else {
            statusLabel_->SetText(EngineSentence(end.failure));
        }
        return;
    }
    // A Plan has no summary of statuses. Its steps go to ConfirmUndo, and a Rollback starts from
    // there if the user agrees. A failed Plan has returned above, so no confirmation opens for it.
    if (job == Job::Plan) {
        statusLabel_->SetText(tr("%n devices read; nothing sent.", nullptr, static_cast<int>(end.targets)));
        ConfirmUndo(end.plan, end.warnings);
        return;
    }
    const QString counts = CountsText(jobCounts_);
    std::size_t failed = 0;
    // The counts are kept by status, so the failed ones are added up over all the statuses that
    // fleet holds for failures.
    for (const auto& [status, count] : jobCounts_) {
        if (fleet::IsFailed(status)) failed += count;
    }
    const QString targets = tr("%n targets", nullptr, static_cast<int>(end.targets + jobRefused_));
    // The count is divided by 1000 and shown with one decimal: 12345 gives 12.3.
    const QString seconds = QString::number(static_cast<double>(end.elapsed.count()) / 1000.0, 'f', 1);
    QString summary = counts.isEmpty() ? tr("%1 in %2 s").arg(targets, seconds)
                                       : tr("%1: %2 in %3 s").arg(targets, counts, seconds);
    if (end.stopped) summary += tr(" (stopped)");
    // Offered after writes and rollbacks alone: a scan or a clock job with failures shows its
    // counts without these buttons.
    if (failed > 0 && (job == Job::Apply || job == Job::Rollback)) {
        summary += tr("; %n failed", nullptr, static_cast<int>(failed));
        showFailedButton_->show();
        retryButton_->show();
    }
    statusLabel_->SetText(summary);
    // Comes last, so the outcome of a device missing from the table takes the place of the
    // warnings.
    if (!untold_.isEmpty()) Message(untold_);
}

void FleetWindow::changeEvent(QEvent* event) {
    // Qt sends this event when a translator is installed or removed; texts the model made in the
    // old language have to go.
    if (event->type() == QEvent::LanguageChange) model_.ForgetTexts();
    QMainWindow::changeEvent(event);
}

// Refuses the close while something would be lost, and asks. The questions do not block, so each
// pass ignores the event, and an answer to quit sets a flag and leads to close() again, which
// comes through here anew and gets past the point already settled.
void FleetWindow::closeEvent(QCloseEvent* event) {
    // Plan is left out, unlike in SetRunning: it reads for an undo and changes no device, so
    // closing does not wait for it.
    const bool writing = Running() && (*job_ == Job::Apply || *job_ == Job::Rollback || *job_ == Job::Clock);
    if (writing) {
        // Closed while devices are written: the window stays until the
        // devices in flight have ended and their records are in the journal.
        event->ignore();
        // The answer was given and the devices in flight are finishing; further tries to close are
        // ignored without a second question.
        if (quitting_) return;
        Ask(this, "quitQuestion", tr("Write in progress"),
            tr("A write is in progress on %n devices. Stop after the devices in flight and quit?", nullptr,
               static_cast<int>(jobTargets_)),
            tr("&Stop and quit"), tr("&Keep working"), [this] {
                // The job may have ended while the question was open. No Finish would come then to
                // act on quitting_, so the window closes directly.
                if (!Running()) {
                    close();
                    return;
                }
                // Set before Stop, so that the Finish which ends this job finds it and closes the
                // window.
                quitting_ = true;
                Stop();
            });
        return;
    }
    const auto changed = model_.ChangedRows().size();
    if (changed > 0 && !dropChanges_) {
        event->ignore();
        Ask(this, "dropChangesQuestion", tr("Changes not written"),
            tr("%n rows have changes not written. Quit and drop them?", nullptr, static_cast<int>(changed)),
            tr("&Quit and drop them"), tr("&Keep working"), [this] {
                // Carries the answer to the next pass, which would otherwise find the same changes
                // and ask once more.
                dropChanges_ = true;
                close();
            });
        return;
    }
    // Just a scan, a read or a plan can still be on at this point, so the engine is stopped and
    // the window does not wait for its end.
    if (Running()) engine_.Stop();
    SaveState();
    event->accept();
}

// The targets are saved as they stand in the box, scanned or not; the constructor puts all three
// parts back at the next start.
void FleetWindow::SaveState() {
    SaveWindowState({saveGeometry(), view_->horizontalHeader()->saveState(), targetsEdit_->text()});
}

std::optional<JournalJob> FleetWindow::LastJob() const { return LastWriteJob(journalPath_); }

// After an undo the same button takes the undo back, so it reads Redo. The write is kept in
// lastWrite_ for ConfirmUndo, which words its title by it.
void FleetWindow::UpdateUndo(const std::optional<JournalJob>& last) {
    lastWrite_ = last;
    const QString text = last && last->kind == JobKind::Undo ? tr("Redo") : tr("Undo last write");
    undoButton_->setText(text);
    undoButton_->setAccessibleName(text);
}

// open() does not block: the caller has returned long before confirmed runs, so what it captures
// must be copies or members and not references to locals. A cancelled dialog calls nothing. The
// bool is the state of the extra choice, and a caller that offers none ignores it.
void FleetWindow::Confirm(const QString& title, const std::vector<PlannedWrite>& plan,
                          std::function<void(bool chosen)> confirmed, const std::vector<std::string>& warnings,
                          const QString& choice) {
    auto* dialog = new ConfirmDialog(this, title, plan, warnings, choice);
    connect(dialog, &QDialog::accepted, this, [dialog, confirmed = std::move(confirmed)] { confirmed(dialog->Chosen()); });
    dialog->open();
}

// Takes every changed row of the table, selected or not and hidden by a filter or not; the
// confirmation is where the user sees them all.
void FleetWindow::Apply() {
    std::vector<int> rows = SortedRows();
    std::erase_if(rows, [this](int row) { return !model_.IsChanged(row); });
    Apply(rows, tr("Write the changed rows"));
}

// Sorts the rows into those PlanWrites may plan and those refused here, shows both in one
// confirmation, and starts the job from its answer. No row is changed before that answer.
void FleetWindow::Apply(const std::vector<int>& rows, const QString& title) {
    if (Running()) return;
    if (rows.empty()) return Message(tr("Nothing to write: no row is changed."));
    std::vector<PlanInput> inputs;
    std::vector<PlannedWrite> refused;
    for (const int row : rows) {
        const auto& device = model_.At(row);
        if (!device.settings) {
            // Changes imported for a device that has not answered: nothing to write them onto.
            refused.push_back(PlannedWrite{device.host, {}, {}, device.edits, tr("the device has not answered a read").toStdString(), {}, {}, false});
        } else if (!model_.SharedMark(row).empty()) {
            // The table already shows another device with this address or MAC: the write would be refused.
            refused.push_back(PlannedWrite{device.host, *device.settings, fleet::Merge(*device.settings, device.edits),
                                           device.edits, model_.SharedMark(row), {}, {}});
        } else {
            // What was last read goes along with the edits, so the plan can set the device before
            // the write beside the device after it.
            inputs.push_back(PlanInput{device.host, *device.settings, device.edits});
        }
    }
    auto plan = PlanWrites(inputs);
    // The refused rows are appended and so stand out of order until the sort below puts them back.
    plan.insert(plan.end(), refused.begin(), refused.end());
    // The confirmation lists the rows in the table's order.
    std::unordered_map<std::string, std::size_t> place;
    // A host's place is its index in rows. With A then B in the table and A refused, the plan is
    // B, A here; the places A 0 and B 1 turn it back into A, B.
    for (std::size_t i = 0; i < rows.size(); ++i) place.emplace(model_.At(rows[i]).host, i);
    std::stable_sort(plan.begin(), plan.end(),
                     [&place](const PlannedWrite& a, const PlannedWrite& b) { return place[a.host] < place[b.host]; });
    // The plan is copied into the answer, so what is written is what was shown, whatever the edits
    // in the table are by then.
    Confirm(title, plan, [this, plan](bool) {
        std::vector<WriteRequest> writes;
        std::size_t refused = 0;
        for (const PlannedWrite& write : plan) {
            // Looked up by host, because a row number from before the dialog may name another
            // device by now. A device no longer in the table is passed over.
            if (const auto row = model_.RowOf(write.host)) {
                if (!write.refusal.empty()) {
                    // A shared address or MAC is in the row's detail already, as its mark.
                    model_.SetStatus(*row, fleet::Status::Refused, write.refusal == model_.SharedMark(*row) ? "" : write.refusal);
                    ++refused;
                    continue;
                }
                writes.push_back(WriteRequest{write.host, write.change, write.before});
            }
        }
        // With every row refused there is nothing to send: the rows show their status, and no job
        // starts.
        if (writes.empty()) return;
        jobOptions_ = LoadOptions();
        Start(Job::Apply, writes.size());
        // The rows refused here are the job's outcomes too: the summary counts them.
        jobRefused_ = refused;
        for (std::size_t i = 0; i < refused; ++i) CountStatus(jobCounts_, fleet::Status::Refused);
        engine_.Apply(writes, jobOptions_, journalPath_);
    });
}

// A row must be both failed and still changed. A failed row whose edits were reverted since has
// nothing left to send, and one that was never written is left to the Write button.
void FleetWindow::RetryFailed() {
    std::vector<int> rows = SortedRows();
    std::erase_if(rows, [this](int row) { return !model_.IsFailed(row) || !model_.IsChanged(row); });
    if (rows.empty()) return Message(tr("No failed row has a change left to write."));
    Apply(rows, tr("Write the failed rows again"));
}

// Works on the selection, not on the changed rows, and asks no confirmation. The engine gets the
// hosts alone: no settings or edits go with them.
void FleetWindow::SetClock() {
    if (Running()) return;
    std::vector<std::string> hosts;
    for (const int row : SelectedRows()) hosts.push_back(model_.At(row).host);
    if (hosts.empty()) return Message(tr("Select the rows whose clocks to set."));
    jobOptions_ = LoadOptions();
    Start(Job::Clock, hosts.size());
    engine_.Clock(hosts, jobOptions_);
}

void FleetWindow::Undo() {
    if (Running()) return;
    const auto last = LastJob();
    if (!last) {
        // LastJob gives nothing both for a journal without writes and for one that cannot be read,
        // so the file is read here to tell the two apart.
        const auto entries = ReadJournalFile(journalPath_);
        return Message(entries.value ? tr("There is no write to undo.") : EngineSentence(entries.error));
    }
    UndoJob(last->job);
}

// The way into an undo from the button and from the History alike. It sends no write: the Plan job
// reads the devices, Finish passes the steps to ConfirmUndo, and that starts the Rollback.
// undoJob_ and undoKind_ carry the choice across these steps.
void FleetWindow::UndoJob(const std::string& job) {
    if (Running()) return;
    undoJob_ = job;
    // Undoing an undo writes again what it took back.
    undoKind_ = KindOf(job) == JobKind::Undo ? JobKind::Redo : JobKind::Undo;
    jobOptions_ = LoadOptions();
    Start(Job::Plan, 0);
    // After Start, which puts its own general text into this label.
    statusLabel_->SetText(tr("Reading the devices of %1…").arg(Q(job)));
    engine_.PlanRollback(journalPath_, job, jobOptions_);
}

// Turns the steps of a Plan into the rows of the same confirmation that Apply uses, each showing
// the device as it is beside what it would become, and starts the Rollback once the user agrees.
void FleetWindow::ConfirmUndo(const std::vector<UndoStep>& steps, const std::vector<std::string>& warnings) {
    if (steps.empty()) return Message(tr("The write changed no device."));
    std::vector<PlannedWrite> plan;
    bool changed = false;  // a device to write holds otherwise than the journal left it
    for (const UndoStep& step : steps) {
        // Settings a step does not have are left blank here; the cases below replace them where
        // blanks would mislead.
        PlannedWrite write{step.host, step.now.value_or(DeviceSettings{}), step.restore.value_or(DeviceSettings{}), {}, {}, {}, {}};
        switch (step.state) {
            case UndoStep::State::Write:
                write.detail = step.detail;
                // A device changed since the journal is marked as one that may be kept. A single
                // such device is enough for the dialog to offer the choice.
                write.keepable = step.changedSince;
                changed = changed || step.changedSince;
                break;
            case UndoStep::State::AlreadyBack:
                // What it holds beside what the journal says it was written.
                write.after = step.held.value_or(write.before);
                write.note = tr("already back, nothing sent").toStdString();
                break;
            case UndoStep::State::Refused:
                // Both sides are made equal, so the row shows no change that will not happen, just
                // the reason.
                write.after = write.before;
                write.refusal = step.detail;
                break;
            case UndoStep::State::NotFound:
                // Nothing was read from this device, so both sides stay blank; the values to
                // restore would look like a write about to be sent.
                write.before = write.after = DeviceSettings{};
                write.refusal = tr("not found: %1").arg(EngineText(step.detail)).toStdString();
                break;
        }
        plan.push_back(std::move(write));
    }
    // The title says "last" when the job is the newest write known to the window. An older one,
    // picked in the History, is called by its own name.
    const bool last = lastWrite_ && lastWrite_->job == undoJob_;
    const QString title = undoKind_ == JobKind::Redo ? tr("Redo the undone write")
                          : last                     ? tr("Undo the last write")
                                                     : tr("Undo the write %1").arg(Q(undoJob_));
    // As tirvctl's rollback, a device changed by hand since is written back unless kept.
    const QString keep = changed ? tr("&Keep the devices changed since the journal as they are") : QString();
    Confirm(
        title, plan,
        [this](bool keepChanged) {
            jobOptions_ = LoadOptions();
            // The number of devices is left to the engine, as for a scan. keepChanged tells it to
            // pass over the devices changed since.
            Start(Job::Rollback, 0);
            engine_.Rollback(journalPath_, undoJob_, undoKind_, jobOptions_, keepChanged);
        },
        warnings, keep);
}

void FleetWindow::RevertSelected() { model_.Revert(SelectedRows()); }

// Asks each time, even when no edit would be lost, unlike ClearTable. The answer removes the rows
// selected when the question was put.
void FleetWindow::RemoveSelected() {
    if (!removeAction_->isEnabled()) return;
    const auto rows = SelectedRows();
    if (rows.empty()) return Message(tr("Select the rows to remove."));
    // Counted apart so the question can say how many of the rows take unwritten edits with them:
    // of 5 rows with 2 changed, it names both numbers.
    const auto changed = std::count_if(rows.begin(), rows.end(), [this](int row) { return model_.IsChanged(row); });
    QString text = tr("Remove %n rows?", nullptr, static_cast<int>(rows.size()));
    if (changed > 0) text += " " + tr("%n of them have changes not written; they are dropped.", nullptr, static_cast<int>(changed));
    Ask(this, "removeQuestion", tr("Remove rows"), text, tr("Remove"), tr("Cancel"), [this, rows] { model_.Remove(rows); });
}

// Without unwritten changes the table is cleared at once, since a new scan brings the devices
// back; edits would be lost for good, so those are asked about.
void FleetWindow::ClearTable() {
    if (!clearAction_->isEnabled()) return;
    const auto changed = model_.ChangedRows().size();
    if (changed == 0) return model_.Clear();
    Ask(this, "clearQuestion", tr("Clear table"),
        tr("Clear the table? %n rows have changes not written; they are dropped.", nullptr, static_cast<int>(changed)),
        tr("Clear"), tr("Cancel"), [this] { model_.Clear(); });
}

void FleetWindow::ShowSetColumn() {
    const auto rows = SelectedRows();
    if (rows.empty()) return Message(tr("Select the rows to give one value."));
    (new SetColumnDialog(this, model_, rows))->open();
}

// The dialog gets the rows from the top of the screen down, as SelectedRows orders them, and not
// in the order they were clicked.
void FleetWindow::ShowNumber() {
    const auto rows = SelectedRows();
    if (rows.empty()) return Message(tr("Select the rows to number."));
    (new NumberDialog(this, model_, rows))->open();
}

void FleetWindow::ShowOptions() { (new OptionsDialog(this))->open(); }

// Writes the chosen rows as CSV and returns true once the file is in place. Apart from the
// selection, rows hidden by the filters are exported too, as SortedRows gives them.
bool FleetWindow::ExportTo(const QString& chosen, Export what) {
    std::vector<int> rows = what == Export::SelectedDevices ? SelectedRows() : SortedRows();
    if (what == Export::SelectedDevices && rows.empty()) {
        Message(tr("Select the rows to export."));
        return false;
    }
    if (what == Export::Changes) {
        // Edits imported for a device that has not answered are left out: there are no read
        // settings to set them against.
        std::erase_if(rows, [this](int row) { return !model_.IsChanged(row) || !model_.At(row).settings; });
        if (rows.empty()) {
            Message(tr("Nothing to export: no row that answered has changes."));
            return false;
        }
    }
    // "site" becomes site.csv and "site.txt" stays. The suffix is whatever follows the last dot,
    // so "site.5" stays as well. The message names this path, not the typed one.
    const QString path = CsvPath(chosen);
    const std::string text = what == Export::Changes ? model_.ExportChangesCsv(rows) : model_.ExportDevicesCsv(rows);
    if (!Save(path, text)) return false;
    Message(what == Export::Changes ? tr("%n rows' changes exported to %1.", nullptr, static_cast<int>(rows.size())).arg(path)
                                    : tr("%n devices exported to %1.", nullptr, static_cast<int>(rows.size())).arg(path));
    return true;
}

// QSaveFile writes beside the target and puts the new file in its place at commit, so a failure
// midway leaves an existing file as it was.
bool FleetWindow::Save(const QString& path, const std::string& text) {
    // Unbuffered, so that a write the disk cannot take fails there with the
    // system's error: a buffered QSaveFile may commit a file whose last
    // flush failed. A short write is retried; the second says why.
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // Goes on from where the last write ended: of 10 bytes with 6 taken, the next round offers the
    // 4 left. A result of 0 or less ends the loop, which would otherwise spin. An empty text skips
    // it and commits an empty file.
    for (qint64 at = 0; written && at < static_cast<qint64>(text.size());) {
        const qint64 n = file.write(text.data() + at, static_cast<qint64>(text.size()) - at);
        written = n > 0;
        at += written ? n : 0;
    }
    // commit is not reached after a failed write; the unfinished file is then dropped when file is
    // destroyed.
    if (!written || !file.commit()) {
        Message(tr("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// Takes edits from a CSV file into the table and reads the devices it added. It returns false when
// any row was not taken, even if the others were, so false does not mean an unchanged table.
bool FleetWindow::ImportFrom(const QString& path) {
    if (Running()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Message(tr("Cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A view into bytes, with no copy: bytes has to live until the import is done.
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // Asked before the import, so a journal gets an answer that says what to do with it and not a
    // list of rows that do not fit.
    if (fleet::IsJournal(text)) {
        Message(tr("%1 is a journal of writes, not a file of changes: it names each device before and after its write. "
                   "History (Ctrl+H) lists its jobs and undoes one; Undo last write undoes the newest. Nothing taken.")
                    .arg(path));
        return false;
    }
    const auto report = model_.ImportCsv(text, fleet::SystemLookup);
    // error speaks of the file as a whole and means nothing was taken; problems, further down, are
    // about single rows, and the other rows count.
    if (!report.error.empty()) {
        Message(tr("%1: %2; nothing taken.").arg(path, EngineText(report.error)));
        return false;
    }
    QString summary = tr("%n rows changed", nullptr, static_cast<int>(report.changed)) +
                      tr(", %n devices added", nullptr, static_cast<int>(report.added.size()));
    // A single problem fits in the message. With two or more the message gives their number and a
    // dialog lists them.
    if (report.problems.size() == 1) {
        summary += tr("; 1 row not taken: %1").arg(EngineText(report.problems.front()));
    } else if (report.problems.size() > 1) {
        summary += tr("; %1 rows not taken (listed)").arg(report.problems.size());
        (new ImportProblemsDialog(this, QFileInfo(path).fileName(), report.problems))->open();
    }
    Message(summary);
    // Added devices have edits but no settings yet, and Apply refuses such rows. A Read of just
    // these hosts fetches the settings the edits are laid on.
    if (!report.added.empty()) {
        jobOptions_ = LoadOptions();
        Start(Job::Read, report.added.size());
        engine_.Scan(report.added, jobOptions_);
    }
    return report.problems.empty();
}

// An unreadable journal and an empty one each get a message of their own, and the dialog opens
// when there is a job to list.
void FleetWindow::ShowHistory() {
    const auto entries = ReadJournalFile(journalPath_);
    if (!entries.value) return Message(EngineSentence(entries.error));
    std::vector<JournalJob> jobs = JournalJobs(*entries.value);
    // Finish saved this number for a write that was stopped; the journal alone shows the devices
    // that were started.
    for (JournalJob& job : jobs) job.stoppedOf = StoppedJobDevices(job.job);
    if (jobs.empty()) return Message(tr("The journal holds no write yet."));
    // The dialog calls back into the window, so an undo chosen there goes through UndoJob, with
    // the same confirmation and the same check for a running job.
    HistoryDialog::Actions actions{[this] { return Running(); }, [this](const std::string& job) { UndoJob(job); },
                                   [this](const QString& path, const std::string& job,
                                          const std::vector<fleet::JournalEntry>& all) { ExportJob(path, job, all); }};
    (new HistoryDialog(this, std::move(*entries.value), jobs, std::move(actions)))->open();
}

// Writes the journal's header and then the records of one job, in the order they have in entries.
// The result passes IsJournal, so it is a file for a rollback and not for ImportFrom, which turns
// journals away.
bool FleetWindow::ExportJob(const QString& chosen, const std::string& job, const std::vector<fleet::JournalEntry>& entries) {
    // The job's records in the journal's own form: tirvctl rollback takes it back too.
    const QString path = CsvPath(chosen);
    std::string text = fleet::JournalHeader();
    std::size_t records = 0;
    for (const fleet::JournalEntry& entry : entries) {
        if (entry.job != job) continue;
        text += fleet::JournalRecord(entry);
        ++records;
    }
    if (!Save(path, text)) return false;
    // The job and the path go into one call of arg, so a percent sign and a digit in the first are
    // not taken as the place of the second.
    Message(tr("%n records of %1 exported to %2.", nullptr, static_cast<int>(records)).arg(Q(job), path));
    return true;
}

}  // namespace tirv::fleetui
