#pragma once
// The result rows in the command line's three output formats.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/HeldRows.h"
#include "fleet/Rows.h"
#include "fleet/Values.h"

namespace tirv::cli {

enum class Format { Text, Csv, Json, Jsonl };

// A text table with aligned columns ("-" for a missing value) and every
// byte outside printable ASCII as \xHH; CSV with a header record; one JSON
// array of objects with the ports as numbers and the texts' bytes as
// Windows-1251 characters; JSON lines: the same objects one a line. CSV and
// JSON carry the device's texts exactly.
// columns: the text table's columns (indices into fleet::ColumnNames()), all when empty.
std::string FormatRows(const std::vector<fleet::Row>& rows, Format format, const std::vector<std::size_t>& columns = {});

// The rows of CSV, JSON or JSON lines written one by one as they come: CSV's
// header record first, JSON's array opened at the start and closed by End(),
// its rows laid out as FormatRows() lays them out.
class RowWriter {
public:
    explicit RowWriter(Format format) : format_(format) {}
    // What goes before the first row, added to out.
    void Start(std::string& out) const;
    // One row: a CSV record, a JSON object, or a JSON object and a line end.
    void Add(std::string& out, const fleet::Row& row);
    void End(std::string& out) const;

private:
    Format format_;
    bool any_ = false;  // a row was added
};

// Rows held until the end of a run, each in the compact form of HeldRows,
// then written in one format: the text table (its columns' widths taken as
// the rows come), or any other format (to a terminal, where the progress line is).
class HeldTable {
public:
    // columns: the text table's, as FormatRows() takes them.
    HeldTable(Format format, std::vector<std::size_t> columns);
    void Add(const fleet::Row& row);
    // Flags every holder of a shared MAC or IP address setting (HeldRows::FlagShared).
    void FlagShared();
    // The whole output, given to put in pieces of about kOutputPiece bytes.
    void Write(const std::function<void(std::string_view)>& put) const;

private:
    Format format_;
    std::vector<std::size_t> columns_;  // all when empty
    fleet::HeldRows rows_;
    std::vector<std::size_t> widths_;  // of the text table's columns, every one of ColumnNames()
};

// Output goes to standard output in pieces of about this size.
inline constexpr std::size_t kOutputPiece = 64 * 1024;

// One row as one line of JSON (json-lines), its time first.
std::string JsonLine(const fleet::Row& row, const std::string& time);

// A --columns list: names of fleet::ColumnNames() joined by ",", each once; their
// indices in the order given.
Checked<std::vector<std::size_t>> CheckColumns(std::string_view list);

}  // namespace tirv::cli
