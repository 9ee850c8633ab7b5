#include "fleet/Journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fleet/Csv.h"
#include "fleet/DateTime.h"
#include "fleet/Fields.h"
#include "fleet/TornTail.h"

namespace tirv::fleet {

namespace {

// time, job, host, then the seven before, the seven after, status, detail.
constexpr std::size_t kBefore = 3;
// With seven fields the after settings start at cell 10, the status is cell 17, the detail cell
// 18, and a record has 19 cells.
constexpr std::size_t kAfter = kBefore + kFields.size();
constexpr std::size_t kStatus = kAfter + kFields.size();
constexpr std::size_t kColumns = kStatus + 2;

// Absent settings still add one empty cell per field, so the cells behind them stay under their
// columns. TakeSettings() turns such a blank group back into none.
void AddSettings(std::vector<std::string>& cells, const std::optional<DeviceSettings>& settings) {
    for (const Field field : kFields) cells.push_back(settings ? Value(*settings, field) : std::string());
}

// None when all seven cells are blank: the record has no such settings.
std::optional<DeviceSettings> TakeSettings(const std::vector<std::string>& cells, std::size_t from) {
    DeviceSettings settings;
    bool any = false;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        Value(settings, kFields[i]) = cells[from + i];
        any = any || !cells[from + i].empty();
    }
    if (!any) return std::nullopt;
    return settings;
}

// A device's text may hold line breaks. The journal keeps each record on
// one line, so that a record cut short never runs into the next one: in a
// cell, a backslash, CR and LF are written as \\, \r and \n.
std::string EscapeBreaks(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '\r' || c == '\n') {
            escaped += '\\';
            escaped += c == '\r' ? 'r' : c == '\n' ? 'n' : '\\';
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// The cell as EscapeBreaks() had it; any other backslash stands for itself.
std::string UnescapeBreaks(std::string_view text) {
    std::string cell;
    cell.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '\\' && (next == '\\' || next == 'r' || next == 'n')) {
            cell += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
            ++i;
        } else {
            cell += text[i];
        }
    }
    return cell;
}

std::string FileError(const std::string& what, const std::string& path, int error) {
    return "--journal: " + what + " " + Quote(path) + ": " + std::strerror(error);
}

}  // namespace

std::vector<std::string> JournalColumns() {
    std::vector<std::string> names{"time", "job", "host"};
    for (const Field field : kFields) names.emplace_back(ColumnName(field));
    for (const Field field : kFields) names.push_back("new_" + std::string(ColumnName(field)));
    names.emplace_back("status");
    names.emplace_back("detail");
    return names;
}

bool IsJournalHeader(const std::vector<std::string>& header) { return header == JournalColumns(); }

bool IsJournal(std::string_view text) {
    const auto end = text.find('\n');
    // Parses the first line alone, so a long file costs no more than its header. A text without a
    // line end is parsed whole.
    const auto first = ParseCsv(text.substr(0, end == std::string_view::npos ? end : end + 1));
    return first.value && !first.value->empty() && IsJournalHeader(first.value->front());
}

std::string JournalHeader() { return CsvRecord(JournalColumns()); }

std::string JournalRecord(const JournalEntry& entry) {
    std::vector<std::string> cells{entry.time, entry.job, entry.host};
    AddSettings(cells, entry.before);
    AddSettings(cells, entry.after);
    cells.emplace_back(StatusName(entry.status));
    cells.push_back(entry.detail);
    for (std::string& cell : cells) cell = EscapeBreaks(cell);
    return CsvRecord(cells);
}

namespace {

// One record of a journal's text: one line, its line end with it. A quote
// never runs past a line end, since no cell holds one (EscapeBreaks()): a
// record cut short inside a quoted cell is confined to its line.
struct RecordText {
    std::string_view text;
    std::size_t line;
    bool ended;  // by a line end
};

std::vector<RecordText> SplitRecords(std::string_view text) {
    std::vector<RecordText> records;
    std::size_t line = 1;
    for (std::size_t begin = 0; begin < text.size(); ++line) {
        const std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) {
            records.push_back(RecordText{text.substr(begin), line, false});
            break;
        }
        records.push_back(RecordText{text.substr(begin, end + 1 - begin), line, true});
        begin = end + 1;
    }
    return records;
}

