#include "fleet/Provision.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "fleet/Csv.h"
#include "fleet/Targets.h"

namespace tirv::fleet {

using namespace std::chrono_literals;

// ---- The pool ----

Checked<std::vector<std::uint32_t>> ParsePool(std::string_view text) {
    const auto targets = ExpandTarget(text, [](const std::string& name) -> Checked<std::uint32_t> {
        return {{}, Quote(name) + " is no address, range or network"};
    });
    if (!targets.value) {
        // The pool's own words, not those of a TARGET argument.
        const std::string prefix = "TARGET " + Quote(text) + ": ";
        return {{}, targets.error.starts_with(prefix) ? targets.error.substr(prefix.size()) : targets.error};
    }
    if (targets.value->empty()) return {{}, Quote(text) + " holds no address"};
    std::vector<std::uint32_t> pool;
    for (const Target& target : *targets.value) pool.push_back(target.address);
    return {pool, {}};
}

std::optional<std::size_t> NextFreeAddress(const std::vector<std::uint32_t>& pool, const std::set<std::uint32_t>& used,
                                           std::size_t from) {
    for (std::size_t i = from; i < pool.size(); ++i) {
        if (!used.contains(pool[i])) return i;
    }
    return std::nullopt;
}

// ---- The record file ----

namespace {

constexpr std::size_t kHostCell = 1;
constexpr std::size_t kSettingsCell = 2;
constexpr std::size_t kStatusCell = kSettingsCell + kFields.size();
constexpr std::size_t kRecordCells = kStatusCell + 2;

std::string RecordHeader() { return CsvRecord(RecordColumns()); }

std::string FileError(const std::string& what, const std::string& path, int error) {
    return "--record: " + what + " " + Quote(path) + ": " + std::strerror(error);
}

}  // namespace

std::vector<std::string> RecordColumns() {
    std::vector<std::string> names{"time"};
    for (auto& name : ColumnNames()) names.push_back(std::move(name));
    return names;
}

std::string RecordLine(const RecordEntry& entry) {
    std::vector<std::string> cells{entry.time};
    for (auto& cell : RowCells(entry.row)) cells.push_back(std::move(cell));
    return CsvRecord(cells);
}

Checked<RecordState> ReadRecord(std::string_view text) {
    RecordState state;
    const auto records = ParseCsv(text);
    if (!records.value) return {{}, records.error};
    if (records.value->empty()) return {state, {}};
    if (records.value->front() != RecordColumns()) return {{}, "line 1 is not the header of a provisioning record"};
    for (std::size_t r = 1; r < records.value->size(); ++r) {
        const auto& cells = (*records.value)[r];
        const std::string where = "record " + std::to_string(r + 1);
        if (cells.size() != kRecordCells) {
            return {{}, where + " has " + std::to_string(cells.size()) + (cells.size() == 1 ? " cell" : " cells") +
                            ", the header " + std::to_string(kRecordCells)};
        }
        const auto status = StatusFromName(cells[kStatusCell]);
        if (!status) return {{}, where + ": " + Quote(cells[kStatusCell]) + " is no status"};
        RecordEntry entry{cells[0], Row{cells[kHostCell], DeviceSettings{}, *status, cells[kStatusCell + 1]}};
        for (std::size_t i = 0; i < kFields.size(); ++i) Value(*entry.row.settings, kFields[i]) = cells[kSettingsCell + i];
        // Every address a record names is given to no other device: a device
        // whose write failed may hold it.
        for (const std::string* address : {&entry.row.host, &entry.row.settings->IPAddress}) {
            if (const auto parsed = CheckAddress(*address); parsed.value) state.used.insert(*parsed.value);
        }
        if (IsSuccess(*status) && !entry.row.settings->MAC.empty()) {
            state.provisioned[entry.row.settings->MAC] = entry;
        }
        ++state.records;
    }
    return {state, {}};
}

RecordFile::RecordFile(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd_ < 0) throw RecordRefused{FileError("cannot open", path, errno)};
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    struct stat info {};
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd_);
        throw RecordRefused{"--record: " + Quote(path) + " is not a regular file"};
    }
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    if (!text.empty() && pread(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        const int error = errno;
        close(fd_);
        throw RecordRefused{FileError("cannot read", path, error)};
    }
    auto state = ReadRecord(text);
    if (!state.value) {
        close(fd_);
        throw RecordRefused{"--record: " + Quote(path) + ": " + state.error +
                            "; give a new file or an earlier provisioning record"};
    }
    before_ = std::move(*state.value);
    std::string start;
    if (text.empty()) start = RecordHeader();
    else if (text.back() != '\n') start = "\r\n";  // a line left unended is ended first
    if (!start.empty()) {
        if (const auto error = PutSynced(fd_, start)) {
            close(fd_);
            throw RecordRefused{"--record: cannot write to " + Quote(path) + ": " + *error};
        }
    }
}

