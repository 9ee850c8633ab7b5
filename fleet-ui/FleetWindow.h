#pragma once
// The fleet window: find devices, edit them in one table, write, set their
// clocks, undo and redo writes, and look through the journal's history. The
// engine runs off this thread; its results reach the table at most once a
// frame. The pages sit in one tab widget (its tab bar shows once there are
// two), so another page is one AddPage away.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fleet-ui/DevicesModel.h"
#include "fleet-ui/Engine.h"
#include "fleet-ui/Journal.h"
#include "fleet-ui/Plan.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStringListModel;
class QTabWidget;
class QTableView;

namespace tirv::fleetui {

class ElidedLabel;

class FleetWindow : public QMainWindow {
    Q_OBJECT

public:
    // journalPath: where every write is journaled ahead.
    FleetWindow(Engine& engine, std::string journalPath, QWidget* parent = nullptr);
    ~FleetWindow() override;

    DevicesModel& Model() { return model_; }
    bool Running() const { return job_.has_value(); }
    // A page of its own beside the devices' one.
    void AddPage(QWidget* page, const QString& title);

    void Scan();
    void Stop();
    void Apply();
    void SetClock();
    // Undoes the last write that was no undo, or redoes the undo that came last.
    void Undo();
    // Reads the devices of the journal's job, then asks before it rolls it back.
    void UndoJob(const std::string& job);
    void RetryFailed();
    void RevertSelected();
    void RemoveSelected();
    void ClearTable();
    void ShowOptions();
    void ShowSetColumn();
    void ShowNumber();
    void ShowHistory();

    // What an export holds: the devices' last reported values (of every row
    // or of the selected ones), or the pending changes in apply's form.
    enum class Export { Devices, SelectedDevices, Changes };
    // ".csv" is added to a name without a suffix; false with the reason in the status bar.
    bool ExportTo(const QString& path, Export what);
    bool ImportFrom(const QString& path);
    // The records of one job of the journal, in the journal's form (".csv" added as above).
    bool ExportJob(const QString& path, const std::string& job, const std::vector<fleet::JournalEntry>& entries);
    // The whole text of the last message (the status bar may show it cut).
    QString LastMessage() const { return lastMessage_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Job { Scan, Read, Apply, Clock, Plan, Rollback };

    void Build();
    void Drain();
    void Start(Job job, std::size_t targets);
    void Finish(const JobEnd& end);
    void SetRunning(bool running);
    void Message(const QString& text);
    void Refusal(const QString& reason);
    void RememberTargets(const QString& text);
    void UpdateShown();
    // The undo button for the journal's newest job that sent a write.
    void UpdateUndo(const std::optional<JournalJob>& last);
    // The columns to their widest value in sight (growOnly: never narrower).
    void FitColumns(bool growOnly);
    // Every column at least as wide as its header's title.
    void FitHeaders();
    void SaveState();
    // The model's rows under the view's selection, in the view's order.
    std::vector<int> SelectedRows() const;
    // Every row of the model, in the view's sort order.
    std::vector<int> SortedRows() const;
    void Apply(const std::vector<int>& rows, const QString& title);
    // One confirmation for a write or an undo: the old and new values, the refusals.
    // The confirmation of a write or an undo; confirmed gets whether the
    // choice (none when empty) was ticked. warnings: the engine's, above the buttons.
    void Confirm(const QString& title, const std::vector<PlannedWrite>& plan, std::function<void(bool chosen)> confirmed,
                 const std::vector<std::string>& warnings = {}, const QString& choice = {});
    void ConfirmUndo(const std::vector<UndoStep>& plan, const std::vector<std::string>& warnings);
    // The text into the file at path, or false with the reason in the status bar.
    bool Save(const QString& path, const std::string& text);
    // The journal's newest job that sent a write; none when there is none.
    std::optional<JournalJob> LastJob() const;

    Engine& engine_;
    std::string journalPath_;
    DevicesModel model_;
    DevicesProxy proxy_;
    QTimer frame_;

    QTabWidget* pages_ = nullptr;
    QLineEdit* targetsEdit_ = nullptr;
    QStringListModel* history_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLineEdit* filterEdit_ = nullptr;
    QCheckBox* changedOnly_ = nullptr;
    QCheckBox* failedOnly_ = nullptr;
    QLabel* shownLabel_ = nullptr;
    QPushButton* setColumnButton_ = nullptr;
    QPushButton* numberButton_ = nullptr;
    QPushButton* revertButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* clockButton_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    QPushButton* optionsButton_ = nullptr;
    QPushButton* showFailedButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* exportSelectedAction_ = nullptr;
    QAction* exportChangesAction_ = nullptr;
    QAction* importAction_ = nullptr;
    QAction* historyAction_ = nullptr;
    QAction* removeAction_ = nullptr;
    QAction* clearAction_ = nullptr;
    QTableView* view_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    ElidedLabel* statusLabel_ = nullptr;
    ElidedLabel* messageLabel_ = nullptr;
    QTimer messageTimer_;  // a message stands for 15 s

    std::optional<Job> job_;
    std::optional<JournalJob> lastWrite_;  // the job the undo button undoes, as last read
    std::string undoJob_;      // the job the running plan or rollback undoes
    JobKind undoKind_ = JobKind::Undo;
    EngineOptions jobOptions_;
    std::size_t jobTargets_ = 0;
    StatusCounts jobCounts_;
    std::size_t jobRefused_ = 0;  // rows of the write refused before it was sent
    QString untold_;  // an undone device's failure the table has no row to show
    bool quitting_ = false;    // the window closes once the job has ended
    bool dropChanges_ = false;  // the technician chose to quit without writing the changes
    bool refusalShown_ = false;
    bool fitExactly_ = true;   // no widths were remembered: a scan fits the columns anew
    QString lastMessage_;
};

}  // namespace tirv::fleetui
