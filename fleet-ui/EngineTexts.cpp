/*
 * Turns the engine's English messages, statuses and setting names into the window's language. A
 * message is made printable, cut at its "; " and each part matched whole against a table of known
 * forms, whose captures go through the same cutting and matching again. A part that fits no form,
 * status name or column stays in English, so an unknown message still reaches the user. The
 * patterns follow the engine's wording and have to change with it. The remaining functions convert
 * between Windows-1251 bytes and QString.
 */
#include "fleet-ui/EngineTexts.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <iterator>
#include <vector>

#include "fleet/Values.h"
#include "protocol/Cp1251.h"

namespace tirv::fleetui {

namespace {

// The engine's forms, each a whole part; the captures fill %1, %2, ... of the
// text. A form that counts names the capture of its count: the count picks
// the text's plural form and fills its %n, the other captures %1, %2, ...
struct Form {
    // A regular expression without anchors, as Forms() adds them.
    const char* pattern;
    // The English text is also the key that translate() looks up in the context EngineText: if it
    // differs by one letter from the translation file's, the English is shown.
    const char* text;
    // Captures count from 1; 0 means the form counts nothing. With count 1, as in "its (\d+)
    // bytes? (?:was|were) moved to (.*)", capture 1 fills %n and capture 2 fills %1.
    int count = 0;
};

// The first form that matches wins, so a narrow form stands ahead of a wider one that would match
// the same text. Were "reads back (.*)" ahead of "reads back (.*) after (\d+) writes", the capture
// would swallow "after 3 writes" and the plural form would never be used. Lists joined by ", " are
// taken apart one item at a time: a form with a last capture of (.*) takes the first item and
// leaves the rest to be matched again, and its twin without that capture takes the last item.
constexpr Form kForms[] = {
    // The order of a job's moves (a dry run's), and how each went.
    {"round (\\d+)", QT_TRANSLATE_NOOP("EngineText", "round %1")},
    {"round (\\d+) after the device at (\\S+) has left",
     QT_TRANSLATE_NOOP("EngineText", "round %1 after the device at %2 has left")},
    {"round (\\d+) after its step before", QT_TRANSLATE_NOOP("EngineText", "round %1 after its step before")},
    {"round (\\d+) to (.*), round (\\d+) on to (\\S+)", QT_TRANSLATE_NOOP("EngineText", "round %1 to %2, round %3 on to %4")},
    {"round (\\d+) to (.*), round (\\d+) on to (\\S+) after the device at (\\S+) has left",
     QT_TRANSLATE_NOOP("EngineText", "round %1 to %2, round %3 on to %4 after the device at %5 has left")},
    {"round (\\d+) to (.*), round (\\d+) on to (\\S+) after its step before",
     QT_TRANSLATE_NOOP("EngineText", "round %1 to %2, round %3 on to %4 after its step before")},
    {"a free address", QT_TRANSLATE_NOOP("EngineText", "a free address")},
    {"free address (\\S+) \\(free by GO\\)", QT_TRANSLATE_NOOP("EngineText", "free address %1 (free by GO)")},
    {"free address (\\S+) \\(free by GO and ARP\\)", QT_TRANSLATE_NOOP("EngineText", "free address %1 (free by GO and ARP)")},
    {"moved from (\\S+) to (\\S+) through free address (\\S+)",
     QT_TRANSLATE_NOOP("EngineText", "moved from %1 to %2 through free address %3")},
    {"went through free address (\\S+) first", QT_TRANSLATE_NOOP("EngineText", "went through free address %1 first")},
    {"moved to free address (\\S+) on the way", QT_TRANSLATE_NOOP("EngineText", "moved to free address %1 on the way")},
    {"on the way through free address (\\S+): (.*)", QT_TRANSLATE_NOOP("EngineText", "on the way through free address %1: %2")},
    {"a ring of moves: no free address of its subnet to go through \\((.*)\\)",
     QT_TRANSLATE_NOOP("EngineText", "a ring of moves: no free address of its subnet to go through (%1)")},
    {"no address to probe", QT_TRANSLATE_NOOP("EngineText", "no address to probe")},
    {"the device with MAC (\\S+) answers there", QT_TRANSLATE_NOOP("EngineText", "the device with MAC %1 answers there")},
    {"something answers GO there", QT_TRANSLATE_NOOP("EngineText", "something answers GO there")},
    {"a host with MAC (\\S+) answers ARP for it", QT_TRANSLATE_NOOP("EngineText", "a host with MAC %1 answers ARP for it")},
    // An address taken, and why.
    {"(\\S+): (the device with MAC \\S+ answers there|something answers GO there|a host with MAC \\S+ answers ARP for "
     "it|another station is claiming .*)",
     QT_TRANSLATE_NOOP("EngineText", "%1: %2")},
    {"another station is claiming (\\S+) \\(MAC (\\S+)\\)",
     QT_TRANSLATE_NOOP("EngineText", "another station is claiming %1 (MAC %2)")},
    {"no CAP_NET_RAW for ARP probes", QT_TRANSLATE_NOOP("EngineText", "no CAP_NET_RAW for ARP probes")},
    {"(.*): a free address for a ring of moves is probed with GO only, so a host that is no device is not seen",
     QT_TRANSLATE_NOOP("EngineText",
                       "%1: a free address for a ring of moves is probed with GO only, so a host that is no device is not seen")},
    {"not started: the device at (\\S+) \\((.*)\\) did not leave: (.*)",
     QT_TRANSLATE_NOOP("EngineText", "not started: the device at %1 (%2) did not leave: %3")},
    {"not started: the step before of this device failed: (.*)",
     QT_TRANSLATE_NOOP("EngineText", "not started: the step before of this device failed: %1")},
    {"(\\S+) ended ([a-z-]+)", QT_TRANSLATE_NOOP("EngineText", "%1 ended %2")},
    {"not moved on: (.*)", QT_TRANSLATE_NOOP("EngineText", "not moved on: %1")},
    {"the job ended", QT_TRANSLATE_NOOP("EngineText", "the job ended")},
    {"stopped", QT_TRANSLATE_NOOP("EngineText", "stopped")},
    {"not started: the move it waited for never came",
     QT_TRANSLATE_NOOP("EngineText", "not started: the move it waited for never came")},
    {"answered at (\\S+) right after the write, then at the read-back (.*)",
     QT_TRANSLATE_NOOP("EngineText", "answered at %1 right after the write, then at the read-back %2")},
    {"nothing is sent back to (\\S+), which is free for the next move",
     QT_TRANSLATE_NOOP("EngineText", "nothing is sent back to %1, which is free for the next move")},
    {"a reply that does not decode: (.*)", QT_TRANSLATE_NOOP("EngineText", "a reply that does not decode: %1")},
    {"reply does not decode: (.*)", QT_TRANSLATE_NOOP("EngineText", "reply does not decode: %1")},
    {"two different replies from (\\S+)", QT_TRANSLATE_NOOP("EngineText", "two different replies from %1")},
    {"its read not sent: (.*)", QT_TRANSLATE_NOOP("EngineText", "its read not sent: %1")},
    {"another device \\(MAC (\\S+)\\) answers there", QT_TRANSLATE_NOOP("EngineText", "another device (MAC %1) answers there")},
    {"address conflict: (.*) stays at (\\S+) in this run too",
     QT_TRANSLATE_NOOP("EngineText", "address conflict: %1 stays at %2 in this run too")},
    // The way back: a move undone, a revert sent blind, a change made by hand since.
    {"undoes the move from (\\S+) to (\\S+) of job (.*)", QT_TRANSLATE_NOOP("EngineText", "undoes the move from %1 to %2 of job %3")},
    {"answers neither at (.*) nor at (\\S+)", QT_TRANSLATE_NOOP("EngineText", "answers neither at %1 nor at %2")},
    {"would send the revert blind to (.*), then read it at (\\S+)",
     QT_TRANSLATE_NOOP("EngineText", "would send the revert blind to %1, then read it at %2")},
    {"sent the revert blind to (.*)", QT_TRANSLATE_NOOP("EngineText", "sent the revert blind to %1")},
    {"answers at (\\S+) with its settings from before", QT_TRANSLATE_NOOP("EngineText", "answers at %1 with its settings from before")},
    // A device rollback did not find, and what answered at each place it looked ("A, B" apart).
    {"not found where the journal has seen it: (.*)", QT_TRANSLATE_NOOP("EngineText", "not found where the journal has seen it: %1")},
    {"no reply at (\\S+), (.*)", QT_TRANSLATE_NOOP("EngineText", "no reply at %1, %2")},
    {"no reply at (\\S+)", QT_TRANSLATE_NOOP("EngineText", "no reply at %1")},
    {"no settings from (\\S+), (.*)", QT_TRANSLATE_NOOP("EngineText", "no settings from %1, %2")},
    {"no settings from (\\S+)", QT_TRANSLATE_NOOP("EngineText", "no settings from %1")},
    {"(\\S+) holds MAC (\\S+), not (\\S+(?: or \\S+)*), (.*)", QT_TRANSLATE_NOOP("EngineText", "%1 holds MAC %2, not %3, %4")},
    {"(\\S+) holds MAC (\\S+), not (\\S+(?: or \\S+)*)", QT_TRANSLATE_NOOP("EngineText", "%1 holds MAC %2, not %3")},
    {"(\\S+) or (\\S+(?: or \\S+)*)", QT_TRANSLATE_NOOP("EngineText", "%1 or %2")},  // the MACs expected there
    // A read-back that differs from what was written: each setting, the value read and the one written.
    {"reads back (.*) after (\\d+) writes", QT_TRANSLATE_N_NOOP("EngineText", "reads back %1 after %n writes"), 2},
    {"reads back (.*)", QT_TRANSLATE_NOOP("EngineText", "reads back %1")},
    {"([a-z_0-9]+) (.*?) \\(written (.*?)\\), (.*)", QT_TRANSLATE_NOOP("EngineText", "%1 %2 (written %3), %4")},
    {"([a-z_0-9]+) (.*?) \\(written (.*?)\\)", QT_TRANSLATE_NOOP("EngineText", "%1 %2 (written %3)")},
    {"answers at (\\S+), not yet at (\\S+)", QT_TRANSLATE_NOOP("EngineText", "answers at %1, not yet at %2")},
    {"answers at (\\S+), but reads back (.*)", QT_TRANSLATE_NOOP("EngineText", "answers at %1, but reads back %2")},
    {"(\\S+) answers with MAC (\\S+), not (\\S+)", QT_TRANSLATE_NOOP("EngineText", "%1 answers with MAC %2, not %3")},
    {"no reply at (\\S+) after it", QT_TRANSLATE_NOOP("EngineText", "no reply at %1 after it")},
    {"no settings from (\\S+) after it", QT_TRANSLATE_NOOP("EngineText", "no settings from %1 after it")},
    {"the revert cannot be built: (.*)", QT_TRANSLATE_NOOP("EngineText", "the revert cannot be built: %1")},
    {"not written: (.*)", QT_TRANSLATE_NOOP("EngineText", "not written: %1")},
    {"found at (\\S+) with MAC (\\S+), where the journal last left another device with that MAC \\(the one first at "
     "(\\S+)\\): not written, so that it never gets another's settings",
     QT_TRANSLATE_NOOP("EngineText", "found at %1 with MAC %2, where the journal last left another device with that MAC "
                                     "(the one first at %3): not written, so that it never gets another's settings")},
    {"two devices share MAC (\\S+) at (\\S+), this one and the one first at (\\S+): the journal cannot tell which "
     "answers there, so neither is written",
     QT_TRANSLATE_NOOP("EngineText", "two devices share MAC %1 at %2, this one and the one first at %3: the journal "
                                     "cannot tell which answers there, so neither is written")},
    // A setting's column, the value read, and what the journal left ("; " between two settings).
    {"([a-z_0-9]+) (.*), the journal left (.*) or (.*): changed since",
     QT_TRANSLATE_NOOP("EngineText", "%1 %2, the journal left %3 or %4: changed since")},
    {"([a-z_0-9]+) (.*), the journal left (.*): changed since",
     QT_TRANSLATE_NOOP("EngineText", "%1 %2, the journal left %3: changed since")},
    {"([a-z_0-9]+) (.*), the journal left (.*) or (.*)", QT_TRANSLATE_NOOP("EngineText", "%1 %2, the journal left %3 or %4")},
    {"([a-z_0-9]+) (.*), the journal left (.*)", QT_TRANSLATE_NOOP("EngineText", "%1 %2, the journal left %3")},
    // A device's, in a warning.
    {"(\\S+): ([a-z_0-9]+ .*, the journal left .*)", QT_TRANSLATE_NOOP("EngineText", "%1: %2")},
    {"written back all the same", QT_TRANSLATE_NOOP("EngineText", "written back all the same")},
    {"left as it is \\(--keep-changed\\)", QT_TRANSLATE_NOOP("EngineText", "left as it is (--keep-changed)")},
    // A journal whose last record a crash cut short.
    {"--journal (.*): its last record is cut short \\(a crash or a power cut while it was written\\)",
     QT_TRANSLATE_NOOP("EngineText", "--journal %1: its last record is cut short (a crash or a power cut while it was written)")},
    {"its (\\d+) bytes? (?:was|were) moved to (.*)", QT_TRANSLATE_N_NOOP("EngineText", "its %n bytes were moved to %1"), 1},
    {"a run that writes moves its (\\d+) bytes? to (.*)",
     QT_TRANSLATE_N_NOOP("EngineText", "a run that writes moves its %n bytes to %1"), 1},
    {"journal (.*): the last record \\(line (\\d+)\\) is cut short",
     QT_TRANSLATE_NOOP("EngineText", "journal %1: the last record (line %2) is cut short")},
    {"it is left out", QT_TRANSLATE_NOOP("EngineText", "it is left out")},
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

// A Form with its pattern compiled. The text still points at the string literal in kForms, which
// lives as long as the program.
struct Compiled {
    QRegularExpression pattern;
    const char* text;
    int count;
};

// The compiled forms in the order of kForms, which Part() relies on. They are built on the first
// call and kept, since one message can run through the whole list many times, once for each part
// and each capture.
const std::vector<Compiled>& Forms() {
    static const std::vector<Compiled> forms = [] {
        std::vector<Compiled> compiled;
        for (const Form& form : kForms) {
            // The anchors make a form match a whole part or not at all. They bind only to the ends
            // of the pattern, so alternatives must stand inside a group: "^a|b$" would accept
            // anything that starts with a.
            compiled.push_back({QRegularExpression(QStringLiteral("^%1$").arg(QString::fromLatin1(form.pattern))), form.text, form.count});
        }
        return compiled;
    }();
    return forms;
}

// A setting's column name as its caption; any other text as it is.
QString Caption(const QString& text) {
    for (const Field field : kFields) {
        // The name is a view with a length of its own, so it is compared by data and size and not
        // read up to a closing zero. The whole text has to be equal, case included.
        if (text == QLatin1String(SettingOf(field).name.data(), static_cast<qsizetype>(SettingOf(field).name.size()))) {
            return SettingCaption(field);
        }
    }
    return text;
}

// Declared ahead because Parts() and Part() call each other. The recursion ends because a form
// with captures also holds literal text, so each capture is shorter than the part it came from.
QString Part(const QString& part);

// The parts of a text, "; " apart but not inside parentheses (a list of
// addresses taken, each with why), each as Part() shows it; a text whose
// parentheses do not pair (a device's own text) is cut at every "; ".
QString Parts(const QString& text) {
    // A first pass only finds out whether the parentheses pair; the second one cuts. In "a (b; c);
    // d" the first "; " lies at depth 1 and stays, the second at depth 0 cuts, which gives "a (b;
    // c)" and "d". What stays inside the parentheses is cut later, once a form has captured it
    // without them.
    int depth = 0;
    bool paired = true;
    for (const QChar c : text) {
        depth += c == QLatin1Char('(') ? 1 : c == QLatin1Char(')') ? -1 : 0;
        // A depth below 0 at any point counts as unpaired, even if the sum comes out even: "a) b
        // (c" ends at 0 but closes before it opens.
        paired = paired && depth >= 0;
    }
    paired = paired && depth == 0;
    // The second pass starts from 0 again. For unpaired text it stays there, so "a) b; c" is cut
    // into "a) b" and "c".
    depth = 0;
    QStringList parts;
    qsizetype start = 0;
    // The last character cannot begin a "; ", and stopping before it keeps text[i + 1] in range.
    // Sizes are signed, so an empty text skips the loop and goes to Part() as one empty part.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (paired) depth += text[i] == QLatin1Char('(') ? 1 : text[i] == QLatin1Char(')') ? -1 : 0;
        if (depth == 0 && text[i] == QLatin1Char(';') && text[i + 1] == QLatin1Char(' ')) {
            parts.push_back(Part(text.mid(start, i - start)));
            // Skips both the semicolon and the space; the join at the end puts them back.
            start = i + 2;
        }
    }
    // What follows the last cut, or the whole text when there was none.
    parts.push_back(Part(text.mid(start)));
    return parts.join(QStringLiteral("; "));
}

QString Part(const QString& part) {
    for (const Compiled& form : Forms()) {
        const auto match = form.pattern.match(part);
        if (!match.hasMatch()) continue;
        bool counted = true;
        // -1 tells translate() that there is no number, so it picks no plural form and leaves %n
        // alone.
        const int count = form.count > 0 ? match.captured(form.count).toInt(&counted) : -1;
        if (!counted) return part;  // a count past int: shown as it came
        // Picks the plural form and fills %n before the captures go in. For "no reply after 3
        // attempts" count is 3, and the loop below has nothing left to fill.
        QString text = QCoreApplication::translate("EngineText", form.text, nullptr, count);
        for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
            // Each arg() fills the lowest-numbered place left, so captures must go in rising
            // order. The count's capture is passed over, since translate() has used it and it
            // would otherwise take the place of the next one. A translation may still put %2 ahead
            // of %1, as the numbers and not the positions decide.
            if (i != form.count) text = text.arg(Parts(match.captured(i)));
        }
        return text;
    }
    // A status by its name ("10.0.0.5 ended mismatch").
    if (const auto status = fleet::StatusFromName(part.toStdString())) return StatusText(*status);
    // "column: reason": a setting's column by its caption.
    static const QRegularExpression column(QStringLiteral("^([a-z_0-9]+|'[^']*'): (.+)$"));
    // The prefix is either a column name in lower case or any text in single quotes. Only a
    // setting's name gets a caption; a quoted one keeps its quotes and its words.
    if (const auto match = column.match(part); match.hasMatch()) {
        // Part() is enough for the reason, because the text was already cut at its "; " before it
        // came here.
        return Caption(match.captured(1)) + ": " + Part(match.captured(2));
    }
    // Reached also by captures that are a lone column name, such as the ip_address in "same
    // ip_address as ...", which is how they get their captions.
    return Caption(part);
}

}  // namespace

