#include "cli/Provision.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ctime>
#include <memory>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "fleet/Csv.h"
#include "fleet/Journal.h"
#include "fleet/Provision.h"
#include "fleet/ProvisionCheck.h"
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

void Bells(int count) {
    for (int i = 0; i < count; ++i) [[maybe_unused]] const auto written = write(STDERR_FILENO, "\a", 1);
}

class Screen : public ProvisionObserver {
public:
    Screen(Console& console, Format format, bool bell) : console_(console), format_(format), bell_(bell) {}

    // The end of a device is said by Device().
    void State(StationState state, const std::string& line) override {
        if (state != StationState::Done && state != StationState::SetAside) console_.Note(line);
    }
    void Message(const std::string& line) override { console_.Note(line); }
    void Warning(const std::string& line) override { console_.Warning(line); }
    void Device(const RecordEntry& entry, bool provisioned, const std::string& line) override {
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
        // A device to set aside sounds otherwise than one done.
        if (bell_) Bells(provisioned ? 1 : 2);
    }

private:
    Console& console_;
    Format format_;
    bool bell_;
    bool headerShown_ = false;
};

// Puts this computer on the factory address's subnet for the run when
// --add-address asks (taking again an address an earlier run left behind);
// otherwise says how.
std::unique_ptr<AddedAddress> ReachFactory(const ProvisionLine& line, const FleetOptions& options,
                                           const ProvisionCheck& check, AddressChanger& changer, Console& console) {
    const int prefix = *PrefixLength(check.factoryMask);
    if (line.addAddress) {
        for (const auto& [address, leftPrefix] : changer.LeftBehind(*line.addAddress)) {
            if ((address & check.factoryMask) != (check.factory & check.factoryMask)) continue;
            console.Note("taking again " + FormatAddress(address) + "/" + std::to_string(leftPrefix) + " on " +
                         *line.addAddress + ", left behind by an earlier run; it is removed at the end");
            return std::make_unique<AddedAddress>(changer, *line.addAddress, address, leftPrefix);
        }
    }
    if (!check.factoryWarning) return nullptr;
    if (!line.addAddress) {
        console.Warning(*check.factoryWarning + ", or give --add-address IFACE");
        return nullptr;
    }
    PacketArpProbe arp(*line.addAddress);
    Fleet fleet(options);
    for (const std::uint32_t candidate : check.factoryCandidates) {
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
    throw Failure("--add-address: every address of " + FormatAddress(check.factory & check.factoryMask) + "/" +
                  std::to_string(prefix) + " that was probed is in use");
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
    command->add_option("--count", line.count,
                        "end once the record holds N devices of the pool, every station's (0: when the pool is used up)")
        ->type_name("N");
    command->add_option("--count-this-run", line.countThisRun, "end after N devices of this run")->type_name("N");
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
    command->add_flag("--dry-run", line.dryRun,
                      "show the next address, its probe and the settings the next device gets; send no write");
    command->add_flag("--skip-bad-records", line.skipBadRecords,
                      "leave out record rows that are no valid values, instead of refusing the record");
    return command;
}

int RunProvisionCommand(const ProvisionLine& line, FleetOptions fleetOptions, bool timeoutGiven, Format format,
                        Console& console, bool bell) {
    if (line.pool.empty()) throw BadOptions{"provision: give --pool, the addresses the new devices are given"};
    if (line.record.empty()) throw BadOptions{"provision: give --record FILE, where every device is recorded"};
    ProvisionInput input{line.factory, line.factoryNetmask, line.pool, {}};
    for (const Field field : kFields) {
        const auto i = static_cast<std::size_t>(field);
        if (line.fieldOptions[i] != nullptr && line.fieldOptions[i]->count() > 0) input.fields[field] = line.fields[i];
    }
    PacketArpProbe arp;
    const ProvisionCheck check = CheckProvision(input, arp.Unavailable());
    if (check.problem) throw BadOptions{check.problem->Message()};
    ProvisionOptions options;
    options.factory = check.factory;
    options.pool = check.pool;
    options.change = check.change;
    options.count = static_cast<std::size_t>(Require(CheckNumber(line.count, 0, 65536), "--count"));
    if (line.countThisRun) {
        if (options.count > 0) throw BadOptions{"--count-this-run: not with --count"};
        options.countThisRun = static_cast<std::size_t>(Require(CheckNumber(*line.countThisRun, 1, 65536), "--count-this-run"));
    }
    if (line.journal && line.journal->empty()) throw BadOptions{"--journal: '' is no file name"};
    if (line.addAddress && line.addAddress->empty()) throw BadOptions{"--add-address: '' is no interface name"};
    options.write.clock = !line.noClock;
    options.write.force = line.force;
    // GO goes to the factory address every 500 ms while the station waits.
    if (!timeoutGiven) fleetOptions.timeout = std::chrono::milliseconds(500);

    ArpProbe* probe = &arp;
    if (check.probeWarning) {
        console.Warning(*check.probeWarning);
        probe = nullptr;
    }
    if (line.dryRun) {
        // A dry run reads the record, if there is one, and creates nothing.
        const auto before = ReadRecordFile(line.record, line.skipBadRecords);
        if (!before.value) throw Failure(before.error);
        Fleet fleet(fleetOptions);
        const DryRunResult result = ProvisionDryRun(fleet, options, *before.value, probe);
        for (const auto& text : result.lines) PutOutput(Printable(text) + "\n");
        return result.next ? kExitOk : kExitTargetFailed;
    }

    RecordFile record(line.record, line.skipBadRecords);
    for (const auto& warning : record.Warnings()) console.Warning(warning);
    Journal journal(line.journal.value_or(""), JobName(std::time(nullptr), static_cast<long>(getpid())));
    for (const std::string& warning : journal.Warnings()) console.Warning(warning);
    StopSignals signals;
    IpAddressChanger changer;
    const auto added = ReachFactory(line, fleetOptions, check, changer, console);
    if (check.poolWarning) console.Warning(*check.poolWarning);
    if (!record.Before().provisioned.empty()) {
        const std::size_t provisioned = record.Before().provisioned.size();
        console.Note(record.Path() + " lists " + std::to_string(provisioned) +
                     (provisioned == 1 ? " device provisioned; it is not written again and its address is not given again"
                                       : " devices provisioned; they are not written again and their addresses are not given again"));
    }

    Fleet fleet(fleetOptions);
    {
        // A station killed before: its devices in flight are read where they went, and recorded.
        std::vector<JournalEntry> entries;
        if (line.journal) {
            std::ifstream in(*line.journal, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            std::vector<std::string> skipped;
            if (auto read = ReadJournal(text, &skipped, true); read.value) entries = std::move(*read.value);
        }
        std::vector<std::string> found;
        if (!ReconcileProvision(fleet, options, record, entries, journal, found)) throw Failure(record.Failure());
        for (const auto& text : found) console.Note(text);
    }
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
