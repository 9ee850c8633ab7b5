/*
 * Holds the device table: for each row the host, the settings last read, the changes not yet
 * written, a status and a detail. Put records a change and switches the status to "changed" and
 * back, and AddResults merges what the engine reports. The methods that change a row follow with
 * EmitRow, which renews the sort keys and signals the views; those that change settings then end
 * with MarkDuplicates, which compares all rows. rowOfHost_ maps a host to its row and has to
 * follow devices_. DevicesProxy sorts through Less and filters over all columns.
 */
#include "fleet-ui/DevicesModel.h"

#include <QColor>
#include <QFont>
#include <unordered_map>

#include "fleet/ApplyFile.h"
#include "fleet/Csv.h"
#include "fleet/Rows.h"

namespace tirv::fleetui {

namespace {

constexpr std::string_view kChanged = "changed";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A field's enum value serves both as its bit in duplicateFields and, plus one, as its column, so
// the enum has to keep the order of kFields.
std::size_t Bit(Field field) { return static_cast<std::size_t>(field); }

bool IsPort(Field field) { return field == Field::TelemetryPort || field == Field::H323Port; }

// A text's place in a column of addresses or ports: its number, texts that
// are none after all numbers.
std::uint64_t NumberOf(const std::string& text, bool port) {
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
    if (text.size() != 17 || (text[2] != ':' && text[2] != '-')) return 0;
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Places 2, 5, 8, 11 and 14 hold separators, and each must equal the first: a text that
        // mixes colons and dashes gets 0.
        if (i % 3 == 2) {
            if (c != text[2]) return 0;
            continue;
        }
        const int place = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 16 : -1;
        if (place < 0) return 0;
        // Twelve digits of five bits fill bits 0 to 59, which leaves bit 60 for the separator and
        // bit 63 for the form. "A" gives 10 and "a" gives 16, as capitals come first in byte
        // order.
        key = key << 5 | static_cast<std::uint64_t>(place);
    }
    return kPacked | (text[2] == '-' ? std::uint64_t{1} << 60 : 0) | key;
}

// ShownIn returns a reference, so the empty text of a row without settings needs an object that
// outlives the call.
const std::string kNone;

// A settings cell's text as shown: the change, else the device's value.
const std::string& ShownIn(const DevicesModel::Device& device, Field field) {
    if (device.edits[field]) return *device.edits[field];
    return device.settings ? Value(*device.settings, field) : kNone;
}

// The row's sort keys anew from its host and the settings it shows.
void MakeSortKeys(DevicesModel::Device& device) {
    // The status and detail columns get no key here; Less compares their texts before it looks at
    // the keys.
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
    // A valid parent means the children of a cell, and a table has none; Qt expects 0 for it.
    return parent.isValid() ? 0 : static_cast<int>(devices_.size());
}

int DevicesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

std::optional<Field> DevicesModel::FieldOf(int column) {
    // Column 0 is the host and the columns after the fields are status and detail; these have no
    // field.
    if (column < 1 || column > static_cast<int>(kFields.size())) return std::nullopt;
    return kFields[static_cast<std::size_t>(column - 1)];
}

int DevicesModel::ColumnOf(Field field) { return static_cast<int>(Bit(field)) + 1; }

std::optional<int> DevicesModel::RowOf(const std::string& host) const {
    const auto it = rowOfHost_.constFind(Q(host));
    if (it == rowOfHost_.constEnd()) return std::nullopt;
    return *it;
}

std::optional<DeviceSettings> DevicesModel::Effective(int row) const {
    const Device& device = At(row);
    if (!device.settings) return std::nullopt;
    // What the device would hold once the changes were written: a changed field gives its new
    // text, the others the value read.
    return fleet::Merge(*device.settings, device.edits);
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

std::string DevicesModel::StatusText(int row) const { return At(row).status; }

const std::string& DevicesModel::Shown(int row, Field field) const { return ShownIn(At(row), field); }

bool DevicesModel::Less(int a, int b, int column) const {
    if (column == kStatusColumn) return At(a).status < At(b).status;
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
    // Reached when the numbers are equal, as for two texts that are no address, and for MACs whose
    // keys cannot be compared.
    return (field ? Shown(a, *field) : At(a).host) < (field ? Shown(b, *field) : At(b).host);
}

std::string DevicesModel::DetailText(int row) const {
    const Device& device = At(row);
    if (device.duplicates.empty()) return device.detail;
    // The duplicate marks are kept apart from the engine's detail, so that they can be renewed
    // without touching it.
    return device.detail + (device.detail.empty() ? "" : "; ") + device.duplicates;
}

QVariant DevicesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Device& device = At(index.row());
    const int column = index.column();
    const auto field = FieldOf(column);
    const auto text = [&]() -> std::string {
        if (column == kHostColumn) return device.host;
        if (column == kStatusColumn) return StatusText(index.row());
        if (column == kDetailColumn) return DetailText(index.row());
        // The three columns without a field have returned above, so field holds a value here.
        if (device.edits[*field]) return *device.edits[*field];
        return device.settings ? Value(*device.settings, *field) : std::string();
    };
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return Q(text());
        case Qt::FontRole:
            if (field && device.edits[*field]) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::ToolTipRole:
            // The cell itself shows the change, so the tooltip gives the value the device still
            // has. A row without settings has none to give.
            if (field && device.edits[*field] && device.settings) {
                return tr("Device: %1").arg(Q(Value(*device.settings, *field)));
            }
            if (column == kDetailColumn && !DetailText(index.row()).empty()) return Q(DetailText(index.row()));
            return {};
        case Qt::BackgroundRole:
            // Tests the bit that MarkDuplicates sets for this field, so just the cells with the
            // shared value are coloured.
            if (field && (device.duplicateFields & (1 << Bit(*field))) != 0) return QColor(255, 214, 214);
            return {};
        default: return {};
    }
}

