#include "fleet/ApplyFile.h"

#include <map>
#include <set>
#include <unordered_map>

#include "fleet/Csv.h"
#include "fleet/Journal.h"
#include "fleet/Rows.h"

namespace tirv::fleet {

namespace {

// Once a first character is found, the search for the last one cannot fail. For two spaces, "host"
// and a tab, first is 2 and last is 5, so 4 characters are kept.
std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

Checked<std::vector<ApplyRow>> ReadApplyFile(std::string_view text, const NameLookup& lookup) {
    if (text.size() > kMaxApplyBytes) {
        return {{}, "more than " + std::to_string(kMaxApplyBytes >> 20) + " MiB; at most that much in one run, split the file"};
    }
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::vector<bool>> quoted;
    const auto records = ParseCsv(text, &quoted);
    if (!records.value) return {{}, records.error};
    std::vector<std::string> fields;
    for (const Field field : kFields) fields.emplace_back(ColumnName(field));
    const std::string wanted = "host and any of " + Listed(fields);
    if (records.value->empty()) return {{}, "no header row: the first row names the columns, " + wanted};
    if (records.value->size() - 1 > kMaxApplyRows) {
        return {{}, std::to_string(records.value->size() - 1) + " rows, more than " + std::to_string(kMaxApplyRows) +
                        " in one run; split the file"};
    }
    std::vector<std::string> header;
    for (const auto& name : records.value->front()) header.push_back(Trimmed(name));

    // What tirvctl writes itself may stand in the file; anything else is a mistake.
    std::set<std::string> known;
    for (const auto& names : {ColumnNames(), JournalColumns()}) known.insert(names.begin(), names.end());
    std::map<std::string, std::size_t> columns;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i].find(';') != std::string::npos) {
            return {{}, "the header row " + Quote(records.value->front()[i]) +
                            " is separated by ';': tirvctl reads CSV separated by ',' (save the file with ',' between "
                            "the cells)"};
        }
        if (header[i].empty()) return {{}, "column " + std::to_string(i + 1) + " of the header row has no name"};
        if (!known.contains(header[i])) {
            return {{}, "column " + Quote(header[i]) + " is none that apply reads: give " + wanted +
                            " (status, detail and the journal's columns are left alone)"};
        }
        if (!columns.emplace(header[i], i).second) return {{}, "column " + Quote(header[i]) + " appears twice"};
    }
    const auto host = columns.find("host");
    if (host == columns.end()) return {{}, "no column 'host' in the header row; give each device's address or host name under 'host'"};
    const auto mac = columns.find(std::string(ColumnName(Field::MAC)));
    std::vector<std::pair<Field, std::size_t>> fieldColumns;
    for (const Field field : kFields) {
        const auto it = columns.find(std::string(ColumnName(field)));
        if (it != columns.end()) fieldColumns.emplace_back(field, it->second);
    }

    std::vector<ApplyRow> rows;
    std::unordered_map<std::uint32_t, std::size_t> rowOfAddress;
    for (std::size_t r = 1; r < records.value->size(); ++r) {
        // Blanks around a cell are a spreadsheet's, as around a header name;
        // a quoted MAC is the device's text exactly, blanks and all.
        std::vector<std::string> cells;
        for (const auto& cell : (*records.value)[r]) cells.push_back(Trimmed(cell));
        if (mac != columns.end() && mac->second < cells.size() && quoted[r][mac->second] &&
            !Trimmed((*records.value)[r][mac->second]).empty()) {
            cells[mac->second] = (*records.value)[r][mac->second];
        }
        ApplyRow row;
        if (cells.size() != header.size()) {
            row.host = host->second < cells.size() ? cells[host->second] : std::string();
            row.error = "row has " + std::to_string(cells.size()) + (cells.size() == 1 ? " cell" : " cells") +
                        ", the header row has " + std::to_string(header.size()) + (header.size() == 1 ? " column" : " columns") +
                        ": give one cell per column (a blank cell keeps the device's value)";
            rows.push_back(std::move(row));
            continue;
        }
        row.host = cells[host->second];
        std::vector<std::string> errors;
        for (const auto& [field, column] : fieldColumns) {
            if (cells[column].empty()) continue;
            auto checked = CheckFieldValue(field, cells[column]);
            if (checked.value) {
                row.change[field] = std::move(*checked.value);
            } else {
                errors.push_back(std::string(ColumnName(field)) + ": " + checked.error);
            }
        }
        auto target = OneTarget(row.host, lookup);
        if (!target.value) {
            errors.insert(errors.begin(), target.error);
        } else {
            const auto [it, first] = rowOfAddress.emplace(target.value->address, rows.size() + 1);
            if (!first) {
                errors.insert(errors.begin(), "the same device as row " + std::to_string(it->second));
            }
        }
        if (errors.empty()) {
            row.target = std::move(*target.value);
        } else {
            for (const auto& error : errors) row.error += (row.error.empty() ? "" : "; ") + error;
        }
        rows.push_back(std::move(row));
    }
    return {rows, {}};
}

}  // namespace tirv::fleet
