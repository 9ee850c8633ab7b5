/*
 * Holds the table of devices: for each row the settings the device last answered and, beside them,
 * the edits not yet written, which are shown in their place. Edits from cells, numbering and CSV
 * files go through Put or straight into the row, while the engine's answers come in through
 * AddResults, which drops the edits a device now has. Sort keys, the index from host to row and
 * the duplicate marks are derived from the rows, so a change has to renew those it touches, the
 * keys before the views are told. While the model is locked, edits, imports and removals are
 * refused. The proxy at the end sorts by these keys and filters on changed or failed rows.
 */
#include "fleet-ui/DevicesModel.h"

#include <QColor>
#include <QFont>
#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "fleet/ApplyFile.h"
#include "fleet/Csv.h"
#include "fleet/Rows.h"
#include "fleet/Status.h"
#include "fleet-ui/EngineTexts.h"

namespace tirv::fleetui {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The same number is the field's bit in duplicateFields and, plus one, its column.
std::size_t Bit(Field field) { return static_cast<std::size_t>(field); }

bool IsPort(Field field) { return field == Field::TelemetryPort || field == Field::H323Port; }

// A text's place in a column of addresses or ports: its number, texts that
// are none after all numbers.
std::uint64_t NumberOf(const std::string& text, bool port) {
    // One above the highest IPv4 address, 4294967295, so it cannot collide with a real number;
    // this is why the keys need 64 bits.
    constexpr std::uint64_t kNoNumber = std::uint64_t{1} << 32;
    if (port) {
        const auto value = fleet::CheckPort(text).value;
        return value ? *value : kNoNumber;
    }
    const auto value = fleet::CheckAddress(text).value;
    return value ? *value : kNoNumber;
}

// A MAC of the form 00:1B:2C:3D:4E:5F (or with dashes) packed so that two
// keys of the same separator order as their texts do byte by byte: a digit's
// place among "0-9", "A-F", "a-f" in five bits each, the separator above
// them, the top bit saying the text has that form; 0 for any other text.
std::uint64_t MacKey(std::string_view text) {
    constexpr std::uint64_t kPacked = std::uint64_t{1} << 63;
    // 17 characters are six pairs of digits and five separators, the first of them at index 2; the
    // others must equal it.
    if (text.size() != 17 || (text[2] != ':' && text[2] != '-')) return 0;
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != text[2]) return 0;
            continue;
        }
        const int place = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 16 : -1;
        if (place < 0) return 0;
        // Twelve digits of five bits fill bits 0 to 59. The highest place is 21, for "f", which
        // fits in five bits.
        key = key << 5 | static_cast<std::uint64_t>(place);
    }
    // The top four bits come out as 8 for colons and 9 for dashes, which Less compares before it
    // relies on the rest.
    return kPacked | (text[2] == '-' ? std::uint64_t{1} << 60 : 0) | key;
}

// ShownIn returns a reference, so a row without settings needs an empty string that outlives the
// call.
const std::string kNone;
const std::string kNotInCodePage = "a character of the text has no byte in Windows-1251";

// A failed outcome in red; amber for the failures that left the device as
// it was (undone, or never started).
QColor FailedColour(fleet::Status status) {
    const bool asBefore = status == fleet::Status::Reverted || status == fleet::Status::Skipped;
    return asBefore ? QColor(255, 226, 170) : QColor(255, 199, 199);
}

// Tells the views of the rows min..max at once: a proxy that sorts and
// filters takes one range far faster than a signal per row.
struct RowSpan {
    int first = -1;
    int last = -1;
    void Add(int row) {
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
};

// A settings cell's text as shown: the change, else the device's value.
const std::string& ShownIn(const DevicesModel::Device& device, Field field) {
    // The reference points into the row itself and holds only until that edit or those settings
    // change.
    if (device.edits[field]) return *device.edits[field];
    return device.settings ? Value(*device.settings, field) : kNone;
}

// The row's sort keys anew from its host and the settings it shows.
void MakeSortKeys(DevicesModel::Device& device) {
    // Less reads these keys instead of parsing texts at each comparison, so they must be made anew
    // whenever the host, the settings or an edit of the row changes. A host name gets the number
    // that sorts after all addresses.
    device.sortKeys[DevicesModel::kHostColumn] = NumberOf(device.host, false);
    for (const Field field : kFields) {
        const std::string& shown = ShownIn(device, field);
        device.sortKeys[static_cast<std::size_t>(DevicesModel::ColumnOf(field))] =
            field == Field::MAC ? MacKey(shown) : NumberOf(shown, IsPort(field));
    }
}

}  // namespace