// The entry of one record's cells; the error says what is wrong with it.
Checked<JournalEntry> TakeEntry(std::vector<std::string> cells) {
    if (cells.size() != kColumns) {
        return {{}, "has " + std::to_string(cells.size()) + (cells.size() == 1 ? " cell" : " cells") + ", the header " +
                        std::to_string(kColumns)};
    }
    for (std::string& cell : cells) cell = UnescapeBreaks(cell);
    const auto status = StatusFromName(cells[kStatus]);
    if (!status) return {{}, Quote(cells[kStatus]) + " is no status"};
    if (!ParseJournalTime(cells[0])) return {{}, Quote(cells[0]) + " is not a journal time"};
    return {JournalEntry{cells[0], cells[1], cells[2], TakeSettings(cells, kBefore), TakeSettings(cells, kAfter),
                         *status, cells[kStatus + 1]},
            {}};
}

}  // namespace

Checked<std::vector<JournalEntry>> ReadJournal(std::string_view text, std::vector<std::string>* warnings,
                                               bool skipBad) {
    const auto warn = [&](const std::string& message) {
        if (warnings) warnings->push_back(message);
    };
    std::vector<JournalEntry> entries;
    bool header = false;
    for (const RecordText& record : SplitRecords(text)) {
        const std::string line = "line " + std::to_string(record.line);
        const auto cells = ParseCsv(record.text);
        if (cells.value && cells.value->empty()) continue;  // a blank line
        if (!header) {
            if (!cells.value || !IsJournalHeader(cells.value->front())) {
                return {{}, line + " is not the header of a tirvctl journal"};
            }
            header = true;
            continue;
        }
        if (!record.ended) {
            warn("the last record (" + line + ") is cut short; it is left out");
            break;
        }
        std::string error;
        if (!cells.value) {
            // "line 1: a quoted field is not closed", of the record alone
            error = cells.error.substr(cells.error.find(": ") + 2);
            error = ": " + error;
        } else if (cells.value->size() != 1) {
            error = " holds " + std::to_string(cells.value->size()) + " records";
        } else if (auto entry = TakeEntry(cells.value->front()); entry.value) {
            entries.push_back(std::move(*entry.value));
            continue;
        } else {
            error = (entry.error.starts_with("has ") ? " " : ": ") + entry.error;
        }
        if (!skipBad) return {{}, line + error};
        warn(line + error + "; it is left out");
    }
    if (!header) return {{}, "line 1 is not the header of a tirvctl journal"};
    return {entries, {}};
}

std::string JournalTime(std::time_t time) {
    const std::tm local = LocalTime(time);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // "+0100" becomes "+01:00" (put together, not inserted: GCC 12 warns of a false overlap).
    const std::string_view stamp(text);
    if (stamp.size() < 5) return std::string(stamp);
    return std::string(stamp.substr(0, stamp.size() - 2)) + ":" + std::string(stamp.substr(stamp.size() - 2));
}

std::optional<std::time_t> ParseJournalTime(std::string_view text) {
    if (text.size() != 25) return std::nullopt;
    auto utc = ReadDateTime(text.substr(0, 19), 'T');
    const auto offset = ReadUtcOffset(text.substr(19));
    if (!utc || !offset) return std::nullopt;
    return timegm(&*utc) - *offset;
}

std::string JobName(std::time_t started, long pid) { return JournalTime(started) + "/" + std::to_string(pid); }

