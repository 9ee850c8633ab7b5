#include "cli/Provision.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "fleet/Csv.h"
#include "fleet/Journal.h"
#include "fleet/Provision.h"
#include "fleet/ProvisionLink.h"

namespace tirv::cli {

using namespace fleet;

namespace {

// The fields provisioning gives every device; the IP address comes from the
// pool and the MAC stays each device's own.
bool Given(Field field) { return field != Field::IPAddress && field != Field::MAC; }

template <class T>
T Require(const Checked<T>& checked, const std::string& option) {
    if (!checked.value) throw BadOptions{option + ": " + checked.error};
    return *checked.value;
}

class Screen : public ProvisionObserver {
public:
    Screen(Console& console, Format format, bool bell) : console_(console), format_(format), bell_(bell) {}

    // The end of a device is said by Device().
    void State(StationState state, const std::string& line) override {
        if (state != StationState::Done) console_.Note(line);
    }
    void Message(const std::string& line) override { console_.Note(line); }
    void Warning(const std::string& line) override { console_.Warning(line); }
    void Device(const RecordEntry& entry, bool, const std::string& line) override {
        switch (format_) {
            case Format::Json:
            case Format::Jsonl: PutOutput(JsonLine(entry.row, entry.time)); break;
            case Format::Csv:
                if (!headerShown_) PutOutput(CsvRecord(RecordColumns()));
                headerShown_ = true;
                PutOutput(RecordLine(entry));
                break;
            case Format::Text: {
                const Row& row = entry.row;
                PutOutput(Printable(row.settings ? row.settings->MAC : "-") + "  " + Printable(row.host) + "  " +
                    std::string(StatusName(row.status)) + (row.detail.empty() ? "" : "  " + Printable(row.detail)) + "\n");
                break;
            }
        }
        console_.Note(line);
        if (bell_) {
            [[maybe_unused]] const auto written = write(STDERR_FILENO, "\a", 1);
        }
    }

private:
    Console& console_;
    Format format_;
    bool bell_;
    bool headerShown_ = false;
};

// Puts this computer on the factory address's subnet for the run when
// --add-address asks; otherwise says how.
std::unique_ptr<AddedAddress> ReachFactory(const ProvisionLine& line, const FleetOptions& options, std::uint32_t factory,
                                           std::uint32_t mask, AddressChanger& changer, Console& console) {
    const int prefix = *PrefixLength(mask);
    const std::string subnet = FormatAddress(factory & mask) + "/" + std::to_string(prefix);
    if (HasLocalAddressIn(factory, mask)) return nullptr;
    const auto candidates = LocalCandidates(factory, mask, factory);
    if (candidates.empty()) throw BadOptions{"--factory-netmask: " + subnet + " has no address for this computer"};
    if (!line.addAddress) {
        console.Warning("no address of this computer is on the factory address's subnet " + subnet +
                        ", so no device there can answer: add one with '" +
                        AddAddressCommand(candidates.front(), mask, RouteInterface(factory)) +
                        "', or give --add-address IFACE");
        return nullptr;
    }
    PacketArpProbe arp(*line.addAddress);
    Fleet fleet(options);
    for (const std::uint32_t candidate : candidates) {
        std::string inUse;
        ProbeAddress(fleet, arp.Unavailable().empty() ? &arp : nullptr, candidate, true,
                     [&inUse](const std::string& why) { inUse = why; });
        fleet.Run();
        if (!inUse.empty()) {
            console.Note(FormatAddress(candidate) + " is in use (" + inUse + "): not added");
            continue;
        }
        if (const std::string error = changer.Add(*line.addAddress, candidate, prefix); !error.empty()) {
            throw Failure("--add-address: " + error);
        }
        console.Note("added " + FormatAddress(candidate) + "/" + std::to_string(prefix) + " to " +
                     *line.addAddress + " for this run; it is removed at the end");
        return std::make_unique<AddedAddress>(changer, *line.addAddress, candidate, prefix);
    }
    throw Failure("--add-address: every address of " + subnet + " that was probed is in use");
}

}  // namespace

CLI::App* AddProvisionCommand(CLI::App& app, ProvisionLine& line) {
    CLI::App* command =
        app.add_subcommand("provision", "give new devices at the factory address the pool's free addresses, one by one");
    command->add_option("--pool", line.pool, "the addresses to give: A.B.C.D-E, A.B.C.D-W.X.Y.Z or a network")
        ->type_name("RANGE");
    command->add_option("--record", line.record, "the CSV file of every device provisioned or failed")
        ->type_name("FILE");
    command->add_option("--factory", line.factory, "where new devices answer (" + line.factory + ")")->type_name("ADDR");
    command->add_option("--factory-netmask", line.factoryNetmask,
                        "the factory address's subnet (" + line.factoryNetmask + ")")
        ->type_name("MASK");
    command->add_option("--count", line.count, "end after N devices (0: when the pool is used up)")->type_name("N");
    command->add_option("--journal", line.journal, "record each device in FILE before and after its write")
        ->type_name("FILE");
    command->add_option("--add-address", line.addAddress,
                        "add a free address of the factory subnet to IFACE for the run (needs CAP_NET_ADMIN)")
        ->type_name("IFACE");
    for (const Field field : kFields) {
        if (!Given(field)) continue;
        const auto i = static_cast<std::size_t>(field);
        const Setting::Kind kind = SettingOf(field).kind;
        line.fieldOptions[i] =
            command->add_option(OptionName(field), line.fields[i], "every device's " + std::string(ColumnName(field)))
                ->type_name(kind == Setting::Port ? "N" : "A");
    }
    command->add_flag("--no-clock", line.noClock, "do not set the devices' clocks");
    command->add_flag("--force", line.force, "write despite the subnet checks");
    command->add_flag("--dry-run", line.dryRun, "show the next address and its probe; send no write");
    return command;
}

int RunProvisionCommand(const ProvisionLine& line, FleetOptions fleetOptions, bool timeoutGiven, Format format,
                        Console& console, bool bell) {
    if (line.pool.empty()) throw BadOptions{"provision: give --pool, the addresses the new devices are given"};
    if (line.record.empty()) throw BadOptions{"provision: give --record FILE, where every device is recorded"};
    ProvisionOptions options;
    options.factory = Require(CheckAddress(line.factory), "--factory");
    const std::uint32_t factoryMask = Require(CheckAddress(line.factoryNetmask), "--factory-netmask");
    if (!PrefixLength(factoryMask) || *PrefixLength(factoryMask) == 0 || *PrefixLength(factoryMask) > 30) {
        throw BadOptions{"--factory-netmask: " + Quote(line.factoryNetmask) + " is no network mask of /1 to /30"};
    }
    options.pool = Require(ParsePool(line.pool), "--pool");
    for (const std::uint32_t address : options.pool) {
        if (address == options.factory) {
            throw BadOptions{"--pool: it holds the factory address " + line.factory + ", which every new device answers at"};
        }
    }
    options.count = static_cast<std::size_t>(Require(CheckNumber(line.count, 0, 65536), "--count"));
    for (const Field field : kFields) {
        const auto i = static_cast<std::size_t>(field);
        if (line.fieldOptions[i] != nullptr && line.fieldOptions[i]->count() > 0) {
            options.change[field] = Require(CheckFieldValue(field, line.fields[i]), OptionName(field));
        }
    }
    if (line.journal && line.journal->empty()) throw BadOptions{"--journal: '' is no file name"};
    if (line.addAddress && line.addAddress->empty()) throw BadOptions{"--add-address: '' is no interface name"};
    options.write.clock = !line.noClock;
    options.write.force = line.force;
    // GO goes to the factory address every 500 ms while the station waits.
    if (!timeoutGiven) fleetOptions.timeout = std::chrono::milliseconds(500);

    RecordFile record(line.record);
    PacketArpProbe arp;
    ArpProbe* probe = &arp;
    if (const std::string why = arp.Unavailable(); !why.empty()) {
        console.Warning(why + ": an address of the pool is probed with GO only, so a host that is no device is not seen");
        probe = nullptr;
    }
    if (line.dryRun) {
        Fleet fleet(fleetOptions);
        const DryRunResult result = ProvisionDryRun(fleet, options, record.Before(), probe);
        for (const auto& text : result.lines) PutOutput(Printable(text) + "\n");
        return result.next ? kExitOk : kExitTargetFailed;
    }

    Journal journal(line.journal.value_or(""), JobName(std::time(nullptr), static_cast<long>(getpid())));
    for (const std::string& warning : journal.Warnings()) console.Warning(warning);
    StopSignals signals;
    IpAddressChanger changer;
    const auto added = ReachFactory(line, fleetOptions, options.factory, factoryMask, changer, console);
    // The read-back at the new address needs this computer on the pool's subnet too.
    const std::uint32_t poolMask =
        options.change[Field::NetMask] ? *CheckAddress(*options.change[Field::NetMask]).value : 0xFFFF'FF00u;
    if (PrefixLength(poolMask) && !HasLocalAddressIn(options.pool.front(), poolMask)) {
        const auto candidates = LocalCandidates(options.pool.front(), poolMask, options.pool.front());
        std::string fix;
        if (!candidates.empty()) {
            fix = ": add one with '" + AddAddressCommand(candidates.back(), poolMask, RouteInterface(options.pool.front())) +
                  "'";
        }
        console.Warning("no address of this computer is on the pool's subnet " +
                        FormatAddress(options.pool.front() & poolMask) + "/" + std::to_string(*PrefixLength(poolMask)) +
                        ", so the read-back at a new address will likely fail" + fix);
    }
    if (!record.Before().provisioned.empty()) {
        const std::size_t provisioned = record.Before().provisioned.size();
        console.Note(record.Path() + " lists " + std::to_string(provisioned) +
                     (provisioned == 1 ? " device provisioned; it is not written again and its address is not given again"
                                       : " devices provisioned; they are not written again and their addresses are not given again"));
    }

    Fleet fleet(fleetOptions);
    Screen screen(console, format, bell);
    int signal = 0;
    const JournalFor journalFor = [&journal](const std::string&) -> Journal& { return journal; };
    const ProvisionResult result = RunProvision(fleet, options, record, journalFor, probe, screen, [&signal] {
        signal = StopSignals::Received();
        return signal != 0 ? std::string("interrupted by ") + SignalName(signal) : std::string();
    });
    const std::string done = std::to_string(result.done) + (result.done == 1 ? " device" : " devices") +
                             " provisioned" +
                             (result.failed > 0 ? ", " + std::to_string(result.failed) + " failed" : std::string()) +
                             "; record " + record.Path();
    switch (result.end) {
        case ProvisionEnd::Count: console.Note("provision: " + done); return result.failed > 0 ? kExitTargetFailed : kExitOk;
        case ProvisionEnd::PoolUsedUp:
            console.Error("the pool is used up: " + done);
            return kExitTargetFailed;
        case ProvisionEnd::RecordFailed:
            console.Error(result.stopReason + ": stopped; " + done);
            return kExitTargetFailed;
        case ProvisionEnd::Stopped: break;
    }
    console.Error(std::string("stopped by ") + SignalName(signal) + ": " + done);
    return 128 + signal;
}

}  // namespace tirv::cli
