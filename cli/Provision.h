#pragma once
// tirvctl provision: the provisioning station on the command line.

#include <CLI/CLI.hpp>
#include <array>
#include <optional>
#include <string>

#include "cli/Console.h"
#include "cli/Table.h"
#include "fleet/Fleet.h"
#include "fleet/Provision.h"

namespace tirv::cli {

// The command's options, as typed.
struct ProvisionLine {
    std::string pool;
    std::string factory = fleet::kFactoryAddress;
    std::string factoryNetmask = fleet::kFactoryNetmask;
    std::string record;
    std::string count = "0";
    std::optional<std::string> countThisRun;
    std::optional<std::string> journal;
    std::optional<std::string> addAddress;
    std::array<std::string, 7> fields;
    std::array<CLI::Option*, 7> fieldOptions{};
    bool noClock = false;
    bool force = false;
    bool dryRun = false;
    bool skipBadRecords = false;
};

CLI::App* AddProvisionCommand(CLI::App& app, ProvisionLine& line);

// Runs the station; the exit status. Bad options throw BadOptions.
struct BadOptions {
    std::string message;
};
int RunProvisionCommand(const ProvisionLine& line, fleet::FleetOptions fleet, bool timeoutGiven, Format format,
                        Console& console, bool bell);

}  // namespace tirv::cli
