#pragma once
// The History: the journal's jobs, newest first, and the records of the one
// chosen; from it a job is undone or exported.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "fleet-ui/Journal.h"

namespace tirv::fleetui {

class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    // What the window does for the History.
    struct Actions {
        std::function<bool()> running;                 // a job runs: nothing is undone
        std::function<void(const std::string&)> undo;  // undo the job of that name
        std::function<void(const QString& path, const std::string& job, const std::vector<fleet::JournalEntry>&)>
            exportJob;
    };
    // jobs: JournalJobs of entries, not empty.
    HistoryDialog(QWidget* parent, std::vector<fleet::JournalEntry> entries, std::vector<JournalJob> jobs, Actions actions);
};

}  // namespace tirv::fleetui
