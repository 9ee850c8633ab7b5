#pragma once
// Reading a program's help text: the options it lists with a value and the
// commands it lists, so a test covers every one of them, also those added later.

#include <string>
#include <string_view>
#include <vector>

namespace tirv::test {

// The options a help text lists with a value: lines "  --name VALUE ...",
// VALUE beginning with one of valueStarts ("N", "FILE", "'...'").
std::vector<std::string> ValueOptions(std::string_view help, std::string_view valueStarts);

// The commands listed after the line that begins with heading: lines
// "  name  ...", the name in lower-case letters.
std::vector<std::string> ListedCommands(std::string_view help, std::string_view heading);

}  // namespace tirv::test
