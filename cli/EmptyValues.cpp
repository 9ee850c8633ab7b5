#include "cli/EmptyValues.h"

#include <algorithm>
#include <set>

namespace tirv::cli {

namespace {

bool TakesValue(const CLI::Option& option) { return option.get_type_size_max() > 0 && !option.get_lnames().empty(); }

// The app and each of its commands, or only those parsed.
std::vector<const CLI::App*> Apps(const CLI::App& app, bool parsedOnly) {
    std::vector<const CLI::App*> apps{&app};
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!parsedOnly || command->parsed()) apps.push_back(command);
    }
    return apps;
}

}  // namespace

std::vector<std::string> ArgumentsKeepingEmptyValues(const CLI::App& app, int argc, const char* const* argv) {
    std::set<std::string> valued;  // "--mac", ...
    for (const CLI::App* each : Apps(app, false)) {
        for (const CLI::Option* option : each->get_options()) {
            if (!TakesValue(*option)) continue;
            for (const std::string& name : option->get_lnames()) valued.insert("--" + name);
        }
    }
    std::vector<std::string> args;
    bool positional = false;  // after "--"
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        positional = positional || arg == "--";
        const std::string name = arg.substr(0, arg.size() - 1);
        if (!positional && arg.ends_with('=') && valued.contains(name)) {
            args.push_back(name);
            args.emplace_back();
        } else {
            args.push_back(arg);
        }
    }
    std::reverse(args.begin(), args.end());
    return args;
}

std::optional<std::string> EmptyValue(const CLI::App& app) {
    for (const CLI::App* each : Apps(app, true)) {
        for (const CLI::Option* option : each->get_options()) {
            if (!TakesValue(*option)) continue;
            const auto& results = option->results();
            if (std::find(results.begin(), results.end(), std::string()) != results.end()) {
                return "--" + option->get_lnames().front() + ": the value is empty";
            }
        }
    }
    return std::nullopt;
}

}  // namespace tirv::cli
