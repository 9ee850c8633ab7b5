#include "fleet-ui/ProvisionPage.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <ctime>

#include "fleet-ui/InProcessEngine.h"
#include "fleet-ui/EngineTexts.h"
#include "fleet-ui/Journal.h"
#include "fleet-ui/StoredSettings.h"
#include "fleet/Provision.h"
#include "fleet/ProvisionCheck.h"
#include "fleet/ProvisionLink.h"
#include "fleet/Values.h"

namespace tirv::fleetui {

namespace {

constexpr int kFrameMs = 16;

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text = {}) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

}  // namespace

// The station's news, posted from its thread.
class ProvisionPage::Observer : public fleet::ProvisionObserver {
public:
    explicit Observer(ProvisionPage& page) : page_(page) {}
    void State(fleet::StationState state, const std::string& line) override {
        News news = News::Of(News::Kind::State, line);
        news.state = state;
        page_.Post(std::move(news));
    }
    void Message(const std::string& line) override { page_.Post(News::Of(News::Kind::Message, line)); }
    void Warning(const std::string& line) override { page_.Post(News::Of(News::Kind::Message, "warning: " + line)); }
    void Device(const fleet::RecordEntry& entry, bool provisioned, const std::string& line) override {
        News news = News::Of(News::Kind::Device, line);
        news.entry = entry;
        news.provisioned = provisioned;
        page_.Post(std::move(news));
    }
    void Counts(std::size_t done, std::size_t total) override {
        News news = News::Of(News::Kind::Counts, {});
        news.done = done;
        news.total = total;
        page_.Post(std::move(news));
    }

private:
    ProvisionPage& page_;
};

