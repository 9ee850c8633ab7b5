#pragma once
// An option written "--name=" has the empty text as its value. CLI11 reads
// "--name=" as "--name" without a value and takes the next argument as it
// ("--mac= --dry-run" would give the MAC "--dry-run"), so the arguments are
// handed to it with that empty value as an argument of its own.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tirv::cli {

// argv without the program's name, in the reversed order CLI11's parse()
// takes; "--name=" of an option of app (or of one of its commands) that takes a
// value becomes "--name" followed by "". Arguments after "--" stay as they are.
std::vector<std::string> ArgumentsKeepingEmptyValues(const CLI::App& app, int argc, const char* const* argv);

// After parsing: "--mac: the value is empty" for the first option of app or of
// a parsed command that was given the empty text; none when there is none.
std::optional<std::string> EmptyValue(const CLI::App& app);

}  // namespace tirv::cli
