#include "fleet/Write.h"


#include <memory>

#include "protocol/Failure.h"

namespace tirv::fleet {

namespace {

// "no reply after 1 attempt", "... after 3 attempts".
std::string NoReplyAfter(int attempts) {
    return "no reply after " + std::to_string(attempts) + (attempts == 1 ? " attempt" : " attempts");
}

using namespace std::chrono_literals;

// The window sends the clock command 500 ms after the write command; the
// read-back waits a second more, so the device has taken both.
constexpr auto kClockPause = 500ms;
constexpr auto kSettlePause = 1000ms;
// A device takes its new address within moments of the write on most
// networks: it is asked there after a quarter of a millisecond, then at
// doubling gaps until the read-back's time.
constexpr auto kFirstPollGap = 250us;

class WriteJob : public std::enable_shared_from_this<WriteJob> {
public:
    WriteJob(Fleet& fleet, Target target, SettingsChange change, WriteOptions options, AddressClaims& claims,
             Warn warn, BeforeSend beforeSend, std::function<void(WriteOutcome)> done, Pause pause)
        : fleet_(fleet), target_(std::move(target)), change_(std::move(change)), options_(options),
          claims_(claims), warn_(std::move(warn)), beforeSend_(std::move(beforeSend)), done_(std::move(done)),
          pause_(std::move(pause)) {}

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // object.
    void Start() {
        auto self = shared_from_this();
        fleet_.Read(target_.address, [self](const ReadOutcome& outcome) { self->OnRead(outcome); });
    }

private:
    // The first try counts too: retries of 2 give 3 attempts.
    int Attempts() const { return 1 + fleet_.Options().retries; }

    void Wait(std::chrono::milliseconds delay, std::function<void()> then) {
        if (pause_) return pause_(delay, std::move(then));
        fleet_.After(delay, std::move(then));
    }

    // A read of the device after its write: only replies from the port its
    // first read answered from; others are left out and told of.
    void ReadBack(std::uint32_t address, std::function<void(const ReadOutcome&)> then) {
        auto self = shared_from_this();
        fleet_.Read(address, devicePort_, [self, then = std::move(then)](const ReadOutcome& back) {
            if (back.otherPorts > 0) {
                self->warn_(self->target_.host + ": " + std::to_string(back.otherPorts) +
                            (back.otherPorts == 1 ? " reply" : " replies") + " to the read-back from another port than the device's " +
                            std::to_string(self->devicePort_) + " left out");
            }
            then(back);
        });
    }

    void Finish(std::optional<DeviceSettings> shown, Status status, std::string detail) {
        WriteOutcome outcome;
        outcome.rows.push_back(Row{target_.host, std::move(shown), status, std::move(detail), !sent_.empty(), sent_,
                                   before_});
        outcome.failed = !IsSuccess(status);
        outcome.journalHost = journalHost_.empty() ? target_.host : journalHost_;
        outcome.before = before_;
        outcome.after = after_;
        outcome.readBackAt = readBackAt_;
        outcome.addressTaken = !takenBy_.empty();
        done_(std::move(outcome));
    }

