#pragma once
// The fleet window's table: one row per device, the columns of tirvctl in its
// order (host, the seven settings, status, detail). A row keeps the settings
// the device last answered with and the technician's changes beside them.

#include <QAbstractTableModel>
#include <QHash>
#include <QSortFilterProxyModel>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "fleet/Fields.h"
#include "fleet/Targets.h"
#include "fleet-ui/Engine.h"

namespace tirv::fleetui {

class DevicesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kHostColumn = 0;
    static constexpr int kStatusColumn = 8;
    static constexpr int kDetailColumn = 9;
    static constexpr int kColumns = 10;

    struct Device {
        std::string host;
        std::optional<DeviceSettings> settings;  // as the device last answered
        fleet::SettingsChange edits;               // only values that differ from the device's
        std::string status;
        std::string detail;
        std::string duplicates;  // "same mac as ..."
        int duplicateFields = 0;  // a bit per field whose value another row has too
        // What status and detail were before the row was changed.
        std::string savedStatus;
        std::string savedDetail;
        // The host's and the shown settings' places in a sorted column (the
        // numbers of addresses and ports, MACs packed), kept as the row
        // changes so that sorting parses nothing and seldom reads a text.
        std::array<std::uint64_t, 8> sortKeys{};
    };
    // What the results are of: a scan adds only devices that answered, a read
    // every host, a write only updates rows of the table.
    enum class Source { Scan, Read, Write };

    explicit DevicesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The field of a settings column; none for host, status and detail.
    static std::optional<Field> FieldOf(int column);
    static int ColumnOf(Field field);

    const Device& At(int row) const { return devices_.at(static_cast<std::size_t>(row)); }
    std::optional<int> RowOf(const std::string& host) const;
    // The device's values with the changes on top.
    std::optional<DeviceSettings> Effective(int row) const;
    bool IsChanged(int row) const;
    std::vector<int> ChangedRows() const;
    // The order of two rows by a column: addresses and ports as numbers
    // (addresses before host names), other texts as bytes.
    bool Less(int a, int b, int column) const;
    // The status a row shows: "changed" while it has changes.
    std::string StatusText(int row) const;
    std::string DetailText(int row) const;

    // Results of the engine, each onto the row of its host. New settings
    // drop the changes they already hold; a row read with changes left
    // stays "changed".
    void AddResults(const std::vector<DeviceResult>& results, Source source);
    // Rows the window is about to read, shown with a status of their own.
    void AddPending(const std::vector<std::string>& hosts, const std::string& status);
    void SetStatus(int row, const std::string& status, const std::string& detail);

    // A value for one column of several rows: the field's check, or the reason it fails.
    std::string SetValue(const std::vector<int>& rows, Field field, const QString& text);
    // first, first+1, ... as the IP address settings of rows in that order.
    std::string Number(const std::vector<int>& rows, const QString& first);
    void Revert(const std::vector<int>& rows);
    void Clear();

    // The rows (all when empty) as tirvctl's read --format csv shows them.
    std::string ExportCsv(const std::vector<int>& rows) const;

    struct ImportReport {
        int changed = 0;                    // rows of the table the file gave changes
        std::vector<std::string> added;     // hosts of the file not in the table: to be read
        std::vector<std::string> problems;  // "line's host: why"
        std::string error;                  // the file as a whole is bad: nothing taken
    };
    // A CSV of apply's form (a header, host and any of the seven columns)
    // as changes to the rows it names.
    ImportReport ImportCsv(std::string_view text, const fleet::NameLookup& lookup);

signals:
    // A value was not taken; the reason says why.
    void rejected(const QString& reason);

private:
    std::string Put(int row, Field field, const std::string& value);
    // A settings cell's text as shown, without a copy.
    const std::string& Shown(int row, Field field) const;
    // Sort keys made anew, then the views told.
    void EmitRow(int row);
    void MarkDuplicates();

    std::vector<Device> devices_;
    QHash<QString, int> rowOfHost_;
};

// Sorting by any column (addresses and ports as numbers) and a filter over
// all columns.
class DevicesProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit DevicesProxy(QObject* parent = nullptr);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

}  // namespace tirv::fleetui