QVariant DevicesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return QAbstractTableModel::headerData(section, orientation, role);
    // Gives the untranslated column name that the CSV header uses, while the display role gives a
    // translated title.
    if (role == Qt::UserRole) return Q(fleet::ColumnNames()[static_cast<std::size_t>(section)]);
    if (role != Qt::DisplayRole) return {};
    switch (section) {
        case 0: return tr("Host");
        case 1: return tr("Telemetry port");
        case 2: return tr("H.323 port");
        case 3: return tr("Gateway");
        case 4: return tr("IP address");
        case 5: return tr("Controller IP");
        case 6: return tr("Netmask");
        case 7: return tr("MAC");
        case 8: return tr("Status");
        default: return tr("Detail");
    }
}

Qt::ItemFlags DevicesModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // A settings cell can be edited only after the device has been read, since a change is judged
    // against the value read.
    if (index.isValid() && FieldOf(index.column()) && At(index.row()).settings) flags |= Qt::ItemIsEditable;
    return flags;
}

bool DevicesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const auto field = FieldOf(index.column());
    // The field is tested before flags is called, so a cell without one never gets to SetValue.
    if (role != Qt::EditRole || !field || !(flags(index) & Qt::ItemIsEditable)) return false;
    return SetValue({index.row()}, *field, value.toString()).empty();
}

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
    // The status is saved at the row's first change only. Saving again at the second would store
    // "changed" itself, and nothing would be left to go back to.
    if (changed && !wasChanged && device.status != kChanged) {
        device.savedStatus = std::exchange(device.status, std::string(kChanged));
        device.savedDetail = std::exchange(device.detail, std::string());
    } else if (!changed && wasChanged) {
        device.status = device.savedStatus;
        device.detail = device.savedDetail;
    }
    return {};
}

