/*
 * Turns CSV text into one ApplyRow per data record, in the order of the file. Trouble with the CSV
 * or its header fails the whole call, while trouble within a record is kept in that row's error
 * and reading goes on. The header is first resolved to column positions, which then serve to check
 * each record's field values and to expand its host to a single device. A map of addresses seen so
 * far spans the records and catches repeated devices.
 */
#include "cli/ApplyFile.h"

#include <map>
#include <unordered_map>

#include "cli/Csv.h"

namespace tirv::cli {

Checked<std::vector<ApplyRow>> ReadApplyFile(std::string_view text, const NameLookup& lookup) {
    const auto records = ParseCsv(text);
    if (!records.value) return {{}, records.error};
    if (records.value->empty()) return {{}, "no header row"};
    const auto& header = records.value->front();

    std::map<std::string, std::size_t> columns;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (!columns.emplace(header[i], i).second) return {{}, "column " + Quote(header[i]) + " appears twice"};
    }
    const auto host = columns.find("host");
    if (host == columns.end()) return {{}, "no column 'host' in the header row"};
    // Header names that match no field are ignored. The pairs follow the order of kFields, and so
    // do a row's field errors, whatever the column order in the file.
    std::vector<std::pair<Field, std::size_t>> fieldColumns;
    for (const Field field : kFields) {
        const auto it = columns.find(std::string(ColumnName(field)));
        if (it != columns.end()) fieldColumns.emplace_back(field, it->second);
    }

    std::vector<ApplyRow> rows;
    std::unordered_map<std::uint32_t, std::size_t> rowOfAddress;
    for (std::size_t r = 1; r < records.value->size(); ++r) {
        const auto& cells = (*records.value)[r];
        ApplyRow row;
        // This check must come before the cells are indexed by header position, since a short row
        // would be read past its end. Such a row does not claim an address.
        if (cells.size() != header.size()) {
            row.host = host->second < cells.size() ? cells[host->second] : std::string();
            row.error = "row has " + std::to_string(cells.size()) + " cells, the header " +
                        std::to_string(header.size());
            rows.push_back(std::move(row));
            continue;
        }
        row.host = cells[host->second];
        std::vector<std::string> errors;
        for (const auto& [field, column] : fieldColumns) {
            // An empty cell leaves the field out of the change altogether, rather than setting it
            // to an empty value.
            if (cells[column].empty()) continue;
            auto checked = CheckFieldValue(field, cells[column]);
            if (checked.value) {
                row.change[field] = std::move(*checked.value);
            } else {
                errors.push_back(std::string(ColumnName(field)) + ": " + checked.error);
            }
        }
        auto expanded = ExpandTarget(row.host, lookup);
        // Host errors go to the front, ahead of the field errors already gathered.
        if (!expanded.value) {
            errors.insert(errors.begin(), expanded.error);
        } else if (expanded.value->size() != 1) {
            errors.insert(errors.begin(), "host " + Quote(row.host) + " is not one device");
        } else {
            // The current row is not yet in rows, so size plus one is its number, counted from 1
            // without the header. If rows 1 and 3 name one device, row 3 reports row 1. A row with
            // bad field values still claims its address.
            const auto [it, first] = rowOfAddress.emplace(expanded.value->front().address, rows.size() + 1);
            if (!first) {
                errors.insert(errors.begin(), "the same device as row " + std::to_string(it->second));
            }
        }
        // Only a row without errors gets a target; a faulty one may still hold the valid part of
        // its change.
        if (errors.empty()) {
            row.target = expanded.value->front();
            row.target->host = row.host;
        } else {
            for (const auto& error : errors) row.error += (row.error.empty() ? "" : "; ") + error;
        }
        rows.push_back(std::move(row));
    }
    return {rows, {}};
}

}  // namespace tirv::cli
