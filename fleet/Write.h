#pragma once
// One device's write: read it, check the new settings, look for another
// device at the new address, send the write command and the clock command,
// and read it back.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fleet/Fields.h"
#include "fleet/Fleet.h"
#include "fleet/Rows.h"
#include "fleet/Targets.h"

namespace tirv::fleet {

struct WriteOptions {
    bool force = false;
    bool clock = true;
    bool verify = true;
    bool dryRun = false;
    bool always = false;  // send even settings the device already holds
    bool revert = true;   // undo a move that cannot be confirmed
    // Read the new address first, so another device there is never joined by
    // this one; off when the caller has just probed it.
    bool probeNewAddress = true;
    // Send the clock command where the device moved to, not where it was: a
    // new device takes its address at once, and another may follow it there.
    bool clockFollowsMove = false;
    // A new device from the factory address: it is done only once read back
    // at its new address. Read back at the old one it did not move (a
    // mismatch); another MAC there is the next device, never taken for this
    // one nor sent this one's revert, which goes to the new address alone.
    bool newDevice = false;
    // Another row waits for the address the device leaves: it is polled at
    // its new address right after the write, and left() is told as soon as
    // it answers there with its MAC, before the read-back. From then its old
    // address may be another device's, so nothing more goes there: the clock
    // command follows it, and a move the read-back cannot confirm is not
    // reverted (that would send it back where another device may be).
    std::function<void()> left = {};
};

// Asked just before the write command goes out, with the settings before and
// as written: calls send(none) once the write may go out (its journal record
// is on disk), or send(why) when it must not (the journal cannot take it).
using SendOrNot = std::function<void(std::optional<std::string> why)>;
using BeforeSend = std::function<void(const DeviceSettings& before, const DeviceSettings& after, SendOrNot send)>;

struct WriteOutcome {
    std::vector<Row> rows;  // one; in a dry run the values read, then the new ones
    bool failed = false;
    // For the journal: where the device answers after the job, and its
    // settings before and as written (or to be written).
    std::string journalHost;
    std::optional<DeviceSettings> before;
    std::optional<DeviceSettings> after;
    // Where the read-back found the device with its own MAC; empty: nowhere.
    std::string readBackAt;
    // newDevice: another device answers at the new address, which is no
    // longer free.
    bool addressTaken = false;
};

// The addresses the devices of one run move to, so that two rows of a file
// never move two devices onto one address.
class AddressClaims {
public:
    // False, with the holder, when another device claimed the address first.
    bool Claim(std::uint32_t address, const std::string& by, std::string& holder);

private:
    std::map<std::uint32_t, std::string> claimed_;
};

using Warn = std::function<void(const std::string&)>;

// How a write waits out its pause before the clock command and the one before
// its read-back: then() runs after delay. None: a timer of the fleet; a job
// gives one that lets the device's slot go meanwhile.
using Pause = std::function<void(std::chrono::milliseconds delay, std::function<void()> then)>;

// The read-back (and the read after a revert) takes replies only from the
// source port the device's first read answered from.
void StartWrite(Fleet& fleet, const Target& target, const SettingsChange& change, const WriteOptions& options,
                AddressClaims& claims, const Warn& warn, const BeforeSend& beforeSend,
                std::function<void(WriteOutcome)> done, const Pause& pause = {});


// The revert of a move the device did not confirm, as the write job sends
// it: the write command of its settings before goes blind (no answer
// awaited) to each address in turn, the new one first; after the pause a
// read-back waits, settled runs, with the reason the command could not be
// built (then at once, nothing sent) or empty. sent, when given, is told each
// command that went out.
using Sent = std::function<void(const std::string& command)>;
void SendRevert(Fleet& fleet, const DeviceSettings& before, std::vector<std::uint32_t> addresses, const Pause& pause,
                std::function<void(const std::string& unbuilt)> settled, const Sent& sent = {});

// "no reply after 3 attempts", "reply does not decode: ..." or the send error,
// with the status it gives.
Row ReadFailureRow(const std::string& host, const ReadOutcome& outcome, int attempts);

}  // namespace tirv::fleet