DevicesModel::DevicesModel(QObject* parent) : QAbstractTableModel(parent) {}

int DevicesModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a cell has no rows beneath it, which Qt asks about by passing a valid
    // parent.
    return parent.isValid() ? 0 : static_cast<int>(devices_.size());
}

int DevicesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

std::optional<Field> DevicesModel::FieldOf(int column) {
    if (column < 1 || column > static_cast<int>(kFields.size())) return std::nullopt;
    // This undoes ColumnOf only while kFields lists the fields in the order of their enum values,
    // counted from 0.
    return kFields[static_cast<std::size_t>(column - 1)];
}

int DevicesModel::ColumnOf(Field field) { return static_cast<int>(Bit(field)) + 1; }

std::optional<int> DevicesModel::RowOf(const std::string& host) const {
    const auto it = rowOfHost_.constFind(Q(host));
    if (it == rowOfHost_.constEnd()) return std::nullopt;
    return *it;
}

bool DevicesModel::IsChanged(int row) const {
    for (const auto& edit : At(row).edits.values) {
        if (edit) return true;
    }
    return false;
}

std::vector<int> DevicesModel::ChangedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < rowCount(); ++row) {
        if (IsChanged(row)) rows.push_back(row);
    }
    return rows;
}

bool DevicesModel::IsFailed(int row) const {
    const Device& device = At(row);
    // A row with changes waiting shows as changed, so an earlier failure does not count while
    // unwritten is set.
    return !device.unwritten && device.status && fleet::IsFailed(*device.status);
}

std::vector<int> DevicesModel::FailedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < rowCount(); ++row) {
        if (IsFailed(row)) rows.push_back(row);
    }
    return rows;
}

std::vector<int> DevicesModel::SortedRows(int column, Qt::SortOrder order) const {
    std::vector<int> rows(devices_.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
    // A column outside the table, such as the -1 of an unsorted proxy, gives the rows in the
    // model's own order.
    if (column < 0 || column >= kColumns) return rows;
    // Descending swaps the arguments rather than reversing the result, so rows that tie keep the
    // model's order in both directions.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        return order == Qt::AscendingOrder ? Less(a, b, column) : Less(b, a, column);
    });
    return rows;
}

QString DevicesModel::StatusText(int row) const {
    const Device& device = At(row);
    if (device.unwritten) return tr("changed");
    return device.status ? fleetui::StatusText(*device.status) : tr("reading");
}

const std::string& DevicesModel::Shown(int row, Field field) const { return ShownIn(At(row), field); }

bool DevicesModel::Less(int a, int b, int column) const {
    if (column == kStatusColumn) {
        // By meaning, in any language: changed, reading, then the engine's order (successes before failures).
        const auto rank = [this](int row) {
            const Device& device = At(row);
            return device.unwritten ? -2 : device.status ? static_cast<int>(*device.status) : -1;
        };
        return rank(a) < rank(b);
    }
    if (column == kDetailColumn) return DetailText(a) < DetailText(b);
    const auto field = FieldOf(column);
    const std::uint64_t x = At(a).sortKeys[static_cast<std::size_t>(column)];
    const std::uint64_t y = At(b).sortKeys[static_cast<std::size_t>(column)];
    if (field == Field::MAC) {
        // Packed MACs of one separator decide alone; any other pair by their texts.
        if ((x >> 60) == (y >> 60) && (x >> 63) != 0) return x < y;
    } else if (x != y) {
        return x < y;
    }
    // Reached when the keys do not decide, as with two host names that both hold the number for
    // "no address".
    return (field ? Shown(a, *field) : At(a).host) < (field ? Shown(b, *field) : At(b).host);
}