// The status is used as an index, so kStatusTexts has to keep the order of fleet::Status. The
// assert at the table counts up to Skipped: a status added behind it needs a text here and the
// assert moved on to it.
QString StatusText(fleet::Status status) {
    return QCoreApplication::translate("Status", kStatusTexts[static_cast<std::size_t>(status)]);
}

// The capital is set after the translation, because the patterns match the engine's lower-case
// wording and would miss a text that starts with "No reply".
QString EngineSentence(const std::string& message) {
    QString text = EngineText(message);
    // A text that begins with a digit, such as an address, is left as it is. The empty check keeps
    // text[0] in range.
    if (!text.isEmpty() && text[0].isLower()) text[0] = text[0].toUpper();
    return text;
}

// The field is the index, so the captions stand in the order of Field.
QString SettingCaption(Field field) {
    static constexpr const char* kCaptions[] = {
        QT_TRANSLATE_NOOP("Setting", "Telemetry port"), QT_TRANSLATE_NOOP("Setting", "H.323 port"),
        QT_TRANSLATE_NOOP("Setting", "Gateway"),        QT_TRANSLATE_NOOP("Setting", "IP address"),
        QT_TRANSLATE_NOOP("Setting", "Controller IP"),  QT_TRANSLATE_NOOP("Setting", "Netmask"),
        QT_TRANSLATE_NOOP("Setting", "MAC"),
    };
    // Checks the number of captions but not their order: two swapped ones would still compile and
    // label the wrong settings.
    static_assert(std::size(kCaptions) == kFields.size());
    return QCoreApplication::translate("Setting", kCaptions[static_cast<std::size_t>(field)]);
}

