#pragma once
// The input of apply: a CSV file with a header row, a host column and any of
// the seven field columns; other columns (status, detail) are left alone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Fields.h"
#include "cli/Targets.h"

namespace tirv::cli {

struct ApplyRow {
    std::string host;              // the host cell as written
    std::optional<Target> target;  // none when the row has an error
    SettingsChange change;         // the non-blank field cells, checked
    std::string error;             // why nothing is sent for this row
};

// The error (a bad input file) names what is wrong: no header, no host
// column, a column twice, broken quoting. A bad row only gets its error.
Checked<std::vector<ApplyRow>> ReadApplyFile(std::string_view text, const NameLookup& lookup);

}  // namespace tirv::cli