// The engine's detail and the duplicate marks are kept apart, so MarkDuplicates can replace its
// part without touching the other.
std::string DevicesModel::DetailText(int row) const {
    const Device& device = At(row);
    if (device.duplicates.empty()) return device.detail;
    return device.detail + (device.detail.empty() ? "" : "; ") + device.duplicates;
}

QString DevicesModel::ShownDetail(int row) const {
    const std::string detail = DetailText(row);
    if (detail.empty()) return {};
    // Latin-1 turns each byte into one character, so different details get different keys whatever
    // bytes they hold.
    const QString key = QString::fromLatin1(detail.data(), static_cast<qsizetype>(detail.size()));
    if (const auto it = shownDetails_.constFind(key); it != shownDetails_.constEnd()) return *it;
    // Bounded: a table of distinct details (addresses in each) starts again.
    if (shownDetails_.size() >= 4096) shownDetails_.clear();
    return *shownDetails_.insert(key, EngineText(detail));
}

QVariant DevicesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Device& device = At(index.row());
    const int column = index.column();
    const auto field = FieldOf(column);
    // Not to be called for the status column, which has no field to look up; the display and edit
    // roles return before they get there.
    const auto text = [&]() -> std::string {
        if (column == kHostColumn) return device.host;
        if (column == kDetailColumn) return DetailText(index.row());
        if (device.edits[*field]) return *device.edits[*field];
        return device.settings ? Value(*device.settings, *field) : std::string();
    };
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Status has no stored text: it is put into words on each request, so both roles get
            // the same translated text.
            if (column == kStatusColumn) return StatusText(index.row());
            if (column == kDetailColumn && role == Qt::DisplayRole) return ShownDetail(index.row());
            // The device's bytes as Windows-1251; shown with their control bytes escaped.
            return role == Qt::EditRole ? FromCodePage(text()) : Printable(text());
        case Qt::FontRole:
            if (field && device.edits[*field]) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::ToolTipRole:
            // The device's own value is worth telling only where an edit hides it, and can be told
            // only once the device has answered.
            if (field && device.edits[*field] && device.settings) {
                return tr("Device: %1").arg(Printable(Value(*device.settings, *field)));
            }
            if (column == kDetailColumn && !DetailText(index.row()).empty()) return ShownDetail(index.row());
            return {};
        case Qt::BackgroundRole:
            if (field && (device.duplicateFields & (1 << Bit(*field))) != 0) return QColor(255, 214, 214);
            if (column == kStatusColumn && IsFailed(index.row())) return FailedColour(*device.status);
            return {};
        default: return {};
    }
}

QVariant DevicesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return QAbstractTableModel::headerData(section, orientation, role);
    // Gives the untranslated column name, the one the CSV export writes in its header, for callers
    // that need a name that does not vary with the language.
    if (role == Qt::UserRole) return Q(fleet::ColumnNames()[static_cast<std::size_t>(section)]);
    if (role != Qt::DisplayRole) return {};
    return ColumnTitle(section);
}

QString DevicesModel::ColumnTitle(int column) {
    if (const auto field = FieldOf(column)) return SettingCaption(*field);
    switch (column) {
        case kHostColumn: return tr("Host");
        case kStatusColumn: return tr("Status");
        default: return tr("Detail");
    }
}

Qt::ItemFlags DevicesModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // A row that has not answered cannot be edited here, because there is no device value to
    // compare an edit with.
    if (!locked_ && index.isValid() && FieldOf(index.column()) && At(index.row()).settings) flags |= Qt::ItemIsEditable;
    return flags;
}

bool DevicesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const auto field = FieldOf(index.column());
    if (role != Qt::EditRole || !field || !(flags(index) & Qt::ItemIsEditable)) return false;
    // An empty string from SetValue means the text was taken.
    return SetValue({index.row()}, *field, value.toString()).empty();
}