// Goes by way of UTF-8, which fromStdString() expects. No escapes are added here, unlike in
// Printable().
QString FromCodePage(const std::string& bytes) { return QString::fromStdString(Cp1251ToUtf8(bytes)); }

// Makes Windows-1251 bytes fit to show and to match. Control bytes and the backslash become \x and
// two hex digits; other bytes become one character each. As the backslash is escaped too, a \x0A
// in the result stands for the byte 0x0A, while those four characters in the input come out as
// \x5Cx0A.
QString Printable(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        // Where char is signed, the byte 0xC0 is -64 and would pass for a control character in the
        // test below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            // toUpper() is meant for the hex digits but also turns the x into X, which the replace
            // puts back: byte 0x0A goes from \x0a to \X0A to \x0A.
            text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("\\X"), QStringLiteral("\\x"));
        } else {
            // ASCII maps to itself. The table starts at byte 0x80, so 0xC0 is looked up at index
            // 64, the Cyrillic capital A (U+0410).
            text += byte < 0x80 ? QChar(byte) : QChar(kCp1251UpperHalf[byte - 0x80]);
        }
    }
    return text;
}

// The way back from text to Windows-1251 bytes, all or nothing: the first character without a byte
// gives nullopt, not a shortened string. Escapes made by Printable() are not undone; a \x0A in the
// text becomes four bytes.
std::optional<std::string> ToCodePage(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        // ASCII is copied as it is, control characters included.
        if (c.unicode() < 0x80) {
            bytes += static_cast<char>(c.unicode());
            continue;
        }
        // Looks at one UTF-16 unit at a time. A character beyond U+FFFF comes as two surrogates,
        // which Windows-1251 does not have, so it ends in nullopt as well.
        const auto* at = std::find(kCp1251UpperHalf.begin(), kCp1251UpperHalf.end(), c.unicode());
        if (at == kCp1251UpperHalf.end()) return std::nullopt;
        // The position in the table gives the byte: U+0410 found at index 64 becomes 0x80 + 64 =
        // 0xC0.
        bytes += static_cast<char>(0x80 + (at - kCp1251UpperHalf.begin()));
    }
    return bytes;
}

// Printable() has to run first. In the patterns . does not match a newline, so a raw one inside a
// message would keep its form from matching; as \x0A it is ordinary text.
QString EngineText(const std::string& message) { return Parts(Printable(message)); }

}  // namespace tirv::fleetui