void DevicesModel::EmitRow(int row) {
    // The keys are renewed before the signal, because a sorting proxy may call Less as soon as it
    // hears of the change.
    MakeSortKeys(devices_[static_cast<std::size_t>(row)]);
    emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

std::string DevicesModel::SetValue(const std::vector<int>& rows, Field field, const QString& text) {
    // The text is checked once, before any row is touched, so a bad value changes nothing. The
    // rows get the checked value, not the text as typed.
    const auto checked = fleet::CheckFieldValue(field, text.toStdString());
    if (!checked.value) {
        const std::string reason = std::string(fleet::ColumnName(field)) + ": " + checked.error;
        emit rejected(Q(reason));
        return reason;
    }
    for (const int row : rows) {
        // Rows not read yet are passed over, by the same rule as in flags.
        if (!At(row).settings) continue;
        Put(row, field, *checked.value);
        EmitRow(row);
    }
    MarkDuplicates();
    return {};
}

std::string DevicesModel::Number(const std::vector<int>& rows, const QString& first) {
    const auto start = fleet::CheckAddress(first.toStdString());
    std::string reason;
    if (!start.value) {
        reason = "ip_address: " + start.error;
    } else if (!rows.empty() && 0xFFFFFFFFull - *start.value < rows.size() - 1) {
        reason = "ip_address: " + std::to_string(rows.size()) + " addresses from " + FormatAddress(*start.value) +
                 " run past 255.255.255.255";
    }
    if (!reason.empty()) {
        emit rejected(Q(reason));
        return reason;
    }
    std::uint32_t next = *start.value;
    for (const int row : rows) {
        if (!At(row).settings) continue;
        // next moves on only for a row that takes an address, so skipped rows leave no gap in the
        // sequence.
        Put(row, Field::IPAddress, FormatAddress(next++));
        EmitRow(row);
    }
    MarkDuplicates();
    return {};
}

void DevicesModel::Revert(const std::vector<int>& rows) {
    for (const int row : rows) {
        for (const Field field : kFields) {
            // Putting back the device's own value drops the change, and the last one dropped
            // restores the saved status. Without settings Put stores an empty text instead, the
            // row's status stays, and the reset below removes what was stored.
            if (At(row).edits[field]) Put(row, field, At(row).settings ? Value(*At(row).settings, field) : "");
        }
        devices_[static_cast<std::size_t>(row)].edits = {};
        EmitRow(row);
    }
    MarkDuplicates();
}

void DevicesModel::Clear() {
    // Both containers are emptied between the begin and end of the reset, so that no view asks for
    // a row that is gone.
    beginResetModel();
    devices_.clear();
    rowOfHost_.clear();
    endResetModel();
}

void DevicesModel::SetStatus(int row, const std::string& status, const std::string& detail) {
    Device& device = devices_[static_cast<std::size_t>(row)];
    // Sets the shown status alone: the saved one, which Put restores when the last change goes,
    // stays as it is.
    device.status = status;
    device.detail = detail;
    EmitRow(row);
}

void DevicesModel::AddPending(const std::vector<std::string>& hosts, const std::string& status) {
    std::vector<DeviceResult> pending;
    for (const auto& host : hosts) pending.push_back(DeviceResult{host, std::nullopt, status, "", ""});
    // Goes in as a read, because AddResults would drop a new host without settings if it came from
    // a scan.
    AddResults(pending, Source::Read);
}

void DevicesModel::AddResults(const std::vector<DeviceResult>& results, Source source) {
    std::vector<Device> added;
    for (const DeviceResult& result : results) {
        auto row = RowOf(result.host);
        if (!row) {
            // A host not in the table gets a row from a read in any case, from a scan only if it
            // answered with settings, and never from a write.
            if (source == Source::Write || (source == Source::Scan && !result.settings)) continue;
            // The row's future index: with 10 rows in the table and 2 waiting in added, this one
            // becomes row 12. It holds because added is appended in the same order below.
            rowOfHost_.insert(Q(result.host), rowCount() + static_cast<int>(added.size()));
            added.push_back(Device{result.host, result.settings, {}, result.status, result.detail, {}, 0, {}, {}, {}});
            MakeSortKeys(added.back());
            continue;
        }
        Device& device = devices_[static_cast<std::size_t>(*row)];
        if (result.settings) {
            device.settings = result.settings;
            for (const Field field : kFields) {
                // A change equal to the value just read has nothing left to write, so it is
                // dropped. After a write whose result brings the new settings, this is what clears
                // the row's changes.
                if (device.edits[field] == Value(*result.settings, field)) device.edits[field].reset();
            }
        }
        // The device has a new host after the write, so its row takes that name and the map
        // follows. If another row has the name already, this one keeps its old name, as a host can
        // point to one row only.
        if (!result.movedTo.empty() && result.movedTo != device.host && !RowOf(result.movedTo)) {
            rowOfHost_.remove(Q(device.host));
            device.host = result.movedTo;
            rowOfHost_.insert(Q(device.host), *row);
        }
        // A read or scan does not end the changes still open: the row goes on showing "changed",
        // and the new status waits until the last change is dropped. A write's own result is shown
        // at once.
        if (source != Source::Write && IsChanged(*row)) {
            device.savedStatus = result.status;
            device.savedDetail = result.detail;
            device.status = kChanged;
            device.detail.clear();
        } else {
            device.status = result.status;
            device.detail = result.detail;
        }
        EmitRow(*row);
    }
    if (!added.empty()) {
        // Qt wants the inclusive range announced before the rows exist. They are added in one go,
        // so the views hear of one insertion for a whole batch.
        beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(added.size()) - 1);
        for (auto& device : added) devices_.push_back(std::move(device));
        endInsertRows();
    }
    MarkDuplicates();
}

