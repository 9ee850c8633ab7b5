#include "fleet-ui/EngineTexts.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <vector>

#include "fleet/Values.h"
#include "protocol/CodePage.h"

namespace tirv::fleetui {

namespace {

// The engine's forms, each a whole part; the captures fill %1, %2, ... of the
// text. A form that counts names the capture of its count: the count picks
// the text's plural form and fills its %n, the other captures %1, %2, ...
struct Form {
    const char* pattern;
    const char* text;
    int count = 0;
};

constexpr Form kForms[] = {
    {"(.*) is not an IPv4 address of four octets 0 to 255",
     QT_TRANSLATE_NOOP("EngineText", "%1 is not an IPv4 address of four octets 0 to 255")},
    {"(.*) is not an IPv4 address of four octets 0 to 255 \\(leading zero in (.*)\\)",
     QT_TRANSLATE_NOOP("EngineText", "%1 is not an IPv4 address of four octets 0 to 255 (leading zero in %2)")},
    {"(.*) is not a port (\\d+) to 65535", QT_TRANSLATE_NOOP("EngineText", "%1 is not a port %2 to 65535")},
    {"(.*) is not 1 to 64 characters", QT_TRANSLATE_NOOP("EngineText", "%1 is not 1 to 64 characters")},
    {"(.*) holds (.*), which would break the write command",
     QT_TRANSLATE_NOOP("EngineText", "%1 holds %2, which would break the write command")},
    {"(.*) holds a control character", QT_TRANSLATE_NOOP("EngineText", "%1 holds a control character")},
    {"gateway (.*) is outside the subnet (.*) of ip_address (.*) and netmask (.*)",
     QT_TRANSLATE_NOOP("EngineText", "gateway %1 is outside the subnet %2 of IP address %3 and netmask %4")},
    {"netmask (.*) is not a contiguous mask of 1 to 32 bits",
     QT_TRANSLATE_NOOP("EngineText", "netmask %1 is not a contiguous mask of 1 to 32 bits")},
    {"ip_address (.*) is the network address of (.*)",
     QT_TRANSLATE_NOOP("EngineText", "IP address %1 is the network address of %2")},
    {"ip_address (.*) is the broadcast address of (.*)",
     QT_TRANSLATE_NOOP("EngineText", "IP address %1 is the broadcast address of %2")},
    {"ip_address (.*) is the gateway's address too: a device cannot be its own gateway",
     QT_TRANSLATE_NOOP("EngineText", "IP address %1 is the gateway's address too: a device cannot be its own gateway")},
    {"holds its settings from before: no write arrived",
     QT_TRANSLATE_NOOP("EngineText", "holds its settings from before: no write arrived")},
    {"holds its settings from before: no write arrived \\((\\d+) writes sent\\)",
     QT_TRANSLATE_NOOP("EngineText", "holds its settings from before: no write arrived (%1 writes sent)")},
    {"address conflict: (.*) moves to (.*) in this run too",
     QT_TRANSLATE_NOOP("EngineText", "address conflict: %1 moves to %2 in this run too")},
    {"address conflict: the device with MAC (.*) answers at (.*)",
     QT_TRANSLATE_NOOP("EngineText", "address conflict: the device with MAC %1 answers at %2")},
    {"address conflict: something answers at (.*)",
     QT_TRANSLATE_NOOP("EngineText", "address conflict: something answers at %1")},
    {"same (mac|ip_address) as (.*)", QT_TRANSLATE_NOOP("EngineText", "same %1 as %2")},
    {"(\\d+) address(?:es)? from (.*) runs? past 255.255.255.255",
     QT_TRANSLATE_N_NOOP("EngineText", "%n addresses from %1 run past 255.255.255.255"), 1},
    {"no reply after (\\d+) attempts?", QT_TRANSLATE_N_NOOP("EngineText", "no reply after %n attempts"), 1},
    {"nothing sent", QT_TRANSLATE_NOOP("EngineText", "nothing sent")},
    {"not started: stopped", QT_TRANSLATE_NOOP("EngineText", "not started: stopped")},
    {"time (.*)", QT_TRANSLATE_NOOP("EngineText", "time %1")},
    {"moved from (.*) to (.*)", QT_TRANSLATE_NOOP("EngineText", "moved from %1 to %2")},
    {"a job is running: the table takes no change until it ends",
     QT_TRANSLATE_NOOP("EngineText", "a job is running: the table takes no change until it ends")},
    {"cannot open the journal (.*): (.*)", QT_TRANSLATE_NOOP("EngineText", "cannot open the journal %1: %2")},
    {"(.*) is not a journal of writes", QT_TRANSLATE_NOOP("EngineText", "%1 is not a journal of writes")},
    {"(.*) is no regular file", QT_TRANSLATE_NOOP("EngineText", "%1 is no regular file")},
    {"(.*) holds no records of the write job (.*)",
     QT_TRANSLATE_NOOP("EngineText", "%1 holds no records of the write job %2")},
    {"no column 'host' in the header row; give each device's address or host name under 'host'",
     QT_TRANSLATE_NOOP("EngineText",
                       "no column 'host' in the header row; give each device's address or host name under 'host'")},
    {"MAC (.*) not found at (.*): (.*)", QT_TRANSLATE_NOOP("EngineText", "MAC %1 not found at %2: %3")},
    {"MAC (.*) found at neither (.*) nor (.*): (.*)",
     QT_TRANSLATE_NOOP("EngineText", "MAC %1 found at neither %2 nor %3: %4")},
    {"no reply at (.*)", QT_TRANSLATE_NOOP("EngineText", "no reply at %1")},
    {"warning: (.*)", QT_TRANSLATE_NOOP("EngineText", "warning: %1")},
    {"a character of the text has no byte in Windows-1251",
     QT_TRANSLATE_NOOP("EngineText", "a character of the text has no byte in Windows-1251")},
    {"(.*) is in use \\((.*)\\): skipped", QT_TRANSLATE_NOOP("EngineText", "%1 is in use (%2): skipped")},
    {"two devices answer at (.*) \\(MACs (.*)\\): connect one at a time",
     QT_TRANSLATE_NOOP("EngineText", "two devices answer at %1 (MACs %2): connect one at a time")},
    {"(.*) was given (.*) at (.*) \\((.*)\\): not written again",
     QT_TRANSLATE_NOOP("EngineText", "%1 was given %2 at %3 (%4): not written again")},
    {"disconnect it and connect the next", QT_TRANSLATE_NOOP("EngineText", "disconnect it and connect the next")},
    {"(.*) holds MAC (.*)", QT_TRANSLATE_NOOP("EngineText", "%1 holds MAC %2")},
};

// The engine's statuses by their names, in the order of fleet::Status.
constexpr const char* kStatusTexts[] = {
    QT_TRANSLATE_NOOP("Status", "ok"),
    QT_TRANSLATE_NOOP("Status", "sent"),
    QT_TRANSLATE_NOOP("Status", "dry-run"),
    QT_TRANSLATE_NOOP("Status", "current"),
    QT_TRANSLATE_NOOP("Status", "unchanged"),
    QT_TRANSLATE_NOOP("Status", "pending"),
    QT_TRANSLATE_NOOP("Status", "no-reply"),
    QT_TRANSLATE_NOOP("Status", "bad-reply"),
    QT_TRANSLATE_NOOP("Status", "error"),
    QT_TRANSLATE_NOOP("Status", "refused"),
    QT_TRANSLATE_NOOP("Status", "mismatch"),
    QT_TRANSLATE_NOOP("Status", "no-reply-after-write"),
    QT_TRANSLATE_NOOP("Status", "reverted"),
    QT_TRANSLATE_NOOP("Status", "lost"),
    QT_TRANSLATE_NOOP("Status", "skipped"),
};
// One text a status (a test checks each against fleet's name).
static_assert(std::size(kStatusTexts) == static_cast<std::size_t>(fleet::Status::Skipped) + 1);

struct Compiled {
    QRegularExpression pattern;
    const char* text;
    int count;
};

const std::vector<Compiled>& Forms() {
    static const std::vector<Compiled> forms = [] {
        std::vector<Compiled> compiled;
        for (const Form& form : kForms) {
            compiled.push_back({QRegularExpression(QStringLiteral("^%1$").arg(QString::fromLatin1(form.pattern))), form.text, form.count});
        }
        return compiled;
    }();
    return forms;
}

// A setting's column name as its caption; any other text as it is.
QString Caption(const QString& text) {
    for (const Field field : kFields) {
        if (text == QLatin1String(SettingOf(field).name.data(), static_cast<qsizetype>(SettingOf(field).name.size()))) {
            return SettingCaption(field);
        }
    }
    return text;
}

QString Part(const QString& part) {
    for (const Compiled& form : Forms()) {
        const auto match = form.pattern.match(part);
        if (!match.hasMatch()) continue;
        bool counted = true;
        const int count = form.count > 0 ? match.captured(form.count).toInt(&counted) : -1;
        if (!counted) return part;  // a count past int: shown as it came
        QString text = QCoreApplication::translate("EngineText", form.text, nullptr, count);
        for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
            if (i != form.count) text = text.arg(Part(match.captured(i)));
        }
        return text;
    }
    // "column: reason": a setting's column by its caption.
    static const QRegularExpression column(QStringLiteral("^([a-z_0-9]+|'[^']*'): (.+)$"));
    if (const auto match = column.match(part); match.hasMatch()) {
        return Caption(match.captured(1)) + ": " + Part(match.captured(2));
    }
    return Caption(part);
}

}  // namespace

