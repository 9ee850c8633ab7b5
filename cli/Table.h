#pragma once
// The result rows in the command line's three output formats.

#include <string>
#include <string_view>
#include <vector>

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

// The formats whose rows can be written one by one as they come.
bool Streams(Format format);
// What a streaming format writes before its first row: CSV's header record.
std::string StreamStart(Format format);
// One row of a streaming format, added to out: a CSV record, or a JSON object and a line end.
void AppendStreamRow(std::string& out, const fleet::Row& row, Format format);
// One row as one line of JSON (json-lines), its time first.
std::string JsonLine(const fleet::Row& row, const std::string& time);

// A --columns list: names of fleet::ColumnNames() joined by ",", each once; their
// indices in the order given.
Checked<std::vector<std::size_t>> CheckColumns(std::string_view list);

}  // namespace tirv::cli