// Stores one edit without checking it, renewing the sort keys or telling the views; all three are
// left to the caller. A value equal to the device's removes the edit, so typing the old value back
// makes the setting unchanged again.
std::string DevicesModel::Put(int row, Field field, const std::string& value) {
    Device& device = devices_[static_cast<std::size_t>(row)];
    const bool wasChanged = IsChanged(row);
    auto& edit = device.edits[field];
    if (device.settings && Value(*device.settings, field) == value) {
        edit.reset();
    } else {
        edit = value;
    }
    const bool changed = IsChanged(row);
    // Moves only when the row goes from no edits to some, or back. Another edit on a row that
    // shows a write's outcome with edits still pending leaves that outcome in view.
    if (changed != wasChanged) device.unwritten = changed;
    return {};
}

void DevicesModel::EmitRow(int row) {
    // The keys come before the signal, because a sorting proxy may compare the row while it
    // handles dataChanged.
    MakeSortKeys(devices_[static_cast<std::size_t>(row)]);
    emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

void DevicesModel::EmitRows(int first, int last) {
    // A span that no row was added to still has -1 as its first row, and then no signal goes out.
    // The keys are not renewed here.
    if (first >= 0) emit dataChanged(index(first, 0), index(last, kColumns - 1));
}

std::string DevicesModel::Refuse(const std::string& reason) {
    emit rejected(Q(reason));
    return reason;
}

// Puts one text into many rows. The checks come before the first row is touched, so a refusal
// leaves the table as it was; rows without settings are passed over. Returns the reason, or an
// empty string.
std::string DevicesModel::SetValue(const std::vector<int>& rows, Field field, const QString& text) {
    if (locked_) return Refuse(kLockedReason);
    const auto bytes = ToCodePage(text.trimmed());
    if (!bytes) return Refuse(std::string(fleet::ColumnName(field)) + ": " + kNotInCodePage);
    const auto checked = fleet::CheckFieldValue(field, *bytes);
    if (!checked.value) return Refuse(std::string(fleet::ColumnName(field)) + ": " + checked.error);
    RowSpan span;
    for (const int row : rows) {
        if (!At(row).settings) continue;
        // The checker's value is stored rather than the typed text, so an edit is compared with
        // the device's value in the checker's form.
        Put(row, field, *checked.value);
        MakeSortKeys(devices_[static_cast<std::size_t>(row)]);
        span.Add(row);
    }
    EmitRows(span.first, span.last);
    MarkDuplicates();
    emit taken();
    return {};
}

DevicesModel::Numbering DevicesModel::PlanNumber(const std::vector<int>& rows, const QString& first) const {
    Numbering numbering;
    const auto start = fleet::CheckAddress(first.trimmed().toStdString());
    if (!start.value) {
        numbering.error = "ip_address: " + start.error;
        return numbering;
    }
    // The addresses the other rows show are in use.
    std::vector<bool> numbered(devices_.size(), false);
    // The rows to be numbered do not block each other: their present addresses are about to be
    // replaced, so a range can be numbered again from the same start.
    for (const int row : rows) numbered[static_cast<std::size_t>(row)] = true;
    std::unordered_set<std::uint32_t> inUse;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (numbered[i] || !devices_[i].settings) continue;
        if (const auto address = fleet::CheckAddress(ShownIn(devices_[i], Field::IPAddress)).value) inUse.insert(*address);
    }
    std::uint64_t next = *start.value;
    for (const int row : rows) {
        if (!At(row).settings) continue;
        // The row's own netmask (a /24 where it has none) says which addresses end a subnet.
        const auto mask = fleet::CheckAddress(ShownIn(At(row), Field::NetMask)).value.value_or(0xFFFFFF00u);
        const auto isEnd = [mask](std::uint64_t address) {
            const auto ends = fleet::SubnetEndsOf(static_cast<std::uint32_t>(address), mask);
            return ends && (address == ends->network || address == ends->broadcast);
        };
        // The position carries on from row to row, so an address that was given or stepped over is
        // not tried again. A subnet end that is also in use counts as a subnet end only.
        for (; next <= 0xFFFFFFFFull; ++next) {
            if (isEnd(next)) {
                ++numbering.subnetEnds;
            } else if (inUse.count(static_cast<std::uint32_t>(next)) != 0) {
                ++numbering.skipped;
            } else {
                break;
            }
        }
        if (next > 0xFFFFFFFFull) {
            // A failed plan carries no addresses, not even those that did fit.
            numbering.addresses.clear();
            // As many addresses as rows that answered: the others are passed by.
            const auto needed = std::count_if(rows.begin(), rows.end(), [this](int r) { return At(r).settings.has_value(); });
            const std::string from = " from " + FormatAddress(*start.value);
            numbering.error = "ip_address: " + std::to_string(needed) +
                              (needed == 1 ? " address" + from + " runs" : " addresses" + from + " run") +
                              " past 255.255.255.255";
            return numbering;
        }
        numbering.addresses.push_back(static_cast<std::uint32_t>(next++));
    }
    if (!numbering.addresses.empty()) {
        // The subnet of the first row's mask around the first address: the
        // addresses run past it into the next one.
        const auto mask = fleet::CheckAddress(ShownIn(At(rows.front()), Field::NetMask)).value.value_or(0xFFFFFF00u);
        const std::uint32_t broadcast = (*start.value & mask) | ~mask;
        numbering.pastSubnet = numbering.addresses.back() > broadcast;
    }
    return numbering;
}

