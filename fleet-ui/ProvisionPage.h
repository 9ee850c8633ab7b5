#pragma once
// The Provision page: tirvctl provision in the window. The pool, the
// settings, the record file (one per pool in the user's data folder unless
// another is chosen), a large status text, the count done and left, the
// devices of this session and a Stop button. The station runs on a thread of
// its own on the engine's provisioning job; its news is drained once a frame.
// Each device is a job of its own in the window's journal ("/provision"), so
// the History undoes it alone and the table's Undo passes it by.

#include <QWidget>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fleet-ui/Engine.h"
#include "fleet/Provision.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;

namespace tirv::fleetui {

class ProvisionPage : public QWidget {
    Q_OBJECT

public:
    // dataFolder: where the record files go by default.
    ProvisionPage(std::string journalPath, EngineOptions options, QString dataFolder, QWidget* parent = nullptr);
    // Stops the station; the device in flight is finished first.
    ~ProvisionPage() override;

    bool Running() const { return worker_.joinable(); }
    std::size_t DoneInSession() const { return done_; }
    // The record file the pool's text gives (the default).
    QString DefaultRecord() const;

    void Start();
    void Stop();

private:
    // The fields the page keeps for its next opening, by their names.
    std::vector<std::pair<QString, QLineEdit*>> KeptEdits() const;
    void Restore();
    void Keep() const;
    // How many devices the record file already lists, told under the counts.
    void CountRecord();
    struct News {
        enum class Kind { State, Message, Device, Counts, End } kind = Kind::Message;
        fleet::StationState state = fleet::StationState::Waiting;
        std::string text;
        fleet::RecordEntry entry;
        bool provisioned = false;
        std::size_t done = 0, total = 0;
        fleet::ProvisionEnd end = fleet::ProvisionEnd::Count;
        static News Of(Kind kind, std::string text) {
            News news;
            news.kind = kind;
            news.text = std::move(text);
            return news;
        }
    };
    class Observer;

    void Post(News news);
    void Drain();
    void Finished();
    void SetEditing(bool editing);
    void Say(const QString& text);
    static QString StateText(fleet::StationState state);

    std::string journalPath_;
    EngineOptions options_;
    QString dataFolder_;
    bool recordChosen_ = false;  // the record file was typed, not the pool's default

    QLineEdit* pool_;
    QLineEdit* factory_;
    QLineEdit* factoryNetmask_;
    QLineEdit* netmask_;
    QLineEdit* gateway_;
    QLineEdit* controller_;
    QLineEdit* telemetry_;
    QLineEdit* h323_;
    QSpinBox* count_;
    QLineEdit* record_;
    QCheckBox* clock_;
    QLabel* recordCount_ = nullptr;
    QPushButton* start_;
    QPushButton* stop_;
    QLabel* status_;
    QLabel* counts_;
    QTreeWidget* devices_;
    QPlainTextEdit* messages_;
    QTimer* frame_;

    std::thread worker_;
    std::atomic<bool> stopAsked_{false};
    std::mutex mutex_;
    std::deque<News> news_;
    std::size_t done_ = 0;
};

// Opens the window's page (one per parent; raised when it is open already).
void ShowProvisionPage(QWidget* parent, const std::string& journalPath, const EngineOptions& options);

}  // namespace tirv::fleetui
