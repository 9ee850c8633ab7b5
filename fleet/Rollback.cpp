#include "fleet/Rollback.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "fleet/Fields.h"
#include "fleet/Write.h"

namespace tirv::fleet {

namespace {

// The outcomes after which the device may hold what was written.
bool MayHaveReached(Status status) {
    switch (status) {
        case Status::Pending:
        case Status::Ok:
        case Status::Sent:
        case Status::Mismatch:
        case Status::NoReplyAfterWrite:
        case Status::Lost: return true;
        default: return false;
    }
}

// The outcomes of a write that no answer confirmed nor undid.
bool Unconfirmed(Status status) {
    return status == Status::Pending || status == Status::NoReplyAfterWrite || status == Status::Lost;
}

// Where the record found the device: its host, or for a host name the IP
// address setting the device answered with.
std::string AddressOf(const JournalEntry& entry) {
    return CheckAddress(entry.host).value ? entry.host : entry.before->IPAddress;
}

// One write's pending record and its outcome have the same key.
std::string WriteKey(const JournalEntry& entry) {
    std::string key = entry.job;
    for (const auto* settings : {&*entry.before, &*entry.after}) {
        for (const Field field : kFields) key += '\0' + Value(*settings, field);
    }
    return key;
}

class ChainBuilder {
public:
    explicit ChainBuilder(const std::vector<JournalEntry>& entries) : entries_(entries) {
        // At most a chain a record, so the chains never move while they grow;
        // room not used is never touched, so it takes no memory.
        chains.reserve(entries.size());
        openWrites_.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].before) Take(i);
        }
    }

    std::vector<Chain> chains;

private:
    struct OpenWrite {
        std::string key;  // empty: none
        Place before;
    };

    void Take(std::size_t i) {
        const JournalEntry& entry = entries_[i];
        const Place at{AddressOf(entry), entry.before->MAC};
        std::vector<std::size_t> targets;
        bool outcome = false;
        if (entry.status != Status::Pending && entry.after) {
            if (const auto it = open_.find(WriteKey(entry)); it != open_.end()) {
                targets = it->second;
                open_.erase(it);
                outcome = true;
            }
        }
        if (targets.empty()) {
            if (const auto it = lastAt_.find(at); it != lastAt_.end() && !it->second.empty()) {
                targets = it->second;
            } else if (const auto seen = seenAt_.find(at); seen != seenAt_.end()) {
                targets = {seen->second};
            } else {
                targets = {chains.size()};
                Chain& chain = chains.emplace_back();
                chain.last = at;
                chain.held = *entry.before;
                openWrites_.emplace_back();
                lastAt_[at].push_back(targets[0]);
            }
        }
        const bool reached = MayHaveReached(entry.status) && entry.after;
        for (const std::size_t c : targets) {
            Chain& chain = chains[c];
            chain.records.push_back(i);
            if (std::find(chain.hosts.begin(), chain.hosts.end(), entry.host) == chain.hosts.end()) {
                chain.hosts.push_back(entry.host);
            }
            const Place before = outcome ? openWrites_[c].before : at;
            if (outcome) openWrites_[c].key.clear();
            AddPlace(c, before);
            Place next = before;
            if (reached) {
                // It may hold the new MAC before it takes the new address.
                if (entry.after->MAC != entry.before->MAC) AddPlace(c, Place{before.address, entry.after->MAC});
                next = Place{entry.after->IPAddress, entry.after->MAC};
                AddPlace(c, next);
            }
            chain.held = reached ? *entry.after : *entry.before;
            chain.heldOtherwise.reset();
            if (reached && entry.status != Status::Ok) chain.heldOtherwise = *entry.before;
            chain.unconfirmedAt.clear();
            if (reached && Unconfirmed(entry.status) && next.address != before.address) {
                chain.unconfirmedAt = {before.address, next.address};
            }
            if (entry.status == Status::Pending && entry.after) {
                openWrites_[c] = OpenWrite{WriteKey(entry), before};
                open_[openWrites_[c].key].push_back(c);
            }
            MoveTo(c, next);
        }
    }

    void AddPlace(std::size_t c, const Place& place) {
        auto& places = chains[c].places;
        std::erase(places, place);
        places.push_back(place);
        seenAt_[place] = c;
    }

    void MoveTo(std::size_t c, const Place& next) {
        Chain& chain = chains[c];
        if (chain.last == next) return;
        std::erase(lastAt_[chain.last], c);
        chain.last = next;
        auto& there = lastAt_[next];
        for (const std::size_t other : there) {
            if (chains[other].sharedWith.empty()) chains[other].sharedWith = chain.hosts.front();
            if (chain.sharedWith.empty()) chain.sharedWith = chains[other].hosts.front();
        }
        there.push_back(c);
    }

    const std::vector<JournalEntry>& entries_;
    std::vector<OpenWrite> openWrites_;                       // by chain
    std::map<Place, std::vector<std::size_t>> lastAt_;         // the chains by the place they were last left at
    std::map<Place, std::size_t> seenAt_;                      // the chain most recently at a place
    std::map<std::string, std::vector<std::size_t>> open_;     // pending writes by WriteKey(), awaiting their outcome
};

