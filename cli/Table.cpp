#include "cli/Table.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "fleet/Csv.h"
#include "fleet/Fields.h"
#include "protocol/CodePage.h"

namespace tirv::cli {

using namespace fleet;

namespace {

std::string TextTable(const std::vector<Row>& rows, const std::vector<std::size_t>& columns) {
    const auto shown = [&](std::vector<std::string> cells) {
        if (columns.empty()) return cells;
        std::vector<std::string> picked;
        for (const std::size_t c : columns) picked.push_back(std::move(cells[c]));
        return picked;
    };
    std::vector<std::vector<std::string>> table{shown(ColumnNames())};
    for (const Row& row : rows) {
        auto cells = RowCells(row);
        for (auto& cell : cells) cell = Printable(cell);
        for (std::size_t i = 1; i <= kFields.size(); ++i) {
            if (cells[i].empty()) cells[i].push_back('-');  // not = "-": GCC 12 warns of a false overlap
        }
        table.push_back(shown(std::move(cells)));
    }
    std::vector<std::size_t> widths(table[0].size(), 0);
    for (const auto& cells : table) {
        for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], cells[i].size());
    }
    std::string text;
    for (const auto& cells : table) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            line += cells[i];
            if (i + 1 < cells.size()) line.append(widths[i] - cells[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
    }
    return text;
}

// The seven settings into object, a port as a number; nulls for none.
void PutSettings(nlohmann::ordered_json& object, const std::optional<DeviceSettings>& settings) {
    for (const Field field : kFields) {
        const std::string key(ColumnName(field));
        if (!settings) {
            object[key] = nullptr;
            continue;
        }
        const std::string& value = Value(*settings, field);
        long long port = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
        const bool isPort = SettingOf(field).kind == Setting::Port;
        if (isPort && error == std::errc() && end == value.data() + value.size()) {
            object[key] = port;
        } else {
            object[key] = Cp1251ToUtf8(value);
        }
    }
}

// A row with the engine's verdict on it: whether the device may have taken
// a write, whether the row succeeded, the commands sent and the settings before.
nlohmann::ordered_json JsonRow(const Row& row) {
    nlohmann::ordered_json object;
    object["host"] = Cp1251ToUtf8(row.host);
    PutSettings(object, row.settings);
    object["status"] = StatusName(row.status);
    object["detail"] = Cp1251ToUtf8(row.detail);
    object["written"] = row.written;
    object["success"] = IsSuccess(row.status);
    auto& commands = object["commands"] = nlohmann::ordered_json::array();
    for (const std::string& command : row.commands) commands.push_back(Cp1251ToUtf8(command));
    nlohmann::ordered_json before = nullptr;
    if (row.before) PutSettings(before = nlohmann::ordered_json::object(), row.before);
    object["before"] = std::move(before);
    return object;
}

nlohmann::ordered_json JsonRows(const std::vector<Row>& rows) {
    auto array = nlohmann::ordered_json::array();
    for (const Row& row : rows) array.push_back(JsonRow(row));
    return array;
}

}  // namespace

Checked<std::vector<std::size_t>> CheckColumns(std::string_view list) {
    const auto names = ColumnNames();
    std::string all;
    for (const auto& name : names) all += (all.empty() ? "" : ",") + name;
    std::vector<std::size_t> columns;
    for (std::size_t start = 0;;) {
        const auto end = list.find(',', start);
        const std::string_view name = list.substr(start, end == std::string_view::npos ? end : end - start);
        const auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) {
            return {{}, (name.empty() ? std::string("an empty name") : Quote(name)) + " is no column; give some of " + all};
        }
        const auto column = static_cast<std::size_t>(it - names.begin());
        if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
            return {{}, Quote(name) + " is named twice"};
        }
        columns.push_back(column);
        if (end == std::string_view::npos) return {columns, {}};
        start = end + 1;
    }
}

std::string FormatRows(const std::vector<Row>& rows, Format format, const std::vector<std::size_t>& columns) {
    switch (format) {
        case Format::Csv: return CsvRows(rows);
        case Format::Json:
            // Every text went through the code page, so it is valid UTF-8 and the
            // output always parses; control bytes are JSON escapes.
            return JsonRows(rows).dump(2) + "\n";
        case Format::Jsonl: {
            std::string text;
            for (const Row& row : rows) AppendStreamRow(text, row, format);
            return text;
        }
        case Format::Text: break;
    }
    return TextTable(rows, columns);
}

bool Streams(Format format) { return format == Format::Csv || format == Format::Jsonl; }

std::string StreamStart(Format format) { return format == Format::Csv ? CsvRecord(ColumnNames()) : std::string(); }

void AppendStreamRow(std::string& out, const Row& row, Format format) {
    if (format == Format::Csv) return AppendCsvRow(out, row);
    out += JsonRow(row).dump();
    out += '\n';
}

std::string JsonLine(const Row& row, const std::string& time) {
    nlohmann::ordered_json object{{"time", time}};
    object.update(JsonRow(row));
    return object.dump() + "\n";
}

}  // namespace tirv::cli