    void OnRead(const ReadOutcome& outcome) {
        if (outcome.kind != ReadOutcome::Kind::Settings) {
            Row row = ReadFailureRow(target_.host, outcome, Attempts());
            Finish(std::nullopt, row.status, row.detail + "; nothing written");
            return;
        }
        before_ = outcome.settings;
        devicePort_ = outcome.port;
        after_ = Merge(outcome.settings, change_);
        if (*after_ == *before_ && !options_.always) return Finish(before_, Status::Unchanged, "nothing sent");
        const SettingsProblems problems = CheckNewSettings(*after_, before_);
        if (problems.fatal) return Finish(before_, Status::Refused, *problems.fatal);
        if (!problems.forceable.empty()) {
            if (!options_.force) return Finish(before_, Status::Refused, Join(problems.forceable, "; "));
            forced_ = "forced: " + Join(problems.forceable, "; ");
            warn_(target_.host + ": " + forced_);
        }
        try {
            command_ = BuildWriteCommand(*after_);
        } catch (const Failure& failure) {
            return Finish(before_, Status::Error, "cannot build the write command: " + failure.message());
        }

        newAddress_ = *CheckAddress(after_->IPAddress).value;
        const bool ipChanged = after_->IPAddress != before_->IPAddress;
        readBackAddress_ = ipChanged ? newAddress_ : target_.address;
        std::string holder;
        if (ipChanged && !claims_.Claim(newAddress_, target_.host, holder)) {
            return Finish(before_, Status::Refused,
                          "address conflict: " + holder + " moves to " + after_->IPAddress + " in this run too");
        }
        if (ipChanged && !fleet_.Names().IsOnLocalSubnet(newAddress_)) {
            warn_(target_.host + ": " + after_->IPAddress +
                  " is in none of this computer's subnets; the read-back will likely fail");
        }
        if (readBackAddress_ == target_.address || !options_.probeNewAddress) return Write();
        // Another device answering at the new address would share it with this one.
        auto self = shared_from_this();
        fleet_.Read(readBackAddress_, [self](const ReadOutcome& found) { self->OnConflictRead(found); });
    }

    // Only silence at the new address lets the write go ahead. Even an undecodable reply means the
    // address is taken, and a failed send proves nothing about it, so both refuse.
    void OnConflictRead(const ReadOutcome& found) {
        const std::string at = after_->IPAddress;
        switch (found.kind) {
            case ReadOutcome::Kind::Settings:
                return Finish(before_, Status::Refused,
                              "address conflict: the device with MAC " + found.settings.MAC + " answers at " + at);
            case ReadOutcome::Kind::BadReply:
                return Finish(before_, Status::Refused, "address conflict: something answers at " + at);
            case ReadOutcome::Kind::SendError:
                return Finish(before_, Status::Refused, "cannot look for another device at " + at + ": " + found.text);
            case ReadOutcome::Kind::NoReply: break;
        }
        Write();
    }

    void Write() {
        if (options_.dryRun) {
            WriteOutcome outcome;
            outcome.rows.push_back(Row{target_.host, before_, Status::Current, "", false, {}, before_});
            outcome.rows.push_back(
                Row{target_.host, after_, Status::DryRun, WithExtras("would send " + command_), false, {command_}, before_});
            outcome.journalHost = target_.host;
            outcome.before = before_;
            outcome.after = after_;
            done_(std::move(outcome));
            return;
        }
        if (!beforeSend_) return SendWrite();
        auto self = shared_from_this();
        beforeSend_(*before_, *after_, [self](std::optional<std::string> why) {
            if (why) return self->Finish(self->before_, Status::Skipped, "not written: " + *why);
            self->SendWrite();
        });
    }

    // The write command, then the clock command after the window's pause.
    void SendWrite() {
        ++writes_;
        auto self = shared_from_this();
        fleet_.Send(target_.address, [self] { return self->command_; }, [self](const std::string& error) {
            if (!error.empty()) return self->Finish(self->before_, Status::Error, "write command not sent: " + error);
            self->sent_.push_back(self->command_);
            if (self->options_.left && self->Moved() && !self->left_) self->PollNewAddress();
            if (!self->options_.clock) return self->AfterWrite();
            self->Wait(kClockPause, [self] { self->SendClock(); });
        });
    }

    // The device answering at its new address with its MAC has left the old one.
    void PollNewAddress() {
        auto self = shared_from_this();
        fleet_.Poll(readBackAddress_, devicePort_, kFirstPollGap, kClockPause + kSettlePause,
                    [self](const ReadOutcome& found) {
                        if (found.kind != ReadOutcome::Kind::Settings || found.settings.MAC != self->before_->MAC) return;
                        self->left_ = true;
                        self->options_.left();
                    });
    }

    void SendClock() {
        auto self = shared_from_this();
        fleet_.Send(
            options_.clockFollowsMove || left_ ? readBackAddress_ : target_.address,
            [self] { return self->clockCommand_ = BuildClockCommand(LocalTime()); },
            [self](const std::string& error) {
                self->clockError_ = error.empty() ? "" : "clock command not sent: " + error;
                if (error.empty()) self->sent_.push_back(self->clockCommand_);
                self->AfterWrite();
            });
    }