// The journal's values go to the device only after the checks a given value passes.
std::string ChangeFromJournal(const DeviceSettings& restore, SettingsChange& change) {
    std::vector<std::string> errors;
    for (const Field field : kFields) {
        const auto checked = CheckFieldValue(field, Value(restore, field));
        if (checked.value) {
            change[field] = *checked.value;
        } else {
            errors.push_back(std::string(ColumnName(field)) + " in the journal: " + checked.error);
        }
    }
    return Join(errors, "; ");
}

std::string SharedText(const std::string& mac, const std::string& address, const std::string& other) {
    return "two devices share MAC " + mac + " at " + address + ", this one and the one first at " + other +
           ": the journal cannot tell which answers there, so neither is written";
}

// The first host of the other chain that last left a device at place, or none.
const std::string* OtherLeftAt(const Chain& chain, const Place& place) {
    for (const auto& [at, host] : chain.othersLeft) {
        if (at == place) return &host;
    }
    return nullptr;
}

}  // namespace

std::vector<Chain> PlanRollback(const std::vector<JournalEntry>& entries, const RollbackScope& scope) {
    ChainBuilder built(entries);
    std::map<std::string, std::size_t> jobOrder;  // job, its place in the journal
    for (const auto& entry : entries) jobOrder.emplace(entry.job, jobOrder.size());
    const auto inScope = [&](const JournalEntry& entry) {
        return MayHaveReached(entry.status) && entry.after && (!scope.job || entry.job == *scope.job) &&
               (!scope.since || ParseJournalTime(entry.time).value_or(0) >= *scope.since);
    };
    // The chains stay where they were built until they move once, in order.
    struct Chosen {
        Chain* chain;
        std::size_t latestJob;
        std::size_t first;
    };
    std::map<Place, std::vector<std::size_t>> lastAt;
    for (std::size_t c = 0; c < built.chains.size(); ++c) lastAt[built.chains[c].last].push_back(c);
    for (std::size_t c = 0; c < built.chains.size(); ++c) {
        Chain& chain = built.chains[c];
        for (const Place& place : chain.places) {
            const auto there = lastAt.find(place);
            if (there == lastAt.end()) continue;
            for (const std::size_t other : there->second) {
                if (other != c) chain.othersLeft.emplace_back(place, built.chains[other].hosts.front());
            }
        }
    }
    std::vector<Chosen> chosen;
    chosen.reserve(built.chains.size());
    for (Chain& chain : built.chains) {
        if (scope.host) {
            const bool through =
                std::find(chain.hosts.begin(), chain.hosts.end(), *scope.host) != chain.hosts.end() ||
                std::any_of(chain.places.begin(), chain.places.end(),
                            [&](const Place& place) { return place.address == *scope.host; });
            if (!through) continue;
        }
        std::optional<std::size_t> latestJob;
        bool restoreSet = false;
        for (const std::size_t r : chain.records) {
            if (!inScope(entries[r])) continue;
            if (!restoreSet) chain.restore = *entries[r].before;
            restoreSet = true;
            latestJob = std::max(latestJob.value_or(0), jobOrder.at(entries[r].job));
        }
        if (latestJob) chosen.push_back(Chosen{&chain, *latestJob, chosen.size()});
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const Chosen& a, const Chosen& b) {
        return a.latestJob != b.latestJob ? a.latestJob > b.latestJob : a.first < b.first;
    });
    // In order in the builder's own vector, each chain moved once, the rest cut off: no second vector.
    std::vector<Chain>& chains = built.chains;
    std::vector<std::size_t> from;  // position k takes the chain at from[k]
    std::vector<bool> taken(chains.size(), false);
    for (const Chosen& c : chosen) {
        from.push_back(static_cast<std::size_t>(c.chain - chains.data()));
        taken[from.back()] = true;
    }
    for (std::size_t i = 0; i < chains.size(); ++i) {
        if (!taken[i]) from.push_back(i);
    }
    std::vector<bool> placed(chains.size(), false);
    for (std::size_t start = 0; start < chains.size(); ++start) {
        if (placed[start]) continue;
        Chain first = std::move(chains[start]);
        std::size_t k = start;
        for (; from[k] != start; k = from[k]) {
            chains[k] = std::move(chains[from[k]]);
            placed[k] = true;
        }
        chains[k] = std::move(first);
        placed[k] = true;
    }
    chains.resize(chosen.size());
    return std::move(chains);
}

