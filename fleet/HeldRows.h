#pragma once
// Rows held in a compact form of their own (until the end of a run, or until
// the rows before them have ended): a device's settings as numbers (the ports
// and addresses a reply decodes to), the host, the MAC and the detail as
// their bytes (and a write job's verdict, when there is one), about 60 bytes
// a row of a scan instead of the kilobytes of a Row. At the end every holder
// of a shared MAC or IP address setting can be flagged, as FlagDuplicates does.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fleet/Rows.h"

namespace tirv::fleet {

class HeldRows {
public:
    void Add(const Row& row);
    std::size_t Size() const { return at_.size(); }
    // Row i as it was added, its detail flagged once FlagShared() ran.
    Row At(std::size_t i) const;
    // Flags in the detail every row that shares its MAC or IP address
    // setting with others, naming them; flagged(i) for each such row. Once.
    void FlagShared(const std::function<void(std::size_t)>& flagged);

private:
    struct View;
    View Decode(std::size_t i) const;
    std::string_view Host(std::size_t i) const;

    // The rows' bytes in blocks that never move, so holding more never copies.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockSize_ = 0;  // of the last block
    std::size_t used_ = 0;       // of the last block
    std::vector<std::uint64_t> at_;  // each row's block << 32 | its offset there
    std::string scratch_;           // one row's bytes while they are put together
    // What FlagShared() found, empty when no value is shared: each row's
    // group of the rows sharing its MAC (first) and its IP address (second),
    // counted from 1 (0: none); each group its span of holders_.
    std::vector<std::array<std::uint32_t, 2>> groupOf_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> groups_;  // start and size in holders_
    std::vector<std::size_t> holders_;                             // each group's rows in order
};

}  // namespace tirv::fleet
