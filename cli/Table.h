#pragma once
// The result rows in the command line's three output formats.

#include <string>
#include <string_view>
#include <vector>

#include "fleet/Rows.h"
#include "fleet/Values.h"

namespace tirv::cli {

enum class Format { Text, Csv, Json };

// A text table with aligned columns ("-" for a missing value) and every
// byte outside printable ASCII as \xHH; CSV with a header record; one JSON
// array of objects with the ports as numbers and the texts' bytes as
// Windows-1251 characters. CSV and JSON carry the device's texts exactly.
// columns: the text table's columns (indices into fleet::ColumnNames()), all when empty.
std::string FormatRows(const std::vector<fleet::Row>& rows, Format format, const std::vector<std::size_t>& columns = {});

// One row as one line of JSON (json-lines), its time first.
std::string JsonLine(const fleet::Row& row, const std::string& time);

// A --columns list: names of fleet::ColumnNames() joined by ",", each once; their
// indices in the order given.
Checked<std::vector<std::size_t>> CheckColumns(std::string_view list);

}  // namespace tirv::cli