QString StatusText(fleet::Status status) {
    return QCoreApplication::translate("Status", kStatusTexts[static_cast<std::size_t>(status)]);
}

QString EngineSentence(const std::string& message) {
    QString text = EngineText(message);
    if (!text.isEmpty() && text[0].isLower()) text[0] = text[0].toUpper();
    return text;
}

QString SettingCaption(Field field) {
    static constexpr const char* kCaptions[] = {
        QT_TRANSLATE_NOOP("Setting", "Telemetry port"), QT_TRANSLATE_NOOP("Setting", "H.323 port"),
        QT_TRANSLATE_NOOP("Setting", "Gateway"),        QT_TRANSLATE_NOOP("Setting", "IP address"),
        QT_TRANSLATE_NOOP("Setting", "Controller IP"),  QT_TRANSLATE_NOOP("Setting", "Netmask"),
        QT_TRANSLATE_NOOP("Setting", "MAC"),
    };
    static_assert(std::size(kCaptions) == kFields.size());
    return QCoreApplication::translate("Setting", kCaptions[static_cast<std::size_t>(field)]);
}

QString FromCodePage(const std::string& bytes) { return QString::fromStdString(Cp1251ToUtf8(bytes)); }

QString Printable(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("\\X"), QStringLiteral("\\x"));
        } else {
            text += byte < 0x80 ? QChar(byte) : QChar(kCp1251UpperHalf[byte - 0x80]);
        }
    }
    return text;
}

std::optional<std::string> ToCodePage(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            bytes += static_cast<char>(c.unicode());
            continue;
        }
        const auto* at = std::find(kCp1251UpperHalf.begin(), kCp1251UpperHalf.end(), c.unicode());
        if (at == kCp1251UpperHalf.end()) return std::nullopt;
        bytes += static_cast<char>(0x80 + (at - kCp1251UpperHalf.begin()));
    }
    return bytes;
}

QString EngineText(const std::string& message) {
    const QString text = Printable(message);
    QStringList parts = text.split(QStringLiteral("; "));
    for (QString& part : parts) part = Part(part);
    return parts.join(QStringLiteral("; "));
}

}  // namespace tirv::fleetui
