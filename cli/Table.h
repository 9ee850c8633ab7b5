#pragma once
// The result rows and their three output formats.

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

}  // namespace tirv::cli