std::string DevicesModel::Number(const std::vector<int>& rows, const QString& first) {
    if (locked_) return Refuse(kLockedReason);
    const Numbering numbering = PlanNumber(rows, first);
    if (!numbering.error.empty()) return Refuse(numbering.error);
    RowSpan span;
    // Moves only on answered rows, the same test by which PlanNumber gave out addresses, so the
    // two stay in step.
    std::size_t next = 0;
    for (const int row : rows) {
        if (!At(row).settings) continue;
        Put(row, Field::IPAddress, FormatAddress(numbering.addresses[next++]));
        MakeSortKeys(devices_[static_cast<std::size_t>(row)]);
        span.Add(row);
    }
    EmitRows(span.first, span.last);
    MarkDuplicates();
    emit taken();
    return {};
}

void DevicesModel::Revert(const std::vector<int>& rows) {
    if (locked_) {
        Refuse(kLockedReason);
        return;
    }
    RowSpan span;
    for (const int row : rows) {
        for (const Field field : kFields) {
            // Putting the device's own value back clears the edit and, with the last one, the
            // changed mark as well.
            if (At(row).edits[field]) Put(row, field, At(row).settings ? Value(*At(row).settings, field) : "");
        }
        // A row that has not answered has no value to go back to, and Put has left empty edits
        // there; this removes them.
        devices_[static_cast<std::size_t>(row)].edits = {};
        MakeSortKeys(devices_[static_cast<std::size_t>(row)]);
        span.Add(row);
    }
    EmitRows(span.first, span.last);
    MarkDuplicates();
}

void DevicesModel::Remove(std::vector<int> rows) {
    if (locked_) {
        Refuse(kLockedReason);
        return;
    }
    std::sort(rows.begin(), rows.end());
    // Rows {5, 2, 3, 3} have become {2, 3, 5} here.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the bottom up, each run of neighbouring rows at once.
    for (std::size_t end = rows.size(); end > 0;) {
        // For {2, 3, 5} row 5 goes first, then 2 to 3 in one step. Going upwards from the end
        // keeps the smaller row numbers valid.
        std::size_t begin = end - 1;
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1) --begin;
        beginRemoveRows({}, rows[begin], rows[end - 1]);
        devices_.erase(devices_.begin() + rows[begin], devices_.begin() + rows[end - 1] + 1);
        endRemoveRows();
        end = begin;
    }
    // The rows below a removed one have moved up, so the whole index is built again.
    rowOfHost_.clear();
    for (std::size_t i = 0; i < devices_.size(); ++i) rowOfHost_.insert(Q(devices_[i].host), static_cast<int>(i));
    // SettleMoves looks up the row of each host that waits to move and relies on finding it, so
    // moves of removed rows must go too.
    std::erase_if(movesWaiting_, [this](const auto& move) { return !RowOf(move.first); });
    MarkDuplicates();
}

void DevicesModel::Clear() {
    beginResetModel();
    devices_.clear();
    rowOfHost_.clear();
    movesWaiting_.clear();
    endResetModel();
}