    void AfterWrite() {
        if (!options_.verify) {
            return Finish(after_, clockError_.empty() ? Status::Sent : Status::Error, WithExtras("not read back"));
        }
        auto self = shared_from_this();
        Wait(kSettlePause, [self] {
            self->ReadBack(self->readBackAddress_, [self](const ReadOutcome& back) { self->OnReadBack(back, true); });
        });
    }

    // Compares with the address the device was reached at, not with the one it reported in its
    // settings.
    bool Moved() const { return readBackAddress_ != target_.address; }

    // Another device's reply is none of this one's.
    bool OtherDevice(const ReadOutcome& back) const {
        return options_.newDevice && back.kind == ReadOutcome::Kind::Settings && back.settings.MAC != before_->MAC;
    }

    void OnReadBack(const ReadOutcome& back, bool atNewAddress) {
        if (left_ && (back.kind != ReadOutcome::Kind::Settings || back.settings.MAC != before_->MAC)) {
            return LostAfterLeaving(back);
        }
        if (OtherDevice(back) && !atNewAddress) return Revert();
        if (OtherDevice(back)) {
            // Another device holds the new address: where is this one?
            takenBy_ = back.settings.MAC;
            auto self = shared_from_this();
            ReadBack(target_.address, [self](const ReadOutcome& old) { self->OnReadBack(old, false); });
            return;
        }
        if (options_.newDevice && atNewAddress && back.kind == ReadOutcome::Kind::BadReply && !back.detail.empty()) {
            // A revert sent there would reach the other device too, with this one's settings and MAC.
            takenBy_ = "two";
            readBackAt_ = after_->IPAddress;
            return Finish(after_, Status::Mismatch,
                          WithExtras("address conflict: " + back.detail + ": another device answers at " +
                                     after_->IPAddress + " too; nothing more is sent there"));
        }
        if (back.kind != ReadOutcome::Kind::Settings) {
            if (atNewAddress && Moved()) {
                auto self = shared_from_this();
                ReadBack(target_.address, [self](const ReadOutcome& old) { self->OnReadBack(old, false); });
                return;
            }
            if (Moved() && back.kind == ReadOutcome::Kind::NoReply && options_.revert) return Revert();
            std::string detail = back.kind != ReadOutcome::Kind::BadReply ? NoReplyAfter(Attempts())
                                 : back.detail.empty() ? "the read-back does not decode: " + back.text
                                                       : "the read-back: " + back.detail;
            if (Moved()) detail += " at " + after_->IPAddress + " nor at " + target_.host;
            return Finish(after_, Status::NoReplyAfterWrite, WithExtras(detail));
        }
        readBackAt_ = atNewAddress ? after_->IPAddress : target_.host;
        // A device may take a new address only later (at its next start, say):
        // then it holds the new settings but answers at the old address.
        const std::string stillAt =
            Moved() && !atNewAddress ? "answers at " + target_.host + ", not yet at " + after_->IPAddress : "";
        if (options_.newDevice && !stillAt.empty()) {
            std::string detail = "still answers at " + target_.host + ": it did not move to " + after_->IPAddress;
            if (!takenBy_.empty()) detail = "another device (MAC " + takenBy_ + ") answers at " + after_->IPAddress + "; " + detail;
            return Finish(back.settings, Status::Mismatch, WithExtras(detail));
        }
        const auto differing = DifferingFields(back.settings, *after_);
        if (!differing.empty()) {
            // Every field as it was: the write was lost on the way, so it goes again.
            if (back.settings == *before_) {
                if (writes_ <= fleet_.Options().retries) return SendWrite();
                std::string detail = "holds its settings from before: no write arrived";
                if (writes_ > 1) detail += " (" + std::to_string(writes_) + " writes sent)";
                return Finish(back.settings, Status::Mismatch, WithExtras(detail));
            }
            std::vector<std::string> parts;
            for (const Field field : differing) {
                parts.push_back(std::string(ColumnName(field)) + " " + Value(back.settings, field) + " (written " +
                                Value(*after_, field) + ")");
            }
            std::string readsBack = "reads back " + Join(parts, ", ");
            if (writes_ > 1) readsBack += " after " + std::to_string(writes_) + " writes";
            return Finish(back.settings, Status::Mismatch,
                          WithExtras(stillAt.empty() ? readsBack : stillAt + "; " + readsBack));
        }
        std::string detail = stillAt;
        if (Moved() && atNewAddress) {
            journalHost_ = after_->IPAddress;
            detail = "moved from " + target_.host + " to " + after_->IPAddress;
        }
        Finish(back.settings, clockError_.empty() ? Status::Ok : Status::Error, WithExtras(detail));
    }

