#pragma once
// The result rows and their three output formats.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Status.h"
#include "cli/Values.h"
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
// columns: the text table's columns (indices into ColumnNames()), all when empty.
std::string FormatRows(const std::vector<Row>& rows, Format format, const std::vector<std::size_t>& columns = {});

// A --columns list: names of ColumnNames() joined by ",", each once; their
// indices in the order given.
Checked<std::vector<std::size_t>> CheckColumns(std::string_view list);

// The summary line of a job: "read: 254 targets: 200 ok, 54 no-reply in 1.2 s",
// the statuses counted in the order they first appear.
std::string Summary(std::string_view command, std::size_t targets, const std::vector<Status>& statuses,
                    std::chrono::duration<double> elapsed);

}  // namespace tirv::cli
