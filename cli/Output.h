#pragma once
// Standard output, which carries the data only (rows, help, version). Every
// write is checked; after one fails nothing more is written.

#include <string_view>

namespace tirv::cli {

void PutOutput(std::string_view text);

// Flushes and closes standard output before the program ends. Returns
// status, or 1 in place of 0 when a write failed, which standard error
// reports ("tirvctl: standard output: No space left on device"); a reader
// that went away (EPIPE) ends the output quietly and keeps status.
int EndOutput(int status);

}  // namespace tirv::cli