RecordFile::~RecordFile() {
    if (fd_ >= 0) close(fd_);
}

bool RecordFile::Append(const RecordEntry& entry) {
    if (!failure_.empty()) return false;
    if (const auto error = AppendWhole(fd_, true, RecordLine(entry))) {
        failure_ = "--record: cannot write to " + Quote(path_) + ": " + *error;
        return false;
    }
    return true;
}

// ---- Two devices at one address ----

std::vector<std::string> Twins(const std::vector<std::string>& macs) {
    std::vector<std::string> distinct;
    for (const auto& mac : macs) {
        if (std::find(distinct.begin(), distinct.end(), mac) == distinct.end()) distinct.push_back(mac);
    }
    if (distinct.size() < 2) return {};
    return distinct;
}

std::string TwinsMessage(const std::string& at, const std::vector<std::string>& macs) {
    std::string list;
    for (std::size_t i = 0; i < macs.size(); ++i) list += (i == 0 ? "" : ", ") + macs[i];
    return "two devices answer at " + at + " (MACs " + list + "): connect one at a time";
}

// ---- The probe of an address ----

void ProbeAddress(Fleet& fleet, ArpProbe* arp, std::uint32_t address, bool sendErrorFree,
                  std::function<void(const std::string& inUse)> done) {
    struct State {
        int left = 2;  // the GO read and the ARP probe
        std::string inUse;
        std::function<void(const std::string&)> done;
        void Found(const std::string& why) {
            if (inUse.empty()) inUse = why;
        }
        void End() {
            if (--left == 0) done(inUse);
        }
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    fleet.Read(address, [state, sendErrorFree](const ReadOutcome& outcome) {
        switch (outcome.kind) {
            case ReadOutcome::Kind::Settings: state->Found("the device with MAC " + outcome.settings.MAC + " answers there"); break;
            case ReadOutcome::Kind::BadReply: state->Found("something answers GO there"); break;
            case ReadOutcome::Kind::SendError:
                if (!sendErrorFree) state->Found("GO cannot be sent there: " + outcome.text);
                break;
            case ReadOutcome::Kind::NoReply: break;
        }
        state->End();
    });
    if (arp == nullptr || !arp->Unavailable().empty()) {
        state->End();
        return;
    }
    const auto check = [state, arp, address] {
        if (const auto mac = arp->Answer(address)) state->Found("a host with MAC " + *mac + " answers ARP for it");
    };
    arp->Send(address);
    for (const auto at : {100ms, 200ms}) {
        fleet.After(at, [check, arp, address] {
            check();
            arp->Send(address);
        });
    }
    fleet.After(300ms, [check, state] {
        check();
        state->End();
    });
}

// ---- The job ----

namespace {

// The statuses after which the write command may have reached the device, so
// that the address may be taken.
bool WriteWentOut(const WriteOutcome& outcome) {
    const Status status = outcome.rows.back().status;
    if (status == Status::NoReply || status == Status::BadReply || status == Status::Refused ||
        status == Status::Skipped || status == Status::Unchanged) {
        return false;
    }
    return !(status == Status::Error && outcome.rows.back().detail.starts_with("write command not sent"));
}

class Station {
public:
    Station(Fleet& fleet, const ProvisionOptions& options, RecordFile& record, const JournalFor& journal, ArpProbe* arp,
            ProvisionObserver& observer, const StopReason& stop)
        : fleet_(fleet), options_(options), record_(record), journalFor_(journal), arp_(arp), observer_(observer),
          stop_(stop), factory_(FormatAddress(options.factory)), provisioned_(record.Before().provisioned),
          used_(record.Before().used) {}

    ProvisionResult Run() {
        if (CountReached()) {
            result_.end = ProvisionEnd::Count;
            return result_;
        }
        ProbeNext();
        if (!ended_) Wait();
        fleet_.Run([this] {
            observer_.Tick();
            if (!ended_ && !writing_) {
                if (std::string reason = stop_(); !reason.empty()) Stop(reason);
            }
        });
        return result_;
    }

private:
    bool CountReached() const { return options_.count > 0 && result_.done >= options_.count; }

    std::set<std::uint32_t> Taken() const {
        std::set<std::uint32_t> taken = used_;
        taken.insert(skipped_.begin(), skipped_.end());
        if (candidate_) taken.insert(*candidate_);
        return taken;
    }

    std::size_t FreeLeft() const {
        const auto taken = Taken();
        std::size_t left = candidate_ ? 1 : 0;
        for (const auto address : options_.pool) left += taken.contains(address) ? 0 : 1;
        return left;
    }

    std::size_t Total() const { return options_.count > 0 ? options_.count : result_.done + FreeLeft(); }
    std::string OfTotal() const { return std::to_string(result_.done) + " of " + std::to_string(Total()); }

    void End(ProvisionEnd end, std::string reason = {}) {
        if (ended_) return;
        ended_ = true;
        result_.end = end;
        result_.stopReason = std::move(reason);
        if (timer_ != 0) fleet_.Cancel(timer_);
        timer_ = 0;
    }

    void Stop(const std::string& reason) { End(ProvisionEnd::Stopped, reason); }

    void Later(std::chrono::milliseconds delay, std::function<void()> action) {
        timer_ = fleet_.After(delay, [this, action = std::move(action)] {
            timer_ = 0;
            if (!ended_) action();
        });
    }

    void Show(StationState state, const std::string& line) {
        observer_.Counts(result_.done, Total());
        if (state == shown_ && line == shownLine_) return;
        shown_ = state;
        shownLine_ = line;
        observer_.State(state, line);
    }

    // The pool's next address that no record lists and no probe found in use,
    // probed while the station waits or writes.
    void ProbeNext() {
        if (probing_ || candidate_ || ended_) return;
        const auto next = NextFreeAddress(options_.pool, Taken());
        if (!next) {
            poolUsedUp_ = true;
            if (!writing_) End(ProvisionEnd::PoolUsedUp);
            return;
        }
        probing_ = true;
        const std::uint32_t address = options_.pool[*next];
        const std::uint64_t generation = generation_;
        ProbeAddress(fleet_, arp_, address, false, [this, address, generation](const std::string& inUse) {
            probing_ = false;
            if (ended_ || generation != generation_) return ProbeNext();
            if (!inUse.empty()) {
                skipped_.insert(address);
                observer_.Message(FormatAddress(address) + " is in use (" + inUse + "): skipped");
                return ProbeNext();
            }
            candidate_ = address;
            if (device_ && !writing_) Write();
        });
    }

    void Wait() {
        device_.reset();
        // Two devices stay the news until one is gone.
        if (!twinsShown_) Show(StationState::Waiting, "Waiting for a device at " + factory_ + " ... (" + OfTotal() + " done)");
        fleet_.Read(options_.factory, [this](const ReadOutcome& outcome) { OnWaitRead(outcome); });
    }

    void WaitAgain() { Later(options_.waitPause, [this] { Wait(); }); }

    void OnWaitRead(const ReadOutcome& outcome) {
        if (ended_) return;
        if (const std::string reason = stop_(); !reason.empty()) return Stop(reason);
        switch (outcome.kind) {
            case ReadOutcome::Kind::NoReply:
                twinsShown_ = false;
                return Wait();  // the read sent GO every timeout; it goes on
            case ReadOutcome::Kind::BadReply:
                // Two devices answered the one request with their own replies.
                if (!outcome.detail.empty()) return OnTwoReplies(outcome);
                if (!badShown_) observer_.Warning("something at " + factory_ + " answers without a settings reply: " + outcome.text);
                badShown_ = true;
                return WaitAgain();
            case ReadOutcome::Kind::SendError:
                if (!sendErrorShown_) observer_.Warning("GO cannot be sent to " + factory_ + ": " + outcome.text);
                sendErrorShown_ = true;
                return WaitAgain();
            case ReadOutcome::Kind::Settings: break;
        }
        const std::string mac = outcome.settings.MAC;
        if (last_ && mac == last_->mac) return SameDeviceStill(outcome.settings);
        if (!twinsShown_) Show(StationState::Reading, "Reading the device at " + factory_ + " (MAC " + mac + ")");
        Later(options_.twinPause, [this, mac] {
            fleet_.Read(options_.factory, [this, mac](const ReadOutcome& second) { OnSecondRead(mac, second); });
        });
    }

    // The device just written still answers at the factory address.
    void SameDeviceStill(const DeviceSettings& settings) {
        if (last_->confirmed && !last_->reported) {
            last_->reported = true;
            RecordEntry entry{JournalTime(std::time(nullptr)),
                              Row{factory_, settings, Status::Mismatch,
                                  "still answers at " + factory_ + " after its move to " + last_->address +
                                      " was confirmed: it did not move"}};
            if (!record_.Append(entry)) return End(ProvisionEnd::RecordFailed, record_.Failure());
            ++result_.failed;
            observer_.Device(entry, false, settings.MAC + " still answers at " + factory_ + " after its move to " +
                                               last_->address + ": disconnect it and connect the next");
        }
        WaitAgain();
    }

    void OnTwoReplies(const ReadOutcome& outcome) {
        const auto second = DecodeCompleteReply(outcome.text);
        const auto twins = Twins({outcome.settings.MAC, second ? second->MAC : outcome.text});
        if (twins.empty()) {
            if (!badShown_) {
                observer_.Warning(outcome.detail + ", both with MAC " + outcome.settings.MAC + ": nothing is written on them");
            }
            badShown_ = true;
        } else if (!twinsShown_) {
            Show(StationState::Twins, TwinsMessage(factory_, twins));
            twinsShown_ = true;
        }
        WaitAgain();
    }

    void OnSecondRead(const std::string& first, const ReadOutcome& second) {
        if (ended_) return;
        if (second.kind != ReadOutcome::Kind::Settings) return Wait();
        const auto twins = Twins({first, second.settings.MAC});
        if (!twins.empty()) {
            if (!twinsShown_) Show(StationState::Twins, TwinsMessage(factory_, twins));
            twinsShown_ = true;
            return WaitAgain();
        }
        twinsShown_ = false;
        const std::string& mac = first;
        if (last_ && mac == last_->mac) return SameDeviceStill(second.settings);
        if (const auto done = provisioned_.find(mac); done != provisioned_.end()) {
            observer_.Message(mac + " was given " + done->second.row.host + " at " + done->second.time + " (" +
                              record_.Path() + "): not written again; disconnect it and connect the next");
            last_ = Last{mac, done->second.row.host, false, true};
            return WaitAgain();
        }
        device_ = mac;
        if (candidate_) return Write();
        if (poolUsedUp_) return End(ProvisionEnd::PoolUsedUp);
        Show(StationState::Probing, "Looking for a free address of the pool for " + mac + " ...");
        ProbeNext();
    }

    void Write() {
        const std::string mac = *device_;
        try {
            journal_ = &journalFor_(mac);
        } catch (const JournalRefused& refused) {
            return End(ProvisionEnd::RecordFailed, refused.message);
        }
        const std::uint32_t address = *candidate_;
        candidate_.reset();
        writing_ = true;
        used_.insert(address);
        const std::string to = FormatAddress(address);
        Show(StationState::Writing, "Writing " + to + " to " + mac + " ...");
        SettingsChange change = options_.change;
        change[Field::IPAddress] = to;
        WriteOptions write = options_.write;
        write.probeNewAddress = false;  // probed just before
        write.clockFollowsMove = true;
        const BeforeSend pending = PendingRecord(*journal_, factory_);
        const BeforeSend sameDevice = [mac, pending, this](const DeviceSettings& before, const DeviceSettings& after,
                                                           SendOrNot send) {
            if (before.MAC != mac) return send("another device answers at " + factory_ + " now (MAC " + before.MAC + ")");
            pending(before, after, std::move(send));
        };
        const Warn warn = [this](const std::string& text) { observer_.Warning(text); };
        StartWrite(fleet_, Target{factory_, options_.factory}, change, write, claims_, warn, sameDevice,
                   [this, address, mac](WriteOutcome outcome) { OnWritten(address, mac, std::move(outcome)); });
        ProbeNext();
    }

    void OnWritten(std::uint32_t address, const std::string& mac, WriteOutcome outcome) {
        writing_ = false;
        const Row& last = outcome.rows.back();
        journal_->Record(outcome.journalHost, outcome.before, outcome.after, last.status, last.detail);
        const bool wentOut = WriteWentOut(outcome);
        if (!wentOut) {
            // Nothing reached the device: the address is the next one to give.
            used_.erase(address);
            ++generation_;
            candidate_ = address;
        }
        Row row = last;
        row.host = outcome.journalHost;
        if (wentOut && last.status != Status::Ok) row.settings = outcome.after;  // the address it may hold
        if (!row.settings) row.settings = outcome.before;
        if (row.settings && row.settings->MAC.empty()) row.settings->MAC = mac;
        const RecordEntry entry{JournalTime(std::time(nullptr)), row};
        const bool recorded = record_.Append(entry);
        const bool provisioned = IsSuccess(last.status);
        std::string line;
        if (provisioned) {
            ++result_.done;
            provisioned_[mac] = entry;
            line = mac + " is now " + FormatAddress(address) + " (" + OfTotal() + "): disconnect it and connect the next";
        } else {
            ++result_.failed;
            line = mac + " was not provisioned: " + std::string(StatusName(last.status)) + ": " +
                   Printable(last.detail) + "; disconnect it and connect the next";
        }
        observer_.Device(entry, provisioned, line);
        last_ = Last{mac, row.host, last.status == Status::Ok, false};
        Show(StationState::Done, line);
        if (!recorded) return End(ProvisionEnd::RecordFailed, record_.Failure());
        if (!journal_->Failure().empty()) return End(ProvisionEnd::RecordFailed, journal_->Failure());
        if (CountReached()) return End(ProvisionEnd::Count);
        if (const std::string reason = stop_(); !reason.empty()) return Stop(reason);
        if (poolUsedUp_ && !candidate_ && !probing_) return End(ProvisionEnd::PoolUsedUp);
        Wait();
    }

    struct Last {
        std::string mac;
        std::string address;  // where it was given
        bool confirmed = false;  // read back there
        bool reported = false;   // seen at the factory address again, and said so
    };

    Fleet& fleet_;
    const ProvisionOptions& options_;
    RecordFile& record_;
    const JournalFor& journalFor_;
    Journal* journal_ = nullptr;  // the device's in flight
    ArpProbe* arp_;
    ProvisionObserver& observer_;
    const StopReason& stop_;
    const std::string factory_;
    std::map<std::string, RecordEntry> provisioned_;
    std::set<std::uint32_t> used_;     // listed by the record, or given in this run
    std::set<std::uint32_t> skipped_;  // found in use in this run
    std::optional<std::uint32_t> candidate_;  // probed and free
    std::uint64_t generation_ = 0;            // a probe of an older one is not taken
    bool probing_ = false;
    bool poolUsedUp_ = false;
    std::optional<std::string> device_;  // the MAC waiting for its address
    std::optional<Last> last_;
    bool writing_ = false;
    bool ended_ = false;
    bool twinsShown_ = false;
    bool badShown_ = false;
    bool sendErrorShown_ = false;
    std::optional<StationState> shown_;
    std::string shownLine_;
    std::uint64_t timer_ = 0;
    AddressClaims claims_;
    ProvisionResult result_;
};

}  // namespace

ProvisionResult RunProvision(Fleet& fleet, const ProvisionOptions& options, RecordFile& record,
                             const JournalFor& journal, ArpProbe* arp, ProvisionObserver& observer,
                             const StopReason& stop) {
    return Station(fleet, options, record, journal, arp, observer, stop).Run();
}

DryRunResult ProvisionDryRun(Fleet& fleet, const ProvisionOptions& options, const RecordState& record, ArpProbe* arp) {
    DryRunResult result;
    std::set<std::uint32_t> taken = record.used;
    for (auto next = NextFreeAddress(options.pool, taken); next; next = NextFreeAddress(options.pool, taken, *next)) {
        const std::uint32_t address = options.pool[*next];
        std::string inUse;
        ProbeAddress(fleet, arp, address, false, [&inUse](const std::string& why) { inUse = why; });
        fleet.Run();
        if (inUse.empty()) {
            result.next = address;
            result.lines.push_back("next address: " + FormatAddress(address) + " (free: no device answers GO there" +
                                   (arp != nullptr && arp->Unavailable().empty() ? ", no host answers ARP for it)" : ")"));
            break;
        }
        result.lines.push_back(FormatAddress(address) + " is in use (" + inUse + "): skipped");
        taken.insert(address);
    }
    if (!result.next) result.lines.push_back("the pool is used up: every address is in the record or in use");
    const std::string factory = FormatAddress(options.factory);
    fleet.Read(options.factory, [&](const ReadOutcome& outcome) {
        if (outcome.kind != ReadOutcome::Kind::Settings) {
            result.lines.push_back("no device answers at " + factory + " now");
            return;
        }
        const std::string& mac = outcome.settings.MAC;
        if (const auto done = record.provisioned.find(mac); done != record.provisioned.end()) {
            result.lines.push_back(mac + " at " + factory + " was given " + done->second.row.host + " at " +
                                   done->second.time + ": it would not be written again");
        } else if (result.next) {
            result.lines.push_back(mac + " at " + factory + " would be given " + FormatAddress(*result.next) +
                                   "; nothing is sent (--dry-run)");
        }
    });
    fleet.Run();
    return result;
}

}  // namespace tirv::fleet