void DevicesModel::SetStatus(int row, fleet::Status status, const std::string& detail) {
    Device& device = devices_[static_cast<std::size_t>(row)];
    device.status = status;
    device.detail = detail;
    // The status has to show even on a row with edits pending.
    device.unwritten = false;
    EmitRow(row);
}

void DevicesModel::AddPending(const std::vector<std::string>& hosts) {
    std::vector<Device> added;
    for (const auto& host : hosts) {
        if (RowOf(host)) continue;
        // The index gets the row number the device will have after Append, so a host listed twice
        // is added once. Append must follow before anything uses that number on devices_.
        rowOfHost_.insert(Q(host), rowCount() + static_cast<int>(added.size()));
        // No settings and no status: the row reads as "reading" until a result comes.
        added.push_back(Device{host, std::nullopt, {}, std::nullopt, {}, false, {}, 0, {}});
        MakeSortKeys(added.back());
    }
    Append(std::move(added));
}

void DevicesModel::Append(std::vector<Device> added) {
    if (added.empty()) return;
    // Qt takes the last row inclusively, hence the minus one, and needs the call before the rows
    // go in.
    beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(added.size()) - 1);
    for (auto& device : added) devices_.push_back(std::move(device));
    endInsertRows();
}

// Merges a batch of engine results into the rows, finding each by the host it was asked at.
// Renames, signals and duplicate marks wait until the batch is through, so the views get one range
// instead of a signal per device.
void DevicesModel::AddResults(const std::vector<DeviceResult>& results, Source source) {
    std::vector<Device> added;
    RowSpan span;
    for (const DeviceResult& result : results) {
        auto row = RowOf(result.host);
        if (!row) {
            // Writes and clock jobs report on rows of the table, so a host no longer there is
            // dropped. A scan adds only the addresses that gave settings; otherwise silent ones
            // would fill the table.
            if (source == Source::Write || source == Source::Clock || (source == Source::Scan && !result.settings)) {
                continue;
            }
            rowOfHost_.insert(Q(result.host), rowCount() + static_cast<int>(added.size()));
            added.push_back(Device{result.host, result.settings, {}, result.status, result.detail, false, {}, 0, {}});
            MakeSortKeys(added.back());
            continue;
        }
        Device& device = devices_[static_cast<std::size_t>(*row)];
        if (result.settings) {
            device.settings = result.settings;
            for (const Field field : kFields) {
                // The device now has the value that was asked for, so it is no longer a change.
                // The remaining edits stay.
                if (device.edits[field] == Value(*result.settings, field)) device.edits[field].reset();
            }
        }
        // The row keeps its old host for now, because the new address may still belong to another
        // row that is itself about to move.
        if (!result.movedTo.empty() && result.movedTo != device.host) movesWaiting_[device.host] = result.movedTo;
        device.status = result.status;
        device.detail = result.detail;
        // A write's outcome shows; a read leaves changes shown as changes,
        // but a row that never answered shows why, whatever it has pending.
        device.unwritten = source != Source::Write && IsChanged(*row) && device.settings;
        MakeSortKeys(device);
        span.Add(*row);
    }
    for (const int renamed : SettleMoves()) span.Add(renamed);
    EmitRows(span.first, span.last);
    Append(std::move(added));
    MarkDuplicates();
}

