#pragma once
// The result rows and their three output formats, and the journal's records.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Status.h"
#include "protocol/DeviceProtocol.h"

namespace tirv::cli {

// One device's result: host, the seven settings (none when it gave none),
// status and detail.
struct Row {
    std::string host;
    std::optional<DeviceSettings> settings;
    Status status = Status::Ok;
    std::string detail;
};

enum class Format { Text, Csv, Json };

// host, the seven columns, status, detail.
std::vector<std::string> ColumnNames();

// A text table with aligned columns ("-" for a missing value) and every
// byte outside printable ASCII as \xHH; CSV with a header record; one JSON
// array of objects with the ports as numbers and the texts' bytes as
// Windows-1251 characters. CSV and JSON carry the device's texts exactly.
std::string FormatRows(const std::vector<Row>& rows, Format format);

// The journal: one record per device with the time, the host, the settings
// before under the columns apply reads, the settings after as new_<column>,
// the status and the detail.
std::string JournalHeader();
std::string JournalRecord(std::string_view time, const std::string& host, const std::optional<DeviceSettings>& before,
                          const std::optional<DeviceSettings>& after, Status status,
                          const std::string& detail);

}  // namespace tirv::cli
