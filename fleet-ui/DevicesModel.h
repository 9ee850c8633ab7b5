#pragma once
// The fleet window's table: one row per device, the columns of tirvctl in its
// order (host, the seven settings, status, detail). A row keeps the settings
// the device last answered with and the technician's changes beside them.

#include <QAbstractTableModel>
#include <QHash>
#include <QSortFilterProxyModel>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/Fields.h"
#include "fleet/Status.h"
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
        // The outcome the engine last reported and its detail; none until the
        // device's first result (the row shows "reading").
        std::optional<fleet::Status> status;
        std::string detail;
        // The row shows "changed" over its status: it got changes since its
        // last write (a write's outcome shows even while its changes stand).
        bool unwritten = false;
        std::string duplicates;  // "same mac as ..."
        int duplicateFields = 0;  // a bit per field whose value another row has too
        // The host's and the shown settings' places in a sorted column (the
        // numbers of addresses and ports, MACs packed), kept as the row
        // changes so that sorting parses nothing and seldom reads a text.
        std::array<std::uint64_t, 8> sortKeys{};
    };
    // What the results are of: a scan adds only devices that answered, a read
    // every host, a write only updates rows of the table; the clock only
    // updates rows too and, as a read, leaves a changed row changed.
    enum class Source { Scan, Read, Write, Clock };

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
    // A column's title as the header shows it.
    static QString ColumnTitle(int column);

    const Device& At(int row) const { return devices_.at(static_cast<std::size_t>(row)); }
    std::optional<int> RowOf(const std::string& host) const;
    bool IsChanged(int row) const;
    std::vector<int> ChangedRows() const;
    // A row that shows a failed outcome (fleet::IsFailed), not "changed".
    bool IsFailed(int row) const;
    std::vector<int> FailedRows() const;
    // Every row in the order a column sorts them.
    std::vector<int> SortedRows(int column, Qt::SortOrder order) const;
    // The mark of a row whose IP address or MAC (as shown) another row
    // shows too; empty when none.
    const std::string& SharedMark(int row) const { return At(row).duplicates; }
    // While a job writes the table takes no edit: a cell is not editable and
    // SetValue, Number, Revert, Remove and ImportCsv refuse.
    // A job that starts forgets the moves of the last that never settled.
    void SetLocked(bool locked) {
        if (locked) movesWaiting_.clear();
        locked_ = locked;
    }
    // The order of two rows by a column: addresses and ports as numbers
    // (addresses before host names), other texts as bytes.
    bool Less(int a, int b, int column) const;
    // The status a row shows, in the window's language: "changed" while it
    // has changes not written, "reading" before its first result.
    QString StatusText(int row) const;
    std::string DetailText(int row) const;
    // The detail as the table shows it: the engine's text in the window's language.
    QString ShownDetail(int row) const;
    // Shown texts are made anew, in the language installed now.
    void ForgetTexts() { shownDetails_.clear(); }

    // Results of the engine, each onto the row of its host. New settings
    // drop the changes they already hold; a row read with changes left
    // stays "changed".
    void AddResults(const std::vector<DeviceResult>& results, Source source);
    // Rows the window is about to read: "reading" until their results come.
    void AddPending(const std::vector<std::string>& hosts);
    // An outcome the window decided itself (a write it refused before sending).
    void SetStatus(int row, fleet::Status status, const std::string& detail);

    // A value for one column of several rows: the field's check (on the text
    // without its leading and trailing spaces), or the reason it fails.
    std::string SetValue(const std::vector<int>& rows, Field field, const QString& text);

    // The addresses numbering gives rows in that order from first on: those
    // another row of the table shows, and the network and broadcast
    // addresses of a row's subnet, are passed over.
    struct Numbering {
        std::vector<std::uint32_t> addresses;  // one per row that answered
        std::size_t skipped = 0;               // addresses passed over as in use
        std::size_t subnetEnds = 0;            // network and broadcast addresses passed over
        bool pastSubnet = false;               // the last runs past the first row's subnet
        std::string error;                     // nothing is numbered
    };
    Numbering PlanNumber(const std::vector<int>& rows, const QString& first) const;
    // The addresses of PlanNumber as the IP address settings of the rows.
    std::string Number(const std::vector<int>& rows, const QString& first);
    void Revert(const std::vector<int>& rows);
    void Remove(std::vector<int> rows);
    void Clear();

    // The rows in that order as tirvctl's read --format csv shows them, with
    // what the devices last reported (no edit); rows that never answered
    // give their host, status and detail.
    std::string ExportDevicesCsv(const std::vector<int>& rows) const;
    // The rows of those with changes, in apply's form: host and the columns
    // any of them changes, empty where a row keeps its value.
    std::string ExportChangesCsv(const std::vector<int>& rows) const;

    struct ImportReport {
        int changed = 0;                    // rows of the table the file gave changes
        std::vector<std::string> added;     // hosts of the file not in the table: to be read
        std::vector<std::string> problems;  // "line's host: why"
        std::string error;                  // the file as a whole is bad: nothing taken
    };
    // A CSV of apply's form (a header, host and any of the seven columns)
    // as changes to the rows it names.
    ImportReport ImportCsv(std::string_view text, const fleet::NameLookup& lookup);

    // The reason every change is refused while the table is locked.
    static inline const std::string kLockedReason = "a job is running: the table takes no change until it ends";

signals:
    // A value was not taken; the reason says why.
    void rejected(const QString& reason);
    // A value was taken (a refusal shown before no longer stands).
    void taken();

private:
    std::string Refuse(const std::string& reason);
    // Rows below the last, the views told once.
    void Append(std::vector<Device> added);
    void EmitRows(int first, int last);
    std::string Put(int row, Field field, const std::string& value);
    // A settings cell's text as shown, without a copy.
    const std::string& Shown(int row, Field field) const;
    // Sort keys made anew, then the views told.
    void EmitRow(int row);
    void MarkDuplicates();
    // Rows whose device moved to an address another row still shows (a swap:
    // the other device's result has not come yet) take it once that row
    // moves on too, or at once all round a ring. Returns the rows renamed.
    std::vector<int> SettleMoves();

    std::vector<Device> devices_;
    QHash<QString, int> rowOfHost_;
    // By a row's host: the address its device answers at now, which another row shows.
    std::map<std::string, std::string> movesWaiting_;
    // Details as shown, by the engine's text: rows share few of them.
    mutable QHash<QString, QString> shownDetails_;
    bool locked_ = false;
};

// Sorting by any column (addresses and ports as numbers) and a filter over
// all columns.
class DevicesProxy : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit DevicesProxy(QObject* parent = nullptr);

    // Only rows with changes, only failed rows (both: either).
    void SetChangedOnly(bool on);
    void SetFailedOnly(bool on);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    bool changedOnly_ = false;
    bool failedOnly_ = false;
};

}  // namespace tirv::fleetui
