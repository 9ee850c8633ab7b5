#pragma once
// The result rows of a job: one device each, with its columns as every front
// end names and shows them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fleet/Fields.h"
#include "fleet/Status.h"
#include "protocol/DeviceProtocol.h"

namespace tirv::fleet {

// One device's result: host, the seven settings (none when it gave none),
// status and detail, and what the job did to the device.
struct Row {
    std::string host;
    std::optional<DeviceSettings> settings;
    Status status = Status::Ok;
    std::string detail;
    // A command that changes the device (a write, a revert, the clock) went
    // out to it, so it may hold something new. Not one status alone tells:
    // an error may come before the write or after it.
    bool written = false;
    // The commands sent to the device, in order, each as sent; a dry run's
    // row holds the write it would send.
    std::vector<std::string> commands{};
    // The settings the device answered with before the job wrote; none
    // when it was not read first.
    std::optional<DeviceSettings> before{};
};

// A row's detail with a note before it, "; " between; either alone when the other is empty.
std::string NoteBefore(const std::string& note, const std::string& detail);

// host, the seven columns, status, detail.
std::vector<std::string> ColumnNames();

// A row's cells in the order of ColumnNames(); empty settings cells when it
// gave none. The device's texts exactly.
std::vector<std::string> RowCells(const Row& row);

// The rows as CSV with a header record.
std::string CsvRows(const std::vector<Row>& rows);
// One row as a CSV record, added to the end of out.
void AppendCsvRow(std::string& out, const Row& row);

// Flags, in detail, devices that answer with the same MAC or IP address
// setting, each with every other holder (one pass over a hash map).
void FlagDuplicates(std::vector<Row>& rows);

// The same for rows that are written as they come: each row is flagged with
// the rows before it that hold its MAC or IP address setting, so the first
// holder carries no mark and each later one names those before it. Holds a
// few bytes per value seen, not the rows.
class DuplicateMarks {
public:
    // Row `index` of the job; hostOf gives an earlier row's host.
    void Mark(Row& row, std::size_t index, const std::function<const std::string&(std::size_t)>& hostOf);
    // Room for the values of this many rows, so that the map grows once.
    void Reserve(std::size_t rows) { seen_.reserve(2 * rows); }

private:
    struct Holders {
        std::uint32_t first[3];  // the first three rows holding the value
        std::uint32_t count = 0;
    };
    std::unordered_map<std::uint64_t, Holders> seen_;  // by the value's hash and its field
};

// Adds to mark ("; " after a mark already there) that row self shares field's
// value with the other holders: "same mac as A, B, C and 2 more".
void MarkSame(std::string& mark, Field field, std::span<const std::size_t> holders, std::size_t self,
              const std::function<std::string_view(std::size_t)>& hostOf);

// The summary line of a job: "read: 254 targets: 200 ok, 54 no-reply in 1.2 s",
// the statuses counted in the order they first appear.
std::string Summary(std::string_view command, std::size_t targets, const std::vector<Status>& statuses,
                    std::chrono::duration<double> elapsed);

}  // namespace tirv::fleet
