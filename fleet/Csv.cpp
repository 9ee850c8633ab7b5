#include "fleet/Csv.h"

namespace tirv::fleet {

namespace {

// The apostrophe is in the set so that the guard can be undone: a field that already starts with
// one gets a second, and reading removes just that one.
bool Guarded(std::string_view text) {
    return !text.empty() && std::string_view("=+-@'").find(text.front()) != std::string_view::npos;
}

// A read field without the guard the writer put before it.
std::string Unguarded(std::string field) {
    // Removes an apostrophe only where the writer would have put it: '=1 becomes =1, while 'abc
    // stays as it is.
    if (field.size() > 1 && field.front() == '\'' && Guarded(std::string_view(field).substr(1))) field.erase(0, 1);
    return field;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void AppendCsvField(std::string& out, std::string_view raw) {
    // Blanks around a field are quoted too: apply trims an unquoted cell, and a MAC keeps them.
    const bool quoted = raw.find_first_of(",\"\r\n") != std::string_view::npos ||
                        (!raw.empty() && (Blank(raw.front()) || Blank(raw.back())));
    if (quoted) out += '"';
    if (Guarded(raw)) out += '\'';
    for (std::size_t at = 0;;) {
        const std::size_t quote = quoted ? raw.find('"', at) : std::string_view::npos;
        out.append(raw.substr(at, quote == std::string_view::npos ? std::string_view::npos : quote + 1 - at));
        if (quote == std::string_view::npos) break;
        out += '"';
        at = quote + 1;
    }
    if (quoted) out += '"';
}

std::string CsvField(std::string_view raw) {
    std::string field;
    AppendCsvField(field, raw);
    return field;
}

std::string CsvRecord(const std::vector<std::string>& fields) {
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) record += ',';
        AppendCsvField(record, fields[i]);
    }
    record += "\r\n";
    return record;
}

Checked<CsvRecords> ParseCsv(std::string_view text, std::vector<std::vector<bool>>* quotedFields) {
    CsvRecords records;
    std::vector<std::string> record;
    std::vector<bool> recordQuoted;
    std::string field;
    bool quoted = false;       // the record holds a quoted field, so it is no blank line
    bool fieldQuoted = false;  // the field being read was quoted
    std::size_t line = 1;
    const auto lineError = [&](const char* what) { return Checked<CsvRecords>{{}, "line " + std::to_string(line) + ": " + what}; };
    const auto endsLine = [&](std::size_t at) {
        return text[at] == '\n' || (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
    };
    const auto endField = [&] {
        record.push_back(Unguarded(std::move(field)));
        recordQuoted.push_back(fieldQuoted);
        field.clear();
        fieldQuoted = false;
    };
    const auto endRecord = [&] {
        endField();
        if (quoted || record.size() > 1 || !record[0].empty()) {
            records.push_back(std::move(record));
            if (quotedFields) quotedFields->push_back(recordQuoted);
        }
        record.clear();
        recordQuoted.clear();
        quoted = false;
    };

    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"' && field.empty()) {
            quoted = fieldQuoted = true;
            const std::size_t opened = line;
            for (++i;; ++i) {
                if (i >= text.size()) {
                    line = opened;
                    return lineError("a quoted field is not closed");
                }
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == '\n') ++line;
                field += text[i];
            }
            if (i < text.size() && text[i] != ',' && !endsLine(i)) return lineError("characters after a closing quote");
        } else if (c == ',') {
            endField();
            ++i;
        } else if (endsLine(i)) {
            endRecord();
            i += c == '\r' ? 2 : 1;
            ++line;
        } else if (c == '"') {
            return lineError("a double quote inside an unquoted field");
        } else {
            field += c;
            ++i;
        }
    }
    if (quoted || !field.empty() || !record.empty()) endRecord();
    return {records, {}};
}

}  // namespace tirv::fleet
