#pragma once
// The fleet window: find devices, edit them in one table, write, set their
// clocks and undo the last write. The engine runs off this thread; its
// results reach the table at most once a frame.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fleet-ui/DevicesModel.h"
#include "fleet-ui/Engine.h"
#include "fleet-ui/Plan.h"

class QAction;
class QCompleter;
class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStringListModel;
class QTableView;
class QTableWidget;

namespace tirv::fleetui {

// The Options dialog's settings as QSettings keeps them; values that do not
// pass their check read as the defaults.
EngineOptions LoadOptions();
void SaveOptions(const EngineOptions& options);

class FleetWindow : public QMainWindow {
    Q_OBJECT

public:
    // journalPath: where every write is journaled ahead.
    FleetWindow(Engine& engine, std::string journalPath, QWidget* parent = nullptr);
    ~FleetWindow() override;

    DevicesModel& Model() { return model_; }
    bool Running() const { return job_.has_value(); }

    void Scan();
    void Stop();
    void Apply();
    void SetClock();
    void Undo();
    void RevertSelected();
    void ShowOptions();
    void ShowSetColumn();
    void ShowNumber();
    // The whole table, or only the selected rows; false with the reason in the status bar.
    bool ExportTo(const QString& path, bool selectedOnly);
    bool ImportFrom(const QString& path);

private:
    enum class Job { Scan, Read, Apply, Clock, Rollback };

    void Build();
    void Drain();
    void Start(Job job, std::size_t targets);
    void Finish(const JobEnd& end);
    void SetRunning(bool running);
    void Message(const QString& text);
    void RememberTargets(const QString& text);
    // The model's rows under the view's selection, in the view's order.
    std::vector<int> SelectedRows() const;
    // One confirmation for a write or an undo: the old and new values, the refusals.
    void Confirm(const QString& title, const std::vector<PlannedWrite>& plan, std::function<void()> confirmed);
    // The journal's name of the last write job; empty when none was journaled.
    std::string LastJob() const;

    Engine& engine_;
    std::string journalPath_;
    DevicesModel model_;
    DevicesProxy proxy_;
    QTimer frame_;

    QLineEdit* targetsEdit_ = nullptr;
    QStringListModel* history_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLineEdit* filterEdit_ = nullptr;
    QPushButton* setColumnButton_ = nullptr;
    QPushButton* numberButton_ = nullptr;
    QPushButton* revertButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* clockButton_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    QPushButton* optionsButton_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* exportSelectedAction_ = nullptr;
    QAction* importAction_ = nullptr;
    QTableView* view_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;

    std::optional<Job> job_;
    EngineOptions jobOptions_;
    std::size_t jobTargets_ = 0;
    std::vector<std::pair<std::string, std::size_t>> jobCounts_;  // statuses in order of first appearance
};

}  // namespace tirv::fleetui