std::vector<LookPlace> LookOrder(const Chain& chain) {
    std::vector<LookPlace> order;
    const auto add = [&](const std::string& address) {
        if (std::any_of(order.begin(), order.end(), [&](const LookPlace& p) { return p.address == address; })) return;
        LookPlace look{address, {}};
        for (auto place = chain.places.rbegin(); place != chain.places.rend(); ++place) {
            if (place->address == address && std::find(look.macs.begin(), look.macs.end(), place->mac) == look.macs.end()) {
                look.macs.push_back(place->mac);
            }
        }
        order.push_back(std::move(look));
    };
    add(chain.last.address);
    for (auto place = chain.places.rbegin(); place != chain.places.rend(); ++place) add(place->address);
    return order;
}

std::vector<LocatedChain> LocateChains(Fleet& fleet, std::vector<Chain> chains) {
    std::vector<LocatedChain> located(chains.size());
    std::vector<std::vector<LookPlace>> orders(chains.size());
    std::vector<std::vector<std::string>> seen(chains.size());  // what answered where, for the detail
    std::vector<std::set<std::string>> silent(chains.size());     // the addresses where nothing answered
    std::function<void(std::size_t, std::size_t)> look = [&](std::size_t i, std::size_t step) {
        if (step == orders[i].size()) {
            located[i].state = LocatedChain::State::NotFound;
            located[i].detail = "not found where the journal has seen it: " + Join(seen[i], ", ");
            const Chain& chain = located[i].chain;
            const std::string& home = chain.restore.IPAddress;
            bool quiet = !chain.unconfirmedAt.empty() && silent[i].contains(home);
            std::vector<std::string> blind;
            for (const std::string& address : chain.unconfirmedAt) {
                quiet = quiet && silent[i].contains(address);
                if (address != home) blind.push_back(address);
            }
            if (quiet && !blind.empty()) {
                located[i].blindTo = blind;
                located[i].detail = "answers neither at " + Join(blind, " nor at ") + " nor at " + home;
            }
            return;
        }
        const LookPlace& place = orders[i][step];
        const auto parsed = CheckAddress(place.address);
        if (!parsed.value) {
            seen[i].push_back(Quote(place.address) + " is no address");
            return look(i, step + 1);
        }
        located[i].lookedAt.push_back(place.address);
        fleet.Read(*parsed.value, [&, i, step, at = *parsed.value](const ReadOutcome& outcome) {
            const LookPlace& place = orders[i][step];
            if (outcome.kind == ReadOutcome::Kind::Settings &&
                std::find(place.macs.begin(), place.macs.end(), outcome.settings.MAC) != place.macs.end()) {
                LocatedChain& found = located[i];
                found.at = Target{place.address, at};
                found.now = outcome.settings;
                if (const std::string* other = OtherLeftAt(found.chain, Place{place.address, outcome.settings.MAC})) {
                    found.state = LocatedChain::State::Refused;
                    found.detail = "found at " + place.address + " with MAC " + outcome.settings.MAC +
                                   ", where the journal last left another device with that MAC (the one first at " +
                                   *other + "): not written, so that it never gets another's settings";
                    return;
                }
                found.state = outcome.settings == found.chain.restore ? LocatedChain::State::AlreadyBack
                                                                      : LocatedChain::State::Found;
                if (found.state == LocatedChain::State::Found) found.changed = ChangedSince(found.chain, outcome.settings);
                return;
            }
            if (outcome.kind == ReadOutcome::Kind::NoReply) silent[i].insert(place.address);
            const std::string expected = Join(place.macs, " or ");
            seen[i].push_back(outcome.kind == ReadOutcome::Kind::Settings
                                  ? place.address + " holds MAC " + outcome.settings.MAC + ", not " + expected
                              : outcome.kind == ReadOutcome::Kind::NoReply ? "no reply at " + place.address
                                                                            : "no settings from " + place.address);
            look(i, step + 1);
        });
    };
    for (std::size_t i = 0; i < chains.size(); ++i) {
        LocatedChain& chain = located[i];
        chain.chain = std::move(chains[i]);  // moved, not copied: a rollback holds each chain once
        const Chain& journaled = chain.chain;
        SettingsChange unused;
        if (!journaled.sharedWith.empty()) {
            chain.state = LocatedChain::State::Refused;
            chain.detail = SharedText(journaled.last.mac, journaled.last.address, journaled.sharedWith);
        } else if (std::string error = ChangeFromJournal(journaled.restore, unused); !error.empty()) {
            chain.state = LocatedChain::State::Refused;
            chain.detail = std::move(error);
        } else {
            orders[i] = LookOrder(journaled);
            look(i, 0);
        }
    }
    fleet.Run();

    // One device answers at one address: two chains found there share its MAC.
    std::map<std::string, std::vector<std::size_t>> foundAt;
    for (std::size_t i = 0; i < located.size(); ++i) {
        if (located[i].at && located[i].state != LocatedChain::State::Refused) foundAt[located[i].at->host].push_back(i);
    }
    for (const auto& [address, found] : foundAt) {
        if (found.size() < 2) continue;
        for (const std::size_t i : found) {
            const std::size_t other = found[i == found[0] ? 1 : 0];
            located[i].state = LocatedChain::State::Refused;
            located[i].detail = SharedText(located[i].now->MAC, address, located[other].chain.hosts.front());
        }
    }
    return located;
}

