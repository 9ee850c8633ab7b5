#pragma once
// CSV as RFC 4180 has it: fields with a comma, a double quote, CR or LF, or
// a blank at either end, are quoted and their quotes doubled; records end with CR LF. The reader also
// takes records ended by LF alone.
//
// A field that begins with "=", "+", "-", "@" or "'" is written with a "'"
// before it, so that a spreadsheet shows it as text and never runs it as a
// formula; the reader takes that "'" away again, so every text round-trips.

#include <string>
#include <string_view>
#include <vector>

#include "fleet/Values.h"

namespace tirv::fleet {

std::string CsvField(std::string_view text);
// The same, added to the end of out.
void AppendCsvField(std::string& out, std::string_view text);

// The fields joined by "," and ended by CR LF.
std::string CsvRecord(const std::vector<std::string>& fields);

// Every record of text; records that are one empty field (blank lines) are
// left out. The error names the line: an unclosed quote, or characters after
// a closing quote. quotedFields, when given, gets for each record whether
// each of its fields was quoted.
using CsvRecords = std::vector<std::vector<std::string>>;
Checked<CsvRecords> ParseCsv(std::string_view text, std::vector<std::vector<bool>>* quotedFields = nullptr);

}  // namespace tirv::fleet