namespace {

// The journal's lock: every process that writes the journal holds it while
// it writes the header or a record, so records never interleave and a file
// gets one header. Files that are not regular (a FIFO, /dev/full) take none.
void Lock(int fd, bool use) {
    if (!use) return;
    // A lock the file system refuses leaves the journal as it is without one.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void Unlock(int fd, bool use) {
    if (use) flock(fd, LOCK_UN);
}

// O_NONBLOCK: a FIFO without a reader is refused (ENXIO) instead of waiting for one.
constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Why open() of the journal at path failed with error.
JournalRefused OpenRefused(const std::string& path, int error) {
    if (error == ENXIO) return JournalRefused{"--journal: " + Quote(path) + " is a FIFO that nothing reads"};
    return JournalRefused{FileError("cannot open", path, error)};
}

// The file at path is still the one fd names: no other process removed it
// (its header could not be written) or put another in its place.
bool StillThere(int fd, const std::string& path) {
    struct stat opened {}, named {};
    return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

Journal::Journal(const std::string& path, std::string job, bool checkOnly) : path_(path), job_(std::move(job)) {
    if (path.empty()) return;
    if (checkOnly) {
        CheckOnly();
        return;
    }
    bool created = false;
    try {
        created = Open();
        std::string start;
        struct stat info {};
        if (fstat(fd_, &info) != 0) throw JournalRefused{FileError("cannot examine", path, errno)};
        if (regular_ && info.st_size > 0) {
            start = CheckStart(info.st_size, false);
        } else {
            start = JournalHeader();
        }
        if (!start.empty()) {
            if (const auto error = Append(start)) {
                if (created) unlink(path.c_str());  // no empty file left behind
                throw JournalRefused{"--journal: cannot write to " + Quote(path) + ": " + *error};
            }
        }
        Unlock(fd_, regular_);
    } catch (...) {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        throw;
    }
}

bool Journal::Open() {
    for (int attempt = 0;; ++attempt) {
        bool created = false;
        fd_ = open(path_.c_str(), kOpenFlags);
        if (fd_ < 0 && errno == ENOENT) {
            fd_ = open(path_.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0644);
            created = fd_ >= 0;
            if (fd_ < 0 && errno == EEXIST && attempt < 100) continue;  // another process made it just now
        }
        if (fd_ < 0) throw OpenRefused(path_, errno);
        // Records are written whole: a slow reader of a pipe makes the job wait, never tear a record.
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        struct stat info {};
        if (fstat(fd_, &info) != 0) throw JournalRefused{FileError("cannot examine", path_, errno)};
        regular_ = S_ISREG(info.st_mode);
        Lock(fd_, regular_);
        if (!regular_ || StillThere(fd_, path_) || attempt >= 100) return created;
        Unlock(fd_, regular_);
        close(fd_);
        fd_ = -1;
    }
}

void Journal::CheckOnly() {
    const int fd = open(path_.c_str(), kOpenFlags);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT) throw OpenRefused(path_, error);
        // A new file: its folder must take it.
        const auto slash = path_.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
        if (access(folder.c_str(), W_OK | X_OK) != 0) throw JournalRefused{FileError("cannot create", path_, errno)};
        return;
    }
    struct stat info {};
    const bool examined = fstat(fd, &info) == 0;
    const int error = errno;
    try {
        if (!examined) throw JournalRefused{FileError("cannot examine", path_, error)};
        if (S_ISREG(info.st_mode) && info.st_size > 0) CheckStart(info.st_size, true);
    } catch (...) {
        close(fd);
        throw;
    }
    close(fd);
}

