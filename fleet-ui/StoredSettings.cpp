#include "fleet-ui/StoredSettings.h"

#include <QSettings>

#include "fleet/Options.h"
#include "fleet/Values.h"

namespace tirv::fleetui {

namespace {

const char* const kHistoryKey = "targets/history";
const char* const kTargetsKey = "targets/text";
const char* const kGeometryKey = "window/geometry";
const char* const kColumnsKey = "window/columns";

// A stored number within the option's range, else its default.
long long Stored(const QSettings& settings, const char* key, fleet::Option option) {
    const fleet::NumberOption& number = fleet::OptionOf(option);
    bool ok = false;
    const long long value = settings.value(key).toLongLong(&ok);
    return ok && value >= number.low && value <= number.high ? value : number.fallback;
}

}  // namespace

EngineOptions LoadOptions() {
    const QSettings settings;
    EngineOptions options;
    options.devicePort = static_cast<std::uint16_t>(Stored(settings, "options/commandPort", fleet::Option::Port));
    options.replyPort = static_cast<std::uint16_t>(Stored(settings, "options/replyPort", fleet::Option::ReplyPort));
    options.timeoutMs = static_cast<int>(Stored(settings, "options/timeoutMs", fleet::Option::Timeout));
    options.retries = static_cast<int>(Stored(settings, "options/retries", fleet::Option::Retries));
    options.rate = Stored(settings, "options/rate", fleet::Option::Rate);
    options.jobs = static_cast<int>(Stored(settings, "options/jobs", fleet::Option::Jobs));
    options.clock = settings.value("options/clock", options.clock).toBool();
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
    settings.setValue("options/bind", QString::fromStdString(FormatAddress(options.bindAddress)));
}

QStringList LoadTargetsHistory() { return QSettings().value(kHistoryKey).toStringList().mid(0, kTargetsHistorySize); }

void SaveTargetsHistory(const QStringList& history) { QSettings().setValue(kHistoryKey, history); }

WindowState LoadWindowState() {
    const QSettings settings;
    return {settings.value(kGeometryKey).toByteArray(), settings.value(kColumnsKey).toByteArray(),
            settings.value(kTargetsKey).toString()};
}

void SaveWindowState(const WindowState& state) {
    QSettings settings;
    settings.setValue(kGeometryKey, state.geometry);
    settings.setValue(kColumnsKey, state.columns);
    settings.setValue(kTargetsKey, state.targets);
}

namespace {
// A job's name holds '/' and ':', which a settings key cannot.
QString StoppedKey(const std::string& job) { return "journal/stopped/" + QString::fromLatin1(QByteArray::fromStdString(job).toHex()); }
}  // namespace

void SaveStoppedJob(const std::string& job, std::size_t devices) {
    QSettings().setValue(StoppedKey(job), static_cast<qulonglong>(devices));
}

std::optional<std::size_t> StoppedJobDevices(const std::string& job) {
    bool ok = false;
    const qulonglong devices = QSettings().value(StoppedKey(job)).toULongLong(&ok);
    if (!ok) return std::nullopt;
    return static_cast<std::size_t>(devices);
}

QString LoadProvisionField(const QString& name) { return QSettings().value("provision/" + name).toString(); }

void SaveProvisionField(const QString& name, const QString& text) { QSettings().setValue("provision/" + name, text); }

}  // namespace tirv::fleetui