    // It answered at its new address right after the write, but not to the
    // read-back there: its old address is free for the next move, so neither
    // the old address is read nor the revert sent, which would take it back there.
    void LostAfterLeaving(const ReadOutcome& back) {
        std::string what = NoReplyAfter(Attempts());
        switch (back.kind) {
            case ReadOutcome::Kind::Settings: what = "another device (MAC " + back.settings.MAC + ") answers there"; break;
            case ReadOutcome::Kind::BadReply:
                what = back.detail.empty() ? "a reply that does not decode: " + back.text : back.detail;
                break;
            case ReadOutcome::Kind::SendError: what = "its read not sent: " + back.text; break;
            case ReadOutcome::Kind::NoReply: break;
        }
        const bool answered = back.kind == ReadOutcome::Kind::Settings || back.kind == ReadOutcome::Kind::BadReply;
        Finish(std::nullopt, answered ? Status::Mismatch : Status::NoReplyAfterWrite,
               WithExtras("answered at " + after_->IPAddress + " right after the write, then at the read-back " + what +
                          "; nothing is sent back to " + target_.host + ", which is free for the next move"));
    }

    // The device answers at neither address: the settings before go to both,
    // and the old address is read once more.
    void Revert() {
        const std::string what = "MAC " + before_->MAC + " answers neither at " + after_->IPAddress + " nor at " +
                                 target_.host + " after the write";
        if (!takenBy_.empty()) {
            // A revert sent there would reach the device that holds it.
            return Finish(std::nullopt, Status::Lost,
                          WithExtras(what + "; another device (MAC " + takenBy_ + ") answers at " + after_->IPAddress +
                                     ", so nothing is sent there"));
        }
        auto self = shared_from_this();
        const auto sent = [self](const std::string& command) { self->sent_.push_back(command); };
        // A new device's revert goes to its new address alone: the next device may be at the old one.
        std::vector<std::uint32_t> to{readBackAddress_};
        if (!options_.newDevice) to.push_back(target_.address);
        SendRevert(fleet_, *before_, to, pause_, [self, what](const std::string& unbuilt) {
            if (!unbuilt.empty()) {
                return self->Finish(std::nullopt, Status::Lost,
                                    self->WithExtras(what + "; its settings before cannot be sent: " + unbuilt));
            }
            self->ReadBack(self->target_.address,
                           [self, what](const ReadOutcome& old) { self->OnRevertRead(old, what); });
        }, sent);
    }

    void OnRevertRead(const ReadOutcome& old, const std::string& what) {
        if (OtherDevice(old)) {
            return Finish(std::nullopt, Status::Lost,
                          WithExtras(what + "; its settings before were sent blind to " + after_->IPAddress +
                                     ", and the next device (MAC " + old.settings.MAC + ") answers at " + target_.host));
        }
        if (old.kind == ReadOutcome::Kind::Settings) readBackAt_ = target_.host;
        if (old.kind == ReadOutcome::Kind::Settings && old.settings == *before_) {
            return Finish(old.settings, Status::Reverted,
                          WithExtras(what + "; its settings before were sent back and it answers at " + target_.host +
                                     " with them"));
        }
        const std::string now = old.kind == ReadOutcome::Kind::Settings ? "answers at " + target_.host + " with other settings"
                                                                        : "does not answer at " + target_.host;
        Finish(old.kind == ReadOutcome::Kind::Settings ? std::optional(old.settings) : std::nullopt, Status::Lost,
               WithExtras(what + "; its settings before were sent back to both, and it still " + now));
    }

