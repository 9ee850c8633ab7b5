/*
 * Turns journal entries into a list of devices to restore, then finds where those devices answer
 * now. PlanRollback() folds the entries by MAC into one device each, with the oldest settings and
 * the newest address. LocateDevices() reads the addresses and divides the devices into rows to
 * write and devices not found, both in the order of the plan. Journal values pass through
 * ChangeFromJournal() on their way into a row, and one that fails its check becomes that row's
 * error.
 */
#include "fleet/Rollback.h"

#include <algorithm>
#include <map>

#include "fleet/Fields.h"
#include "fleet/Write.h"

namespace tirv::fleet {

std::vector<RollbackDevice> PlanRollback(const std::vector<JournalEntry>& entries, std::optional<std::time_t> since) {
    std::map<std::string, std::size_t> jobOrder;  // job, its place in the journal
    struct Found {
        RollbackDevice device;
        std::size_t latestJob;
        std::size_t first;  // the entry that named it first
    };
    std::map<std::string, Found> byMac;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& entry = entries[i];
        // Outcome records are passed over. The pending record holds both sets of settings from
        // before the write, and is there even when a run broke off before its outcome.
        if (entry.status != Status::Pending || !entry.before || !entry.after) continue;
        if (since && ParseJournalTime(entry.time).value_or(0) < *since) continue;
        const std::size_t job = jobOrder.emplace(entry.job, jobOrder.size()).first->second;
        // try_emplace() leaves a known MAC alone, so restore and beforeAddress stay those of the
        // earliest record, while the two lines below follow the latest. A device moved from .10 to
        // .20 by one job and to .30 by the next gets beforeAddress .10 and afterAddress .30.
        const auto [it, first] = byMac.try_emplace(
            entry.before->MAC, Found{RollbackDevice{entry.before->MAC, {}, entry.before->IPAddress, *entry.before}, job, i});
        it->second.device.afterAddress = entry.after->IPAddress;
        it->second.latestJob = job;
    }
    std::vector<Found> found;
    for (auto& [mac, device] : byMac) found.push_back(std::move(device));
    // The map hands the devices over in MAC order, so the order of jobs and entries is made here.
    // No two devices share a first entry, which leaves no ties.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.latestJob != b.latestJob ? a.latestJob > b.latestJob : a.first < b.first;
    });
    std::vector<RollbackDevice> devices;
    for (auto& f : found) devices.push_back(std::move(f.device));
    return devices;
}

namespace {

// The journal's values go to the device only after the checks a given value passes.
std::string ChangeFromJournal(const DeviceSettings& restore, SettingsChange& change) {
    std::string errors;
    for (const Field field : kFields) {
        const auto checked = CheckFieldValue(field, Value(restore, field));
        if (checked.value) {
            change[field] = *checked.value;
        } else {
            errors += (errors.empty() ? "" : "; ") + std::string(ColumnName(field)) + " in the journal: " + checked.error;
        }
    }
    return errors;
}

}  // namespace

LocatedDevices LocateDevices(const FleetOptions& options, const std::vector<RollbackDevice>& devices) {
    struct Search {
        std::vector<std::string> seen;  // what answered where, for the detail
        std::optional<Target> at;
    };
    std::vector<Search> searches(devices.size());
    Fleet fleet(options);
    // Tries one address of device i: the after address at step 0, the before address at step 1. A
    // failed step 0 notes its reason in seen and goes on to step 1, unless both addresses are the
    // same.
    std::function<void(std::size_t, std::size_t)> look = [&](std::size_t i, std::size_t step) {
        const RollbackDevice& device = devices[i];
        const std::string& address = step == 0 ? device.afterAddress : device.beforeAddress;
        const auto parsed = CheckAddress(address);
        if (!parsed.value) {
            searches[i].seen.push_back(Quote(address) + " is no address");
            if (step == 0 && device.beforeAddress != device.afterAddress) look(i, 1);
            return;
        }
        // i, step and address are copied because this call of look may have returned when the
        // reply comes. searches, devices and look itself are taken by reference and have to
        // outlive Run().
        fleet.Read(*parsed.value, [&, i, step, address, at = *parsed.value](const ReadOutcome& outcome) {
            // An answer alone is not enough: another device may hold the address by now, so the
            // MAC decides.
            if (outcome.kind == ReadOutcome::Kind::Settings && outcome.settings.MAC == devices[i].mac) {
                searches[i].at = Target{address, at};
                return;
            }
            searches[i].seen.push_back(outcome.kind == ReadOutcome::Kind::Settings
                                           ? address + " holds MAC " + outcome.settings.MAC
                                           : outcome.kind == ReadOutcome::Kind::NoReply ? "no reply at " + address
                                                                                         : "no settings from " + address);
            if (step == 0 && devices[i].beforeAddress != devices[i].afterAddress) look(i, 1);
        });
    };
    for (std::size_t i = 0; i < devices.size(); ++i) look(i, 0);
    fleet.Run();

    LocatedDevices located;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const RollbackDevice& device = devices[i];
        if (!searches[i].at) {
            std::string detail = "MAC " + device.mac + " found at neither " + device.afterAddress + " nor " +
                                 device.beforeAddress + ": ";
            for (std::size_t k = 0; k < searches[i].seen.size(); ++k) detail += (k ? ", " : "") + searches[i].seen[k];
            if (device.afterAddress == device.beforeAddress) {
                detail = "MAC " + device.mac + " not found at " + device.afterAddress + ": " + searches[i].seen[0];
            }
            located.missing.push_back(Row{device.afterAddress, std::nullopt, Status::NoReply, detail});
            continue;
        }
        ApplyRow row{searches[i].at->host, searches[i].at, {}, {}};
        row.error = ChangeFromJournal(device.restore, row.change);
        // A row with a bad value stays among the rows with its error, but gives up its target.
        if (!row.error.empty()) row.target.reset();
        located.rows.push_back(std::move(row));
    }
    return located;
}

}  // namespace tirv::fleet