ProvisionPage::ProvisionPage(std::string journalPath, EngineOptions options, QString dataFolder, QWidget* parent)
    : QWidget(parent), journalPath_(std::move(journalPath)), options_(options), dataFolder_(std::move(dataFolder)) {
    setObjectName("provisionPage");
    setWindowTitle(tr("Provision new devices"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    pool_ = Edit(this, "provisionPool");
    pool_->setPlaceholderText("10.20.0.10-10.20.0.200");
    factory_ = Edit(this, "provisionFactory", fleet::kFactoryAddress);
    factoryNetmask_ = Edit(this, "provisionFactoryNetmask", fleet::kFactoryNetmask);
    netmask_ = Edit(this, "provisionNetmask");
    gateway_ = Edit(this, "provisionGateway");
    controller_ = Edit(this, "provisionController");
    telemetry_ = Edit(this, "provisionTelemetry");
    h323_ = Edit(this, "provisionH323");
    count_ = new QSpinBox(this);
    count_->setObjectName("provisionCount");
    count_->setRange(0, 65536);
    count_->setSpecialValueText(tr("until the pool is used up"));
    record_ = Edit(this, "provisionRecord");
    clock_ = new QCheckBox(tr("Set each device's clock"), this);
    clock_->setObjectName("provisionClock");
    clock_->setChecked(options_.clock);
    form->addRow(tr("Pool"), pool_);
    form->addRow(tr("Factory address"), factory_);
    form->addRow(tr("Factory net mask"), factoryNetmask_);
    form->addRow(tr("Net mask"), netmask_);
    form->addRow(tr("Gateway"), gateway_);
    form->addRow(tr("Controller IP"), controller_);
    form->addRow(tr("Telemetry port"), telemetry_);
    form->addRow(tr("H323 port"), h323_);
    form->addRow(tr("Devices"), count_);
    form->addRow(tr("Record file"), record_);
    form->addRow(QString(), clock_);
    layout->addLayout(form);

    status_ = new QLabel(tr("stopped"), this);
    status_->setObjectName("provisionStatus");
    QFont big = status_->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    status_->setFont(big);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    counts_ = new QLabel(this);
    counts_->setObjectName("provisionCounts");
    layout->addWidget(counts_);
    recordCount_ = new QLabel(this);
    recordCount_->setObjectName("provisionRecordCount");
    layout->addWidget(recordCount_);

    devices_ = new QTreeWidget(this);
    devices_->setObjectName("provisionDevices");
    devices_->setRootIsDecorated(false);
    devices_->setHeaderLabels({tr("MAC"), tr("Address"), tr("Time"), tr("Status")});
    // A MAC, an address and a time always show whole.
    for (int column = 0; column < 3; ++column) devices_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    layout->addWidget(devices_, 2);
    messages_ = new QPlainTextEdit(this);
    messages_->setObjectName("provisionMessages");
    messages_->setReadOnly(true);
    messages_->setMaximumBlockCount(1000);
    layout->addWidget(messages_, 1);

    auto* buttons = new QHBoxLayout;
    start_ = new QPushButton(tr("Start"), this);
    start_->setObjectName("provisionStart");
    stop_ = new QPushButton(tr("Stop"), this);
    stop_->setObjectName("provisionStop");
    stop_->setEnabled(false);
    buttons->addStretch();
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    layout->addLayout(buttons);

    connect(start_, &QPushButton::clicked, this, &ProvisionPage::Start);
    connect(stop_, &QPushButton::clicked, this, &ProvisionPage::Stop);
    connect(pool_, &QLineEdit::textChanged, this, [this] {
        if (!recordChosen_) record_->setText(DefaultRecord());
    });
    connect(record_, &QLineEdit::textEdited, this, [this] { recordChosen_ = true; });
    connect(record_, &QLineEdit::textChanged, this, &ProvisionPage::CountRecord);
    Restore();
    CountRecord();
    frame_ = new QTimer(this);
    frame_->setInterval(kFrameMs);
    connect(frame_, &QTimer::timeout, this, &ProvisionPage::Drain);
}

ProvisionPage::~ProvisionPage() {
    Keep();
    stopAsked_ = true;
    if (worker_.joinable()) worker_.join();
}

std::vector<std::pair<QString, QLineEdit*>> ProvisionPage::KeptEdits() const {
    return {{"pool", pool_},           {"factory", factory_}, {"factoryNetmask", factoryNetmask_}, {"netmask", netmask_},
            {"gateway", gateway_},     {"controller", controller_}, {"telemetry", telemetry_}, {"h323", h323_}};
}

void ProvisionPage::Restore() {
    for (const auto& [name, edit] : KeptEdits()) {
        if (const QString kept = LoadProvisionField(name); !kept.isEmpty()) edit->setText(kept);
    }
    count_->setValue(LoadProvisionField("count").toInt());
    if (const QString record = LoadProvisionField("record"); !record.isEmpty()) {
        record_->setText(record);
        recordChosen_ = true;
    }
}

void ProvisionPage::Keep() const {
    for (const auto& [name, edit] : KeptEdits()) SaveProvisionField(name, edit->text());
    SaveProvisionField("count", QString::number(count_->value()));
    // A record file typed in is kept; the pool's default follows the pool.
    SaveProvisionField("record", recordChosen_ ? record_->text() : QString());
}

void ProvisionPage::CountRecord() {
    QFile file(record_->text().trimmed());
    if (!file.exists()) return recordCount_->setText(tr("The record file lists no device yet."));
    if (!file.open(QIODevice::ReadOnly)) return recordCount_->setText(tr("Cannot read the record file: %1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    const auto record = fleet::ReadRecord(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!record.value) return recordCount_->setText(EngineSentence(record.error));
    recordCount_->setText(tr("The record file already lists %n devices.", nullptr, static_cast<int>(record.value->provisioned.size())));
}

QString ProvisionPage::DefaultRecord() const {
    QString pool = pool_->text().trimmed();
    for (QChar& c : pool) {
        if (!c.isDigit() && c != '.' && c != '-') c = '_';
    }
    return QDir(dataFolder_).filePath("provision-" + (pool.isEmpty() ? QString("pool") : pool) + ".csv");
}

QString ProvisionPage::StateText(fleet::StationState state) {
    switch (state) {
        case fleet::StationState::Waiting: return tr("waiting");
        case fleet::StationState::Reading: return tr("reading");
        case fleet::StationState::Twins: return tr("two devices");
        case fleet::StationState::Probing: return tr("probing");
        case fleet::StationState::Writing: return tr("writing");
        case fleet::StationState::Done: return tr("done: disconnect");
        case fleet::StationState::SetAside: return tr("SET IT ASIDE");
    }
    return {};
}

void ProvisionPage::Say(const QString& text) { messages_->appendPlainText(text); }

void ProvisionPage::SetEditing(bool editing) {
    for (QWidget* widget : std::initializer_list<QWidget*>{pool_, factory_, factoryNetmask_, netmask_, gateway_, controller_, telemetry_,
                                                           h323_, count_, record_, clock_, start_}) {
        widget->setEnabled(editing);
    }
    stop_->setEnabled(!editing);
}

void ProvisionPage::Start() {
    if (Running()) return;
    Keep();
    const auto text = [](const QLineEdit* edit) { return edit->text().trimmed().toStdString(); };
    fleet::ProvisionInput input{text(factory_), text(factoryNetmask_), text(pool_), {}};
    const std::pair<QLineEdit*, Field> given[] = {{netmask_, Field::NetMask},       {gateway_, Field::Gateway},
                                                  {controller_, Field::ControllerIP}, {telemetry_, Field::TelemetryPort},
                                                  {h323_, Field::H323Port}};
    for (const auto& [edit, field] : given) {
        if (!text(edit).empty()) input.fields[field] = text(edit);
    }
    const fleet::ProvisionCheck check = fleet::CheckProvision(input, fleet::PacketArpProbe().Unavailable());
    if (check.problem) {
        // The page's own caption of the box the value came from.
        const std::pair<const char*, QString> captions[] = {
            {"--factory", tr("Factory address")}, {"--factory-netmask", tr("Factory net mask")}, {"--pool", tr("Pool")}};
        QString what = check.problem->field ? Printable(std::string(fleet::ColumnName(*check.problem->field))) : QString();
        for (const auto& [option, caption] : captions) {
            if (check.problem->option == option) what = caption;
        }
        Say(what + ": " + Printable(check.problem->text));
        status_->setText(tr("stopped"));
        return;
    }
    fleet::ProvisionOptions options;
    options.factory = check.factory;
    options.pool = check.pool;
    options.change = check.change;
    // The page's count is this session's devices.
    options.countThisRun = static_cast<std::size_t>(count_->value());
    options.write.clock = clock_->isChecked();
    if (record_->text().trimmed().isEmpty()) record_->setText(DefaultRecord());
    const std::string record = record_->text().trimmed().toStdString();
    QDir().mkpath(QFileInfo(record_->text().trimmed()).absolutePath());

    EngineOptions engine = options_;
    engine.timeoutMs = 500;  // GO to the factory address every 500 ms while the station waits
    stopAsked_ = false;
    done_ = 0;
    SetEditing(false);
    status_->setText(tr("starting"));
    frame_->start();
    for (const auto& warning : {check.factoryWarning, check.poolWarning, check.probeWarning}) {
        if (warning) Say(tr("warning: %1").arg(Printable(*warning)));
    }
    const std::string journalPath = journalPath_;
    worker_ = std::thread([this, options, engine, record, journalPath] {
        Observer observer(*this);
        const auto ended = [this](fleet::ProvisionEnd how, const std::string& why) {
            News end = News::Of(News::Kind::End, why);
            end.end = how;
            Post(std::move(end));
        };
        try {
            fleet::RecordFile file(record);
            for (const auto& warning : file.Warnings()) observer.Warning(warning);
            fleet::Fleet fleet(FleetOptionsOf(engine));
            fleet::PacketArpProbe arp;
            fleet::ArpProbe* probe = arp.Unavailable().empty() ? &arp : nullptr;
            {
                // A station killed before: its devices in flight are read where they went, and recorded.
                const auto entries = ReadJournalFile(journalPath);
                fleet::Journal outcomes(journalPath, JobNameOf(fleet::JobName(std::time(nullptr), static_cast<long>(getpid())) +
                                                                   "/reconcile",
                                                               JobKind::Provision));
                std::vector<std::string> found;
                if (!fleet::ReconcileProvision(fleet, options, file,
                                               entries.value ? *entries.value : std::vector<fleet::JournalEntry>{},
                                               outcomes, found)) {
                    throw fleet::RecordRefused{file.Failure()};
                }
                for (const auto& line : found) observer.Message(line);
            }
            // Each device a job of its own in the window's journal.
            std::optional<fleet::Journal> journal;
            const fleet::JournalFor journalFor = [&](const std::string& mac) -> fleet::Journal& {
                journal.reset();
                journal.emplace(journalPath,
                                JobNameOf(fleet::JobName(std::time(nullptr), static_cast<long>(getpid())) + "/" + mac,
                                          JobKind::Provision));
                return *journal;
            };
            const auto result = fleet::RunProvision(fleet, options, file, journalFor, probe, observer, [this] {
                return stopAsked_ ? std::string("stopped from the window") : std::string();
            });
            ended(result.end, result.stopReason);
        } catch (const fleet::RecordRefused& refused) {
            ended(fleet::ProvisionEnd::RecordFailed, refused.message);
        } catch (const Failure& failure) {
            ended(fleet::ProvisionEnd::RecordFailed, failure.message());
        }
    });
}

void ProvisionPage::Stop() {
    stopAsked_ = true;
    stop_->setEnabled(false);
    status_->setText(tr("stopping: the device in flight is finished"));
}

void ProvisionPage::Post(News news) {
    std::lock_guard lock(mutex_);
    news_.push_back(std::move(news));
}

void ProvisionPage::Drain() {
    std::deque<News> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(news_);
    }
    for (const News& news : taken) {
        switch (news.kind) {
            case News::Kind::State:
                status_->setText(StateText(news.state));
                status_->setToolTip(Printable(news.text));
                break;
            case News::Kind::Message: Say(EngineSentence(news.text)); break;
            case News::Kind::Counts:
                counts_->setText(tr("%1 done, %2 left").arg(news.done).arg(news.total - std::min(news.done, news.total)));
                break;
            case News::Kind::Device: {
                const auto& row = news.entry.row;
                auto* item = new QTreeWidgetItem(devices_, {Printable(row.settings ? row.settings->MAC : ""),
                                                            Printable(row.host), Printable(news.entry.time),
                                                            StatusText(row.status)});
                item->setToolTip(3, Printable(row.detail));
                devices_->scrollToItem(item);
                if (news.provisioned) ++done_;
                if (news.provisioned) CountRecord();
                Say(Printable(news.text));
                // A device to set aside sounds otherwise than one done.
                QApplication::beep();
                if (!news.provisioned) QTimer::singleShot(300, this, [] { QApplication::beep(); });
                break;
            }
            case News::Kind::End: {
                QString end = Printable(news.text);
                switch (news.end) {
                    case fleet::ProvisionEnd::Count: end = tr("the count is done"); break;
                    case fleet::ProvisionEnd::PoolUsedUp: end = tr("the pool is used up"); break;
                    case fleet::ProvisionEnd::Stopped: end = tr("stopped"); break;
                    case fleet::ProvisionEnd::RecordFailed: break;
                }
                Say(end);
                status_->setText(end);
                Finished();
                break;
            }
        }
    }
}

void ProvisionPage::Finished() {
    if (worker_.joinable()) worker_.join();
    frame_->stop();
    SetEditing(true);
}

void ShowProvisionPage(QWidget* parent, const std::string& journalPath, const EngineOptions& options) {
    auto* page = parent->findChild<ProvisionPage*>("provisionPage");
    if (page == nullptr) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        page = new ProvisionPage(journalPath, options, data, parent);
        page->setWindowFlag(Qt::Window);
        page->resize(640, 720);
    }
    page->show();
    page->raise();
    page->activateWindow();
}

}  // namespace tirv::fleetui