// Gives rows the addresses their devices moved to, keeping hosts unique in the index. With A to B
// and B to C, C being free, both rows are renamed together; with A to B and B to A the way comes
// back to its start and the two swap. Returns the renamed rows for the caller to announce.
std::vector<int> DevicesModel::SettleMoves() {
    std::vector<int> renamed;
    for (bool moved = true; moved;) {
        moved = false;
        for (const auto& [host, first] : movesWaiting_) {
            // Along the rows whose hosts the moves go to, until a free address or back round.
            std::vector<std::string> way{host};
            std::string to = first;
            // The size limit ends a way that runs into a circle without its start: with A to B, B
            // to C and C to B, the walk from A would never return to A.
            while (RowOf(to) && movesWaiting_.count(to) > 0 && to != host && way.size() <= movesWaiting_.size()) {
                way.push_back(to);
                to = movesWaiting_.at(to);
            }
            if (to != host && RowOf(to)) continue;  // a row that stays shows it: wait
            std::vector<int> rows;
            for (const std::string& from : way) rows.push_back(*RowOf(from));
            // Old hosts all leave the index before a new one enters. In a swap, removing them one
            // by one would delete the entry just made for the other row.
            for (const std::string& from : way) rowOfHost_.remove(Q(from));
            for (std::size_t k = 0; k < way.size(); ++k) {
                Device& device = devices_[static_cast<std::size_t>(rows[k])];
                device.host = movesWaiting_.at(way[k]);
                rowOfHost_.insert(Q(device.host), rows[k]);
                MakeSortKeys(device);
                renamed.push_back(rows[k]);
            }
            for (const std::string& from : way) movesWaiting_.erase(from);
            moved = true;
            // The erased moves include the one this loop stands on, so the search starts afresh;
            // the addresses just freed may also let another waiting move go ahead.
            break;
        }
    }
    return renamed;
}

// Finds the MACs and IP addresses that several answered rows show, edits included, and marks each
// holder with the others. Rebuilt for the whole table each time, since one edit can end a clash in
// a row far away.
void DevicesModel::MarkDuplicates() {
    std::vector<std::string> marks(devices_.size());
    std::vector<int> bits(devices_.size(), 0);
    for (const Field field : {Field::MAC, Field::IPAddress}) {
        // Views of the rows' own texts, counted first: only a value that
        // several rows hold gets a list of them.
        std::unordered_map<std::string_view, std::uint32_t> counts;
        // The keys are views into the rows' strings, so nothing may alter settings or edits while
        // these maps live.
        counts.reserve(devices_.size());
        for (const Device& device : devices_) {
            if (device.settings) ++counts[ShownIn(device, field)];
        }
        std::unordered_map<std::string_view, std::vector<std::size_t>> holders;
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            if (!devices_[i].settings) continue;
            const std::string_view value = ShownIn(devices_[i], field);
            // If rows 0, 4 and 7 show one address, its count is 3 and its list is {0, 4, 7}.
            if (counts[value] > 1) holders[value].push_back(i);
        }
        for (const auto& [value, indices] : holders) {
            for (const std::size_t i : indices) {
                fleet::MarkSame(marks[i], field, indices, i, [this](std::size_t j) -> const std::string& {
                    return devices_[j].host;
                });
                bits[i] |= 1 << Bit(field);
            }
        }
    }
    RowSpan span;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        // Rows whose marks stand as they were are left out; a row that lost its clash has empty
        // marks here and is cleared.
        if (devices_[i].duplicates == marks[i] && devices_[i].duplicateFields == bits[i]) continue;
        devices_[i].duplicates = std::move(marks[i]);
        devices_[i].duplicateFields = bits[i];
        // Only the detail and the marks change: the sort keys stand.
        span.Add(static_cast<int>(i));
    }
    EmitRows(span.first, span.last);
}

// Writes what the devices answered; pending edits are not in it.
std::string DevicesModel::ExportDevicesCsv(const std::vector<int>& rows) const {
    std::string text = fleet::CsvRecord(fleet::ColumnNames());
    for (const int row : rows) {
        const Device& device = At(row);
        // Ok only fills the place: the status and detail cells are overwritten below, and the
        // status is left empty for a row still being read.
        fleet::Row reported{device.host, device.settings, fleet::Status::Ok, {}};
        std::vector<std::string> cells = fleet::RowCells(reported);
        cells[kStatusColumn] = device.status ? std::string(fleet::StatusName(*device.status)) : "";
        cells[kDetailColumn] = device.detail;
        if (!device.duplicates.empty()) {
            cells[kDetailColumn] += (cells[kDetailColumn].empty() ? "" : "; ") + device.duplicates;
        }
        text += fleet::CsvRecord(cells);
    }
    return text;
}

