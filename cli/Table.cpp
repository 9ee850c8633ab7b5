#include "cli/Table.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "fleet/Csv.h"
#include "fleet/Fields.h"
#include "protocol/Cp1251.h"

namespace tirv::cli {

using namespace fleet;

namespace {

// A row's cells as the text table shows them: printable, "-" for a missing value.
std::vector<std::string> TextCells(const Row& row) {
    auto cells = RowCells(row);
    for (auto& cell : cells) cell = Printable(cell);
    for (std::size_t i = 1; i <= kFields.size(); ++i) {
        if (cells[i].empty()) cells[i].push_back('-');  // not = "-": GCC 12 warns of a false overlap
    }
    return cells;
}

constexpr std::size_t kDetailColumn = 1 + kFields.size() + 1;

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

}  // namespace

Checked<std::vector<std::size_t>> CheckColumns(std::string_view list) {
    const auto names = ColumnNames();
    std::string all;
    for (const auto& name : names) all += (all.empty() ? "" : ",") + name;
    std::vector<std::size_t> columns;
    // The loop ends through its returns. An empty list or a comma at the end gives an empty name,
    // which is refused like an unknown one.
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
    std::string text;
    if (format == Format::Text) {
        HeldTable table(format, columns);
        for (const Row& row : rows) table.Add(row);
        table.Write([&text](std::string_view piece) { text += piece; });
        return text;
    }
    RowWriter writer(format);
    writer.Start(text);
    for (const Row& row : rows) writer.Add(text, row);
    writer.End(text);
    return text;
}

void RowWriter::Start(std::string& out) const {
    if (format_ == Format::Csv) out += CsvRecord(ColumnNames());
    if (format_ == Format::Json) out += '[';
}

void RowWriter::Add(std::string& out, const Row& row) {
    switch (format_) {
        case Format::Csv: AppendCsvRow(out, row); break;
        case Format::Json: {
            // The array's own layout, two spaces deeper: every text went
            // through the code page, so it is valid UTF-8 and the output
            // always parses; control bytes and line ends in it are JSON
            // escapes, so each line end is one of the layout's.
            out += any_ ? ",\n  " : "\n  ";
            for (const char c : JsonRow(row).dump(2)) {
                out += c;
                if (c == '\n') out += "  ";
            }
            break;
        }
        case Format::Jsonl:
        case Format::Text:
            out += JsonRow(row).dump();
            out += '\n';
            break;
    }
    any_ = true;
}

void RowWriter::End(std::string& out) const {
    if (format_ == Format::Json) out += any_ ? "\n]\n" : "]\n";
}

HeldTable::HeldTable(Format format, std::vector<std::size_t> columns) : format_(format), columns_(std::move(columns)) {
    for (const std::string& name : ColumnNames()) widths_.push_back(name.size());
}

void HeldTable::Add(const Row& row) {
    rows_.Add(row);
    if (format_ != Format::Text) return;
    const auto cells = TextCells(row);
    for (std::size_t i = 0; i < cells.size(); ++i) widths_[i] = std::max(widths_[i], cells[i].size());
}

void HeldTable::FlagShared() {
    rows_.FlagShared([this](std::size_t i) {
        widths_[kDetailColumn] = std::max(widths_[kDetailColumn], Printable(rows_.At(i).detail).size());
    });
}

void HeldTable::Write(const std::function<void(std::string_view)>& put) const {
    std::string piece;
    const auto flush = [&](bool always) {
        if (always || piece.size() >= kOutputPiece) {
            put(piece);
            piece.clear();
        }
    };
    if (format_ != Format::Text) {
        RowWriter writer(format_);
        writer.Start(piece);
        for (std::size_t i = 0; i < rows_.Size(); ++i) {
            writer.Add(piece, rows_.At(i));
            flush(false);
        }
        writer.End(piece);
        return flush(true);
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        const std::size_t start = piece.size();
        const std::size_t shown = columns_.empty() ? cells.size() : columns_.size();
        for (std::size_t k = 0; k < shown; ++k) {
            const std::size_t c = columns_.empty() ? k : columns_[k];
            piece += cells[c];
            if (k + 1 < shown) piece.append(widths_[c] - cells[c].size() + 2, ' ');
        }
        while (piece.size() > start && piece.back() == ' ') piece.pop_back();
        piece += '\n';
        flush(false);
    };
    line(ColumnNames());
    for (std::size_t i = 0; i < rows_.Size(); ++i) line(TextCells(rows_.At(i)));
    flush(true);
}

std::string JsonLine(const Row& row, const std::string& time) {
    nlohmann::ordered_json object{{"time", time}};
    object.update(JsonRow(row));
    return object.dump() + "\n";
}

}  // namespace tirv::cli
