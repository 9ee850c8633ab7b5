/*
 * Scans help text line by line for entries indented by exactly two spaces. One shared matcher cuts
 * out the name and checks what follows it; the two public functions differ in the prefix, the
 * letters allowed and the text required after the name.
 */
#include "support/HelpText.h"

#include <sstream>

namespace tirv::test {
namespace {

bool IsNameByte(char c, bool digitsAndHyphen) {
    return (c >= 'a' && c <= 'z') || (digitsAndHyphen && ((c >= '0' && c <= '9') || c == '-'));
}

// The name of a line "  <prefix><name><after>", empty when it is not one.
std::string Listed(std::string_view line, std::string_view prefix, bool digitsAndHyphen, std::string_view after) {
    const std::string lead = "  " + std::string(prefix);
    if (!line.starts_with(lead)) return {};
    std::size_t end = lead.size();
    while (end < line.size() && IsNameByte(line[end], digitsAndHyphen)) ++end;
    // For commands the name needs two spaces after it, so "  run  text" is an entry and "  run
    // this" is not.
    if (end == lead.size() || !line.substr(end).starts_with(after)) return {};
    return std::string(line.substr(2, end - 2));
}

}  // namespace

std::vector<std::string> ValueOptions(std::string_view help, std::string_view valueStarts) {
    std::vector<std::string> names;
    std::istringstream lines{std::string(help)};
    for (std::string line; std::getline(lines, line);) {
        const std::string name = Listed(line, "--", true, " ");
        // Two for the indent and one for the space: in "  --jobs N" the name has 6 characters and
        // the value starts at 9.
        const std::size_t value = name.size() + 3;
        if (!name.empty() && value < line.size() && valueStarts.find(line[value]) != std::string_view::npos) {
            names.push_back(name);
        }
    }
    return names;
}

std::vector<std::string> ListedCommands(std::string_view help, std::string_view heading) {
    std::vector<std::string> names;
    const std::size_t start = help.find(heading);
    if (start == std::string_view::npos) return names;
    // Reading goes on to the end of the help, past blank lines and later headings.
    std::istringstream lines{std::string(help.substr(start))};
    for (std::string line; std::getline(lines, line);) {
        const std::string name = Listed(line, "", false, "  ");
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

}  // namespace tirv::test