std::string DevicesModel::ExportChangesCsv(const std::vector<int>& rows) const {
    std::vector<Field> columns;
    for (const Field field : kFields) {
        // A column is written only if one of the given rows changes that setting. If one row
        // changes its address and another its port, the file has host and two columns, and each
        // line has one empty cell.
        if (std::any_of(rows.begin(), rows.end(), [&](int row) { return At(row).settings && At(row).edits[field]; })) {
            columns.push_back(field);
        }
    }
    std::vector<std::string> header{"host"};
    for (const Field field : columns) header.emplace_back(fleet::ColumnName(field));
    std::string text = fleet::CsvRecord(header);
    for (const int row : rows) {
        const Device& device = At(row);
        if (!device.settings || !IsChanged(row)) continue;
        std::vector<std::string> cells{device.host};
        for (const Field field : columns) cells.push_back(device.edits[field].value_or(""));
        text += fleet::CsvRecord(cells);
    }
    return text;
}

// Takes a file's changes as edits; nothing is written to devices. A file that cannot be read as a
// whole changes nothing, while a bad line is reported and the others go on.
DevicesModel::ImportReport DevicesModel::ImportCsv(std::string_view text, const fleet::NameLookup& lookup) {
    ImportReport report;
    if (locked_) {
        report.error = kLockedReason;
        return report;
    }
    const auto rows = fleet::ReadApplyFile(text, lookup);
    if (!rows.value) {
        report.error = rows.error;
        return report;
    }
    std::vector<std::pair<std::string, fleet::SettingsChange>> later;
    for (const fleet::ApplyRow& line : *rows.value) {
        if (!line.target) {
            report.problems.push_back(line.host + ": " + line.error);
            continue;
        }
        auto row = RowOf(line.target->host);
        // The table may hold the device under its address while the file names it by host name.
        if (!row) row = RowOf(FormatAddress(line.target->address));
        if (!row) {
            // The row does not exist yet, so its changes wait here until AddPending has made it.
            later.emplace_back(line.target->host, line.change);
            report.added.push_back(line.target->host);
            continue;
        }
        bool any = false;
        for (const Field field : kFields) {
            if (!line.change[field]) continue;
            Put(*row, field, *line.change[field]);
            any = true;
        }
        // A line that only repeats the device's values, on a row without other edits, is not
        // counted.
        if (any && IsChanged(*row)) ++report.changed;
        EmitRow(*row);
    }
    // A host of the file not in the table comes in as a row waiting for its read,
    // its changes held until the device answers.
    AddPending(report.added);
    for (const auto& [host, change] : later) {
        const int row = *RowOf(host);
        for (const Field field : kFields) {
            // Set directly rather than through Put, which would mark the row as changed and hide
            // that it is still being read. AddResults sorts out these edits when the device
            // answers. For a host on two lines, the later line wins setting by setting.
            if (change[field]) devices_[static_cast<std::size_t>(row)].edits[field] = change[field];
        }
        EmitRow(row);
    }
    MarkDuplicates();
    return report;
}

DevicesProxy::DevicesProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    // -1 makes the text filter search all columns.
    setFilterKeyColumn(-1);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

bool DevicesProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // The cast is unchecked: the source must be a DevicesModel. The indexes are the source's own,
    // so their rows can go straight to Less.
    const auto* devices = static_cast<const DevicesModel*>(sourceModel());
    return devices->Less(left.row(), right.row(), left.column());
}

void DevicesProxy::SetChangedOnly(bool on) {
    changedOnly_ = on;
    invalidateFilter();
}

void DevicesProxy::SetFailedOnly(bool on) {
    failedOnly_ = on;
    invalidateFilter();
}

bool DevicesProxy::filterAcceptsRow(int row, const QModelIndex& parent) const {
    const auto* devices = static_cast<const DevicesModel*>(sourceModel());
    if (changedOnly_ || failedOnly_) {
        // With both switches on, a row that is changed or failed passes; the text filter then
        // narrows that further.
        const bool wanted = (changedOnly_ && devices->IsChanged(row)) || (failedOnly_ && devices->IsFailed(row));
        if (!wanted) return false;
    }
    return QSortFilterProxyModel::filterAcceptsRow(row, parent);
}

}  // namespace tirv::fleetui