// Finds the rows that show the same MAC or IP address, changes included, over the whole table. The
// marks are built aside and compared with the old ones at the end, so only rows whose marks differ
// are signalled.
void DevicesModel::MarkDuplicates() {
    std::vector<std::string> marks(devices_.size());
    std::vector<int> bits(devices_.size(), 0);
    for (const Field field : {Field::MAC, Field::IPAddress}) {
        // Views of the rows' own texts, counted first: only a value that
        // several rows hold gets a list of them.
        std::unordered_map<std::string_view, std::uint32_t> counts;
        counts.reserve(devices_.size());
        for (const Device& device : devices_) {
            if (device.settings) ++counts[ShownIn(device, field)];
        }
        std::unordered_map<std::string_view, std::vector<std::size_t>> holders;
        for (std::size_t i = 0; i < devices_.size(); ++i) {
            // Rows without settings take no part, or their empty texts would all count as the same
            // value.
            if (!devices_[i].settings) continue;
            // The view points into the row's own string, so devices_ must not change while the
            // maps are in use; it is altered only in the last loop.
            const std::string_view value = ShownIn(devices_[i], field);
            if (counts[value] > 1) holders[value].push_back(i);
        }
        for (const auto& [value, indices] : holders) {
            for (const std::size_t i : indices) {
                // marks[i] may be extended twice, first for the MAC and then for the IP address.
                // The callback gives the host for a row index.
                fleet::MarkSame(marks[i], field, indices, i, [this](std::size_t j) -> const std::string& {
                    return devices_[j].host;
                });
                bits[i] |= 1 << Bit(field);
            }
        }
    }
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].duplicates == marks[i] && devices_[i].duplicateFields == bits[i]) continue;
        devices_[i].duplicates = std::move(marks[i]);
        devices_[i].duplicateFields = bits[i];
        // Only the detail and the marks change: the sort keys stand.
        const int row = static_cast<int>(i);
        emit dataChanged(index(row, 0), index(row, kColumns - 1));
    }
}

std::string DevicesModel::ExportCsv(const std::vector<int>& rows) const {
    // The table's own statuses ("changed", "reading") are no engine status, so
    // the records are made here, in the columns of tirvctl's CSV.
    std::string text = fleet::CsvRecord(fleet::ColumnNames());
    const auto add = [&](int row) {
        std::vector<std::string> cells{At(row).host};
        // The changes are merged in, so the export shows what the table shows; a row without
        // settings gets empty cells.
        const auto settings = Effective(row);
        for (const Field field : kFields) cells.push_back(settings ? Value(*settings, field) : "");
        cells.push_back(StatusText(row));
        cells.push_back(DetailText(row));
        text += fleet::CsvRecord(cells);
    };
    // No rows given means the whole table, in the model's own order and not in that of a sorted
    // view.
    if (rows.empty()) {
        for (int row = 0; row < rowCount(); ++row) add(row);
    } else {
        for (const int row : rows) add(row);
    }
    return text;
}

// Takes the changes of an apply file into the table. Lines for known hosts become changes through
// Put, lines without a target become problems, and unknown hosts get new rows. A file that cannot
// be read as a whole sets the error and changes nothing.
DevicesModel::ImportReport DevicesModel::ImportCsv(std::string_view text, const fleet::NameLookup& lookup) {
    ImportReport report;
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
        // The row may be listed by its address while the file gives a name, so the resolved
        // address is tried next.
        if (!row) row = RowOf(FormatAddress(line.target->address));
        if (!row) {
            later.emplace_back(line.target->host, line.change);
            report.added.push_back(line.target->host);
            continue;
        }
        bool any = false;
        for (const Field field : kFields) {
            // A field the line does not set keeps its value and any earlier change.
            if (!line.change[field]) continue;
            Put(*row, field, *line.change[field]);
            any = true;
        }
        // Counts rows that hold a change afterwards; a line that only repeats the device's own
        // values leaves none and is not counted.
        if (any && IsChanged(*row)) ++report.changed;
        EmitRow(*row);
    }
    // A host of the file not in the table comes in as a row waiting for its read,
    // its changes held until the device answers.
    AddPending(report.added, "reading");
    for (const auto& [host, change] : later) {
        // Each host in later is in report.added too, so AddPending has given it a row and the
        // lookup finds one.
        const int row = *RowOf(host);
        for (const Field field : kFields) {
            // Set directly and not by Put, so the row keeps the status "reading". When the read
            // brings settings, AddResults drops the changes that match them and turns the row to
            // "changed" if any are left.
            if (change[field]) devices_[static_cast<std::size_t>(row)].edits[field] = change[field];
        }
        EmitRow(row);
    }
    MarkDuplicates();
    return report;
}

DevicesProxy::DevicesProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    // Column -1 makes Qt match the filter text against all columns.
    setFilterKeyColumn(-1);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
}

bool DevicesProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // The cast is not checked, so the source model must be a DevicesModel. Both indices are of the
    // sorted column, so the left one's column serves for the pair.
    const auto* devices = static_cast<const DevicesModel*>(sourceModel());
    return devices->Less(left.row(), right.row(), left.column());
}

}  // namespace tirv::fleetui