    // The detail with what else happened: a clock command not sent, checks forced past.
    std::string WithExtras(const std::string& detail) const {
        // The order is fixed: outcome, clock error, forced checks. Empty ones are skipped, so a
        // plain success without a move gives an empty detail.
        std::vector<std::string> parts;
        for (const std::string* part : {&detail, &clockError_, &forced_}) {
            if (!part->empty()) parts.push_back(*part);
        }
        return Join(parts, "; ");
    }

    Fleet& fleet_;
    Target target_;
    SettingsChange change_;
    WriteOptions options_;
    AddressClaims& claims_;
    Warn warn_;
    BeforeSend beforeSend_;
    std::function<void(WriteOutcome)> done_;
    Pause pause_;

    std::optional<DeviceSettings> before_;
    std::optional<DeviceSettings> after_;
    std::string command_;
    std::string clockCommand_;
    std::vector<std::string> sent_;  // every command sent to the device, in order
    std::string forced_;
    std::string clockError_;
    std::string journalHost_;
    std::string readBackAt_;
    std::string takenBy_;  // newDevice: the MAC of another device found at the new address ("two": two replies)
    bool left_ = false;  // it answered at its new address right after the write
    int writes_ = 0;  // write commands sent
    std::uint32_t newAddress_ = 0;
    std::uint32_t readBackAddress_ = 0;
    std::uint16_t devicePort_ = 0;  // the source port of the device's read
};

}  // namespace

// emplace leaves an existing entry alone, so the first claim stands. If A claims an address and B
// asks for it, B gets false with A as holder, while A asking again gets true. The holder is
// written only on false.
bool AddressClaims::Claim(std::uint32_t address, const std::string& by, std::string& holder) {
    const auto [it, inserted] = claimed_.emplace(address, by);
    if (inserted || it->second == by) return true;
    holder = it->second;
    return false;
}


void SendRevert(Fleet& fleet, const DeviceSettings& before, std::vector<std::uint32_t> addresses, const Pause& pause,
                std::function<void(const std::string& unbuilt)> settled, const Sent& sent) {
    std::string revert;
    try {
        revert = BuildWriteCommand(before);
    } catch (const Failure& failure) {
        return settled(failure.message());
    }
    // In turn (the fleet's queue keeps the order), none waiting for an answer; the pause once all have gone.
    const auto settle = [&fleet, pause, settled = std::move(settled)] {
        const auto then = [settled] { settled(""); };
        if (pause) {
            pause(kSettlePause, then);
        } else {
            fleet.After(kSettlePause, then);
        }
    };
    if (addresses.empty()) return settle();
    auto left = std::make_shared<std::size_t>(addresses.size());
    const auto allSent = [left, settle, sent, revert](const std::string& error) {
        if (error.empty() && sent) sent(revert);
        if (--*left == 0) settle();
    };
    for (const std::uint32_t address : addresses) fleet.Send(address, [revert] { return revert; }, allSent);
}

void StartWrite(Fleet& fleet, const Target& target, const SettingsChange& change, const WriteOptions& options,
                AddressClaims& claims, const Warn& warn, const BeforeSend& beforeSend,
                std::function<void(WriteOutcome)> done, const Pause& pause) {
    std::make_shared<WriteJob>(fleet, target, change, options, claims, warn, beforeSend, std::move(done), pause)->Start();
}


Row ReadFailureRow(const std::string& host, const ReadOutcome& outcome, int attempts) {
    switch (outcome.kind) {
        case ReadOutcome::Kind::BadReply:
            return Row{host, std::nullopt, Status::BadReply,
                       outcome.detail.empty() ? "reply does not decode: " + outcome.text : outcome.detail};
        case ReadOutcome::Kind::SendError: return Row{host, std::nullopt, Status::Error, outcome.text};
        default: break;
    }
    return Row{host, std::nullopt, Status::NoReply, NoReplyAfter(attempts)};
}

}  // namespace tirv::fleet
