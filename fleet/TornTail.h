#pragma once
// A file of records, one a line, appended to by several processes (the
// journal, the provisioning record): a crash, a power cut or a full disk
// while a record was written may leave its first bytes at the end, without
// their line end. Before anything is appended such a torn tail is cut back,
// so that the next record begins on a line of its own; the bytes cut are
// kept beside the file.

#include <cstdint>
#include <string>

#include "fleet/Values.h"

namespace tirv::fleet {

// What CutTornTail() did: nothing (savedAs empty), or moved `bytes` bytes to savedAs.
struct TornTail {
    std::string savedAs;
    std::uint64_t bytes = 0;
};

// The bytes after the last line end of the regular file at path (open for
// writing as fd) are saved (and synced) as "PATH.torn-N", N the first free
// number from 1, and cut from the file. A file without a line end is left
// as it is: its one line may be a header that only lost its line end. Call
// it under the lock every appending process takes. The error says what
// failed; the file then is as it was. checkOnly (a dry run) only says what
// would be done: fd is not used, nothing is written.
Checked<TornTail> CutTornTail(int fd, const std::string& path, bool checkOnly = false);

}  // namespace tirv::fleet
