#pragma once
// The input of apply: a CSV file with a header row, a host column and any of
// the seven field columns; the columns tirvctl itself writes (status, detail,
// the journal's) are left alone, and any other column is refused.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet/Fields.h"
#include "fleet/Targets.h"

namespace tirv::fleet {

// An apply file holds at most this many rows below its header and this many
// bytes; a larger one is refused before anything is sent.
inline constexpr std::size_t kMaxApplyRows = 65536;
inline constexpr std::size_t kMaxApplyBytes = std::size_t{64} << 20;

struct ApplyRow {
    std::string host;              // the host cell as written
    std::optional<Target> target;  // none when the row has an error
    SettingsChange change;         // the non-blank field cells, checked
    std::string error;             // why nothing is sent for this row
};

// The error (a bad input file) names what is wrong and what to give: no
// header, no host column, a column twice or unknown, ";" between the cells,
// broken quoting, too many rows. A UTF-8 byte order mark is skipped and the
// header's names and the cells are trimmed of spaces and tabs, but a quoted
// MAC cell that is not blank (the device's text exactly). A bad row only gets its
// error; a host cell is one address or host name, never a range or network.
Checked<std::vector<ApplyRow>> ReadApplyFile(std::string_view text, const NameLookup& lookup);

}  // namespace tirv::fleet