std::string Journal::CheckStart(off_t size, bool checkOnly) {
    // The first line must be the header: appending to a backup or any other file would damage it.
    const int reader = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (reader < 0) throw JournalRefused{FileError("cannot read", path_, errno)};
    std::string head(JournalHeader().size(), '\0');
    const ssize_t got = pread(reader, head.data(), head.size(), 0);
    close(reader);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    // The header line, ended by CR LF, LF, or the end of the file.
    const std::string header = JournalHeader().substr(0, JournalHeader().size() - 2);
    const std::string_view rest = std::string_view(head).substr(std::min(head.size(), header.size()));
    const bool headerAlone = static_cast<std::size_t>(size) == head.size();
    if (head.compare(0, header.size(), header) != 0 ||
        !(rest.empty() || rest[0] == '\n' || rest.substr(0, 2) == "\r\n" || (rest == "\r" && headerAlone))) {
        throw JournalRefused{"--journal: " + Quote(path_) +
                             " is not a tirvctl journal (its first line is not the journal's header); "
                             "give a new file or an earlier journal"};
    }
    // The header alone, its line end lost, is ended before the first record.
    if (headerAlone && (rest.empty() || rest == "\r")) return rest.empty() ? "\r\n" : "\n";
    // A record cut short at the end goes aside, so the next one begins on a line of its own.
    const auto torn = CutTornTail(fd_, path_, checkOnly);
    if (!torn.value) throw JournalRefused{"--journal: " + torn.error};
    if (!torn.value->savedAs.empty()) {
        const bool one = torn.value->bytes == 1;
        const std::string bytes = std::to_string(torn.value->bytes) + (one ? " byte" : " bytes");
        warnings_.push_back("--journal " + Quote(path_) + ": its last record is cut short (a crash or a power cut "
                            "while it was written); " +
                            (checkOnly ? "a run that writes moves its " + bytes + " to "
                                       : "its " + bytes + (one ? " was" : " were") + " moved to ") +
                            Quote(torn.value->savedAs));
    }
    return "";
}

Journal::~Journal() {
    if (fd_ >= 0) close(fd_);
}

bool Journal::Record(const std::string& host, const std::optional<DeviceSettings>& before,
                     const std::optional<DeviceSettings>& after, Status status, const std::string& detail) {
    if (fd_ < 0) return true;
    if (!failure_.empty()) return false;
    Add(host, before, after, status, detail);
    return Flush();
}

const std::string& Journal::Stamp() {
    const std::time_t now = std::time(nullptr);
    if (now != stampTime_) {
        stampTime_ = now;
        stamp_ = CsvRecord({JournalTime(now), job_, ""});  // "time,job," and a line end
    }
    return stamp_;
}

void Journal::Add(const std::string& host, const std::optional<DeviceSettings>& before,
                  const std::optional<DeviceSettings>& after, Status status, const std::string& detail,
                  OnDisk onDisk) {
    if (fd_ < 0 || !failure_.empty()) {
        if (onDisk) onDisk(failure_);
        return;
    }
    // The record as JournalRecord() makes it, its first two cells stamped once a second.
    const std::string record = JournalRecord(JournalEntry{"", "", host, before, after, status, detail});
    const std::string_view stamp = Stamp();
    batch_ += stamp.substr(0, stamp.size() - 2);             // without its line end
    batch_ += std::string_view(record).substr(2);           // after its two empty cells
    waiting_.push_back(std::move(onDisk));
}

bool Journal::Flush() {
    if (batch_.empty()) return failure_.empty();
    Lock(fd_, regular_);
    const auto error = Append(batch_);
    Unlock(fd_, regular_);
    if (error) failure_ = "--journal: cannot write to " + Quote(path_) + ": " + *error;
    batch_.clear();
    // An onDisk may add the next records.
    std::vector<OnDisk> done;
    done.swap(waiting_);
    for (const OnDisk& onDisk : done) {
        if (onDisk) onDisk(failure_);
    }
    return !error;
}

std::optional<std::string> AppendWhole(int fd, bool regular, std::string_view bytes) {
    // Under the lock the file ends where this record begins.
    struct stat info {};
    const off_t start = regular && fstat(fd, &info) == 0 ? info.st_size : -1;
    auto error = PutSynced(fd, bytes);
    if (error && start >= 0) {
        // What went of the record is cut away again: a record is whole or absent.
        int cut = 0;
        while ((cut = ftruncate(fd, start)) != 0 && errno == EINTR) {
        }
        if (cut != 0 || fsync(fd) != 0) *error += "; the part of the record written could not be cut away: " +
                                                  std::string(std::strerror(errno));
    }
    return error;
}

std::optional<std::string> PutSynced(int fd, std::string_view bytes) {
    // One write for the record; the rest of a short one goes next, still under the lock.
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::string(std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // A pipe or a terminal cannot be synced, and needs not be.
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return std::string(std::strerror(errno));
    return std::nullopt;
}

std::optional<std::string> Journal::Append(std::string_view bytes) { return AppendWhole(fd_, regular_, bytes); }

}  // namespace tirv::fleet