std::string ChangedSince(const Chain& chain, const DeviceSettings& now) {
    std::vector<std::string> changed;
    for (const Field field : kFields) {
        const std::string& value = Value(now, field);
        const std::string& left = Value(chain.held, field);
        if (value == left) continue;
        std::string text = std::string(ColumnName(field)) + " " + value + ", the journal left " + left;
        if (chain.heldOtherwise) {
            const std::string& before = Value(*chain.heldOtherwise, field);
            if (value == before) continue;
            if (before != left) text += " or " + before;
        }
        changed.push_back(std::move(text));
    }
    return changed.empty() ? std::string() : Join(changed, "; ") + ": changed since";
}

RollbackRows WriteRows(const std::vector<LocatedChain>& located, bool keepChanged) {
    RollbackRows rows;
    for (std::size_t i = 0; i < located.size(); ++i) {
        const LocatedChain& chain = located[i];
        const std::string host = chain.at ? chain.at->host : chain.chain.last.address;
        switch (chain.state) {
            case LocatedChain::State::Found:
            case LocatedChain::State::AlreadyBack: {
                if (!chain.changed.empty()) {
                    rows.warnings.push_back(host + ": " + chain.changed +
                                            (keepChanged ? "; left as it is (--keep-changed)" : "; written back all the same"));
                    if (keepChanged) {
                        rows.unwritten.push_back(
                            Row{host, chain.now, Status::Skipped, chain.changed + "; left as it is (--keep-changed)"});
                        rows.unwrittenOf.push_back(i);
                        break;
                    }
                }
                ApplyRow row{host, chain.at, {}, {}};
                row.error = ChangeFromJournal(chain.chain.restore, row.change);
                if (!row.error.empty()) row.target.reset();
                rows.rows.push_back(std::move(row));
                rows.chainOf.push_back(i);
                rows.notes.push_back(chain.changed);
                break;
            }
            case LocatedChain::State::NotFound:
                rows.unwritten.push_back(Row{host, std::nullopt, Status::NoReply, chain.detail});
                rows.unwrittenOf.push_back(i);
                break;
            case LocatedChain::State::Refused:
                rows.unwritten.push_back(Row{host, chain.now, Status::Refused, chain.detail});
                rows.unwrittenOf.push_back(i);
                break;
        }
    }
    return rows;
}

