#include "fleet/Rows.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "fleet/Csv.h"
#include "fleet/Fields.h"

namespace tirv::fleet {

std::string NoteBefore(const std::string& note, const std::string& detail) {
    if (note.empty()) return detail;
    return detail.empty() ? note : note + "; " + detail;
}

namespace {

void AddSettings(std::vector<std::string>& cells, const std::optional<DeviceSettings>& settings) {
    for (const Field field : kFields) cells.push_back(settings ? Value(*settings, field) : std::string());
}

}  // namespace

std::vector<std::string> ColumnNames() {
    std::vector<std::string> names{"host"};
    for (const Field field : kFields) names.emplace_back(ColumnName(field));
    names.emplace_back("status");
    names.emplace_back("detail");
    return names;
}

std::vector<std::string> RowCells(const Row& row) {
    std::vector<std::string> cells{row.host};
    AddSettings(cells, row.settings);
    cells.emplace_back(StatusName(row.status));
    cells.push_back(row.detail);
    return cells;
}

std::string CsvRows(const std::vector<Row>& rows) {
    std::string text = CsvRecord(ColumnNames());
    for (const Row& row : rows) AppendCsvRow(text, row);
    return text;
}

void AppendCsvRow(std::string& out, const Row& row) {
    // The cells of RowCells(), without making them.
    AppendCsvField(out, row.host);
    for (const Field field : kFields) {
        out += ',';
        if (row.settings) AppendCsvField(out, Value(*row.settings, field));
    }
    out += ',';
    AppendCsvField(out, StatusName(row.status));
    out += ',';
    AppendCsvField(out, row.detail);
    out += "\r\n";
}

namespace {

// "same mac as A, B, C and 2 more": the first three others by name, then how many more.
void MarkSameAs(std::string& mark, Field field, const std::vector<std::string_view>& named, std::size_t others) {
    std::string text;
    for (const std::string_view host : named) {
        if (!text.empty()) text += ", ";
        text += host;
    }
    if (others > named.size()) text += " and " + std::to_string(others - named.size()) + " more";
    mark += (mark.empty() ? "" : "; ") + std::string("same ") + std::string(ColumnName(field)) + " as " + text;
}

}  // namespace

void DuplicateMarks::Mark(Row& row, std::size_t index, const std::function<const std::string&(std::size_t)>& hostOf) {
    if (!row.settings) return;
    for (const Field field : {Field::MAC, Field::IPAddress}) {
        // A 64-bit hash: two different values sharing one is far rarer than a fault of the network.
        const std::uint64_t key = std::hash<std::string_view>{}(Value(*row.settings, field)) << 1 | (field == Field::MAC ? 1 : 0);
        Holders& holders = seen_[key];
        if (holders.count > 0) {
            std::vector<std::string_view> named;
            for (std::uint32_t k = 0; k < std::min<std::uint32_t>(holders.count, 3); ++k) {
                named.push_back(hostOf(holders.first[k]));
            }
            MarkSameAs(row.detail, field, named, holders.count);
        }
        if (holders.count < 3) holders.first[holders.count] = static_cast<std::uint32_t>(index);
        ++holders.count;
    }
}

void FlagDuplicates(std::vector<Row>& rows) {
    for (const Field field : {Field::MAC, Field::IPAddress}) {
        std::unordered_map<std::string_view, std::vector<std::size_t>> holders;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].settings) holders[Value(*rows[i].settings, field)].push_back(i);
        }
        for (const auto& [value, indices] : holders) {
            if (indices.size() < 2) continue;
            for (const std::size_t i : indices) {
                MarkSame(rows[i].detail, field, indices, i, [&rows](std::size_t j) -> const std::string& {
                    return rows[j].host;
                });
            }
        }
    }
}

void MarkSame(std::string& mark, Field field, std::span<const std::size_t> holders, std::size_t self,
              const std::function<std::string_view(std::size_t)>& hostOf) {
    std::vector<std::string_view> named;
    for (const std::size_t j : holders) {
        if (j == self) continue;
        if (named.size() == 3) break;
        named.push_back(hostOf(j));
    }
    MarkSameAs(mark, field, named, holders.size() - 1);
}

std::string Summary(std::string_view command, std::size_t targets, const std::vector<Status>& statuses,
                    std::chrono::duration<double> elapsed) {
    // A list and not a map, to keep the order of first appearance: ok, no-reply, ok gives 2 ok, 1
    // no-reply. There are few statuses, so the search stays short.
    std::vector<std::pair<Status, std::size_t>> counts;
    for (const Status status : statuses) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == status; });
        if (it == counts.end()) {
            counts.emplace_back(status, 1);
        } else {
            ++it->second;
        }
    }
    std::string text = std::string(command) + ": " + std::to_string(targets) + (targets == 1 ? " target" : " targets");
    for (std::size_t i = 0; i < counts.size(); ++i) {
        text += (i == 0 ? ": " : ", ") + std::to_string(counts[i].second) + " " + std::string(StatusName(counts[i].first));
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " in %.1f s", elapsed.count());
    return text + seconds;
}

}  // namespace tirv::fleet