RollbackRows UndoInJournalOrder(RollbackRows rows, const std::vector<LocatedChain>& located,
                                const std::vector<JournalEntry>& entries) {
    const auto addressOf = [](const std::string& text) { return CheckAddress(text).value; };
    std::map<std::uint32_t, std::size_t> chainAt;  // the chain whose device was found at an address
    for (std::size_t k = 0; k < rows.rows.size(); ++k) {
        if (rows.rows[k].target) chainAt.emplace(rows.rows[k].target->address, rows.chainOf[k]);
    }
    struct Step {
        std::size_t record;  // the journal's move it undoes
        std::size_t chain;
        ApplyRow row;
        std::string note;
    };
    std::vector<Step> steps;
    RollbackRows undo;
    for (std::size_t k = 0; k < rows.rows.size(); ++k) {
        const ApplyRow& straight = rows.rows[k];
        const std::size_t c = rows.chainOf[k];
        const std::string& note = k < rows.notes.size() ? rows.notes[k] : std::string();
        const Chain& chain = located[c].chain;
        const auto home = addressOf(chain.restore.IPAddress);
        const auto holder = home ? chainAt.find(*home) : chainAt.end();
        std::vector<Step> own;
        if (straight.target && home != straight.target->address && holder != chainAt.end() && holder->second != c) {
            // The chain's moves from its restore on, each write once (its pending record and outcome are one).
            std::vector<std::size_t> moves;
            bool fromRestore = false;
            for (const std::size_t r : chain.records) {
                const JournalEntry& entry = entries[r];
                if (!entry.before || !entry.after || !MayHaveReached(entry.status)) continue;
                fromRestore = fromRestore || *entry.before == chain.restore;
                if (!fromRestore || entry.before->IPAddress == entry.after->IPAddress) continue;
                const bool same = !moves.empty() && entries[moves.back()].job == entry.job &&
                                  entries[moves.back()].before == entry.before && entries[moves.back()].after == entry.after;
                if (!same) moves.push_back(r);
            }
            std::uint32_t at = straight.target->address;
            for (auto r = moves.rbegin(); r != moves.rend(); ++r) {
                const JournalEntry& entry = entries[*r];
                const auto from = addressOf(entry.after->IPAddress);
                const auto to = addressOf(entry.before->IPAddress);
                if (from != at || !to) continue;  // a move the device was not found after
                ApplyRow row{own.empty() ? straight.host : FormatAddress(at), Target{own.empty() ? straight.target->host : FormatAddress(at), at}, {}, {}};
                row.error = ChangeFromJournal(*entry.before, row.change);
                if (!row.error.empty()) row.target.reset();
                // The chain's own note goes with its first step.
                own.push_back(Step{*r, c, std::move(row),
                                   (own.empty() && !note.empty() ? note + "; " : "") + "undoes the move from " +
                                       entry.before->IPAddress + " to " + entry.after->IPAddress + " of job " + entry.job});
                at = *to;
            }
            if (own.empty() || at != home) own.clear();  // no way back through the journal: straight back
        }
        if (own.empty()) {
            undo.rows.push_back(straight);
            undo.chainOf.push_back(c);
            undo.notes.push_back(note);
            continue;
        }
        // The last step puts back every setting the chain began with.
        own.back().row.change = straight.change;
        steps.insert(steps.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    // Latest move first, as a log is undone.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.record > b.record; });
    for (Step& step : steps) {
        undo.rows.push_back(std::move(step.row));
        undo.chainOf.push_back(step.chain);
        undo.notes.push_back(std::move(step.note));
    }
    undo.unwritten = std::move(rows.unwritten);
    undo.unwrittenOf = std::move(rows.unwrittenOf);
    undo.warnings = std::move(rows.warnings);
    return undo;
}

void RevertSilent(Fleet& fleet, const std::vector<LocatedChain>& located, RollbackRows& rows, Journal& journal,
                  bool dryRun) {
    for (std::size_t k = 0; k < rows.unwritten.size(); ++k) {
        const LocatedChain& chain = located[rows.unwrittenOf[k]];
        if (chain.blindTo.empty()) continue;
        const DeviceSettings& restore = chain.chain.restore;
        const std::string to = Join(chain.blindTo, " and ");
        const std::string home = restore.IPAddress;
        Row& row = rows.unwritten[k];
        row.host = chain.blindTo.front();
        if (dryRun) {
            row = Row{row.host, restore, Status::DryRun,
                      chain.detail + "; would send the revert blind to " + to + ", then read it at " + home};
            continue;
        }
        const DeviceSettings& held = chain.chain.held;
        if (!journal.Record(row.host, held, restore, Status::Pending, "")) {
            row.status = Status::Skipped;
            row.detail = "not written: " + journal.Failure();
            continue;
        }
        std::vector<std::uint32_t> addresses;
        for (const std::string& address : chain.blindTo) addresses.push_back(*CheckAddress(address).value);
        const std::uint32_t homeAddress = *CheckAddress(home).value;
        // The commands that went out, for the row's verdict.
        auto sentCommands = std::make_shared<std::vector<std::string>>();
        const auto finish = [&journal, &row, held, restore, what = chain.detail, sentCommands](
                                Status status, const std::string& journalHost, std::optional<DeviceSettings> shown,
                                const std::string& detail) {
            row = Row{row.host, std::move(shown), status, what + "; " + detail, !sentCommands->empty(), *sentCommands};
            journal.Record(journalHost, held, restore, status, row.detail);
        };
        SendRevert(fleet, restore, addresses, {}, [&fleet, finish, homeAddress, home, restore, host = row.host,
                                                   sent = "sent the revert blind to " + to + "; "](const std::string& unbuilt) {
            if (!unbuilt.empty()) return finish(Status::Error, host, std::nullopt, "the revert cannot be built: " + unbuilt);
            fleet.Read(homeAddress, [finish, home, restore, host, sent](const ReadOutcome& back) {
                if (back.kind != ReadOutcome::Kind::Settings) {
                    return finish(Status::Lost, host, std::nullopt,
                                  sent + (back.kind == ReadOutcome::Kind::NoReply ? "no reply at " + home + " after it"
                                                                                  : "no settings from " + home + " after it"));
                }
                if (back.settings.MAC != restore.MAC) {
                    return finish(Status::Lost, host, back.settings,
                                  sent + home + " answers with MAC " + back.settings.MAC + ", not " + restore.MAC);
                }
                if (back.settings != restore) {
                    std::vector<std::string> parts;
                    for (const Field field : DifferingFields(back.settings, restore)) {
                        parts.push_back(std::string(ColumnName(field)) + " " + Value(back.settings, field) +
                                        " (written " + Value(restore, field) + ")");
                    }
                    return finish(Status::Mismatch, home, back.settings,
                                  sent + "answers at " + home + ", but reads back " + Join(parts, ", "));
                }
                finish(Status::Ok, home, back.settings, sent + "answers at " + home + " with its settings from before");
            });
        }, [sentCommands](const std::string& command) { sentCommands->push_back(command); });
    }
    fleet.Run();
}

WayBack FindWayBack(Fleet& finder, std::vector<Chain> chains, const std::vector<JournalEntry>& entries,
                    Journal& journal, bool keepChanged, bool dryRun) {
    WayBack way;
    way.located = LocateChains(finder, std::move(chains));
    way.rows = WriteRows(way.located, keepChanged);
    RevertSilent(finder, way.located, way.rows, journal, dryRun);
    way.rows = UndoInJournalOrder(std::move(way.rows), way.located, entries);
    return way;
}

std::string PlanText(const LocatedChain& located) {
    std::vector<std::string> looks;
    for (const LookPlace& place : LookOrder(located.chain)) looks.push_back(place.address);
    std::string text = "journal hosts " + Join(located.chain.hosts, ", ") + "; looks at " + Join(looks, ", then ");
    switch (located.state) {
        case LocatedChain::State::Found: return text + "; found at " + located.at->host;
        case LocatedChain::State::AlreadyBack: return text + "; found at " + located.at->host + ", already back";
        case LocatedChain::State::NotFound:
            return text + (located.blindTo.empty() ? "; not found" : "; not found: the revert goes blind to " +
                                                                         Join(located.blindTo, " and "));
        case LocatedChain::State::Refused: return text + "; refused";
    }
    return text;
}

}  // namespace tirv::fleet
