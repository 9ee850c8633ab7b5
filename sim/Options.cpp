#include "sim/Options.h"

#include <functional>
#include <limits>
#include <map>
#include <type_traits>

#include "protocol/Settings.h"
#include "sim/Fleet.h"

namespace tirv::sim {

namespace {

// A setter returns an error text, empty when the value was taken.
using Setter = std::function<std::string(Options&, const std::string&)>;

// With "70000" and "a port 0 to 65535" this reads "'70000' is not a port 0 to 65535"; ParseOptions
// puts the option name in front.
std::string Invalid(const std::string& value, std::string_view what) {
    return "'" + value + "' is not " + std::string(what);
}

// UsageText repeats this limit as plain text, so both have to change together.
constexpr int kMaxReplyDelayMs = 60000;

// ParseInteger's forms, within lowest to highest.
std::optional<std::int32_t> ReadRanged(const std::string& text, std::int32_t lowest, std::int32_t highest) {
    // The "$" form that ReadHex relies on is taken here too, so "$FA0" is 4000. Both limits are
    // themselves allowed.
    const auto value = TryParseInteger(text);
    if (!value || *value < lowest || *value > highest) return std::nullopt;
    return value;
}

// A whole number of the options, their rules or their starting settings, with its range.
template <class Record, class Field>
Setter Number(Field Record::*field, std::string_view what, std::int32_t lowest, std::int32_t highest) {
    // The setter outlives this call, so it captures by value. what is only a view, so callers must
    // pass text that lasts as long as the table, such as a string literal.
    return [=](Options& options, const std::string& text) {
        const auto value = ReadRanged(text, lowest, highest);
        if (!value) {
            return Invalid(text, std::string(what) + " " + std::to_string(lowest) + " to " + std::to_string(highest));
        }
        // Record comes from the member pointer and picks the part of Options to write to. The
        // choice must be made at compile time, because a pointer to a member of one record cannot
        // be applied to another. The cast relies on the range fitting the field; for count it
        // yields an optional that holds the value.
        if constexpr (std::is_same_v<Record, Options>) {
            options.*field = static_cast<Field>(*value);
        } else if constexpr (std::is_same_v<Record, DeviceRules>) {
            options.rules.*field = static_cast<Field>(*value);
        } else {
            // What is left is DeviceValues. A field of a further record type would need a branch
            // of its own.
            options.settings.*field = static_cast<Field>(*value);
        }
        return std::string();
    };
}

// An IPv4 address the simulator listens at, kept as typed.
Setter Ipv4Text(std::string Options::*field) {
    return [field](Options& options, const std::string& text) {
        if (!ReadIpv4(text)) return Invalid(text, "an IPv4 address");
        options.*field = text;
        return std::string();
    };
}

Setter SettingsAddress(std::size_t index) {
    return [index](Options& options, const std::string& text) {
        const auto address = ParseAddress(text, Digits::Decimal);
        if (!address || !Ipv4Of(*address)) return Invalid(text, "a dotted decimal address");
        options.settings.addresses[index] = *address;
        return std::string();
    };
}

// The starting value of one of the seven settings.
Setter SettingSetter(const Setting& setting) {
    switch (setting.kind) {
        case Setting::Port:
            // The choice knows two ports only: a port setting other than TelemetryPort is stored
            // as the H323 port.
            return Number(setting.field == Field::TelemetryPort ? &DeviceValues::telemetryPort : &DeviceValues::h323Port,
                          "a port", 0, 65535);
        case Setting::Address:
            // DeviceValues::addresses holds the four addresses in the device's order, after the two ports.
            return SettingsAddress(static_cast<std::size_t>(setting.field) - static_cast<std::size_t>(Field::Gateway));
        case Setting::Text: break;
    }
    // Text settings are stored as the MAC. Its length is not checked here, because a --max-mac
    // further along may still change the limit; CheckTogether does that.
    return [](Options& options, const std::string& text) {
        // A ">" would end the reply early on the utility's side.
        if (text.find('>') != std::string::npos) return "'" + text + "' holds '>'";
        options.settings.mac = text;
        return std::string();
    };
}

const std::map<std::string, Setter, std::less<>>& Setters() {
    static const std::map<std::string, Setter, std::less<>> setters = [] {
        std::map<std::string, Setter, std::less<>> all = {
        {"--address", Ipv4Text(&Options::address)},
        {"--port", Number(&Options::port, "a port", 0, 65535)},
        {"--reply-port", Number(&Options::replyPort, "a port", 1, 65535)},
        {"--count", Number(&Options::count, "a count", 1, kMaxDevices)},
        {"--loss", Number(&Options::lossPercent, "a percentage", 0, 100)},
        {"--seed", Number(&Options::seed, "a seed", 0, std::numeric_limits<std::int32_t>::max())},
        {"--reply-delay", Number(&Options::replyDelayMs, "a delay in milliseconds", 0, kMaxReplyDelayMs)},
        {"--queue", Number(&Options::queue, "a count", 1, kMaxDevices)},
        {"--factory", Ipv4Text(&Options::factory)},
        {"--swap-delay", Number(&Options::swapDelayMs, "a delay in milliseconds", 0, kMaxReplyDelayMs)},
        {"--queue-twins", Number(&Options::queueTwins, "a device number", 1, kMaxDevices)},
        {"--queue-stuck", Number(&Options::queueStuck, "a device number", 1, kMaxDevices)},
        {"--max-mac", Number(&DeviceRules::maxMac, "a length", 0, 65535)},
        {"--settings",
         [](Options& options, const std::string& text) {
             auto parsed = ParseSettingsText(text);
             if (!parsed.value) return "'" + text + "': " + parsed.error;
             options.settings = std::move(*parsed.value);
             return std::string();
         }},
    };
        for (const Setting& setting : kSettingsTable) all.emplace("--" + DashedName(setting.field), SettingSetter(setting));
        return all;
    }();
    return setters;
}

// Options without a value.
const std::map<std::string, std::function<void(Options&)>, std::less<>>& Switches() {
    static const std::map<std::string, std::function<void(Options&)>, std::less<>> switches = {
        {"--ignore-writes", [](Options& options) { options.rules.ignoreWrites = true; }},
        {"--silent-after-move", [](Options& options) { options.silentAfterMove = true; }},
    };
    return switches;
}

// What one option alone cannot check: the starting MAC's length, the fleet's range and MACs.
std::string CheckTogether(const Options& options, const std::optional<std::string>& ipAddressGiven) {
    if (const std::string error = MacTooLong(options.settings.mac, options.rules.maxMac); !error.empty()) {
        return "--max-mac: the starting MAC '" + options.settings.mac + "' is refused: " + error;
    }
    if (options.queue) {
        if (options.count) return "--queue: not with --count; the queue's devices appear at --factory";
        if (options.factory.empty()) return "--queue: give --factory ADDR, where the new devices appear";
        if (ipAddressGiven) return "--ip-address: '" + *ipAddressGiven + "' not with --queue, where it is --factory";
        if (options.queueTwins > *options.queue) {
            return "--queue-twins: " + std::to_string(options.queueTwins) + " is past the queue's " +
                   std::to_string(*options.queue) + " devices";
        }
        if (options.queueStuck > *options.queue) {
            return "--queue-stuck: " + std::to_string(options.queueStuck) + " is past the queue's " +
                   std::to_string(*options.queue) + " devices";
        }
        if (!DeriveMac(options.settings.mac, 0)) {
            return "--queue: the MAC '" + options.settings.mac +
                   "' is not six two-digit hexadecimal bytes joined by '-' or ':', which each device's own MAC needs";
        }
        return {};
    }
    if (!options.factory.empty()) return "--factory: only with --queue";
    if (options.queueTwins != 0) return "--queue-twins: only with --queue";
    if (options.queueStuck != 0) return "--queue-stuck: only with --queue";
    if (!options.count) {
        if (options.silentAfterMove) {
            return "--silent-after-move: only with --count or --queue, where a write moves a device";
        }
        return {};
    }
    const std::string count = std::to_string(*options.count);
    if (ipAddressGiven) {
        return "--ip-address: '" + *ipAddressGiven +
               "' not with --count, where each device's IP address setting is its own address";
    }
    const std::uint64_t last = std::uint64_t{*ReadIpv4(options.address)} + *options.count - 1;
    if (last > std::numeric_limits<Ipv4>::max()) {
        return "--count: " + count + " addresses from " + options.address + " run past 255.255.255.255";
    }
    if (!DeriveMac(options.settings.mac, 0)) {
        return "--count: the MAC '" + options.settings.mac +
               "' is not six two-digit hexadecimal bytes joined by '-' or ':', which each device's own MAC needs";
    }
    return {};
}

}  // namespace

Checked<Options> ParseOptions(const std::vector<std::string>& args) {
    Options options;
    std::optional<std::string> ipAddressGiven;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return {options, {}};
        }
        if (arg == "--version") {
            options.version = true;
            return {options, {}};
        }
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (const auto flag = Switches().find(name); flag != Switches().end()) {
            if (equals != std::string::npos) return {{}, "option '" + name + "' takes no value"};
            flag->second(options);
            continue;
        }
        const auto setter = Setters().find(name);
        if (setter == Setters().end()) return {{}, "unknown option '" + arg + "'"};
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return {{}, "option '" + name + "' needs a value"};
        }
        // Any text is a MAC, the empty one too; every other value has a form.
        if (value.empty() && name != "--" + DashedName(Field::MAC)) return {{}, name + ": the value is empty"};
        const std::string error = setter->second(options, value);
        if (!error.empty()) return {{}, name + ": " + error};
        if (name == "--ip-address") ipAddressGiven = value;
    }
    if (const std::string error = CheckTogether(options, ipAddressGiven); !error.empty()) return {{}, error};
    return {options, {}};
}

// Ranges and defaults stand here as plain text, not taken from the tables or from Options, so a
// change there needs the same change here. The view points to a literal that lasts for the whole
// run. A closing parenthesis directly followed by a double quote would end the raw string early
// and must not occur in the text.
std::string_view UsageText() {
    return R"(Usage: tirv-device-sim [options]

Plays the device's side of the UDP settings protocol: answers "GO" with its
settings reply, takes settings write commands ("<...>") and clock commands
("USTTIME<YY*MM*DD*0W*hh*mm*ss>"), and ignores the utility's echo texts.
With --count it plays a fleet of devices on consecutive addresses.

Options (each also as --name=value; an empty value is refused but by --mac;
later settings override earlier ones):
  --address IPV4        address to listen on, the first device's with --count
                        (default 127.0.0.1)
  --port N              UDP port to listen on, 0 for any free one, the same
                        for every device (default 4000)
  --reply-port N        port of the sender's address that replies go to
                        (default 4000, the utility's device command port)
  --count N             play N devices, 1 to 65536, on the N consecutive
                        addresses from --address, each an address of this
                        network namespace; each device's IP address setting
                        is its own address and follows a write that changes
                        it; device i (from 0) has the MAC of --mac plus i
                        (six hexadecimal bytes read as one number)
  --queue N             play N new devices, 1 to 65536, that appear one at a
                        time at --factory, each with the settings given and
                        the MAC of --mac plus its number (from 0); a device
                        written a new IP address moves there (an address of
                        this network namespace) and the next one appears at
                        --factory --swap-delay later
  --factory IPV4        with --queue: where the new devices appear
  --swap-delay MS       with --queue: from a device's move to the next one's
                        appearance, 0 to 60000 (default 1000)
  --queue-twins K       with --queue: device K (from 1) appears together with
                        a twin, a second MAC at --factory that answers every
                        read as well, for 3 s
  --queue-stuck K       with --queue: device K (from 1) cannot take the
                        address of its first write: it stays at --factory
                        with the settings written, is unplugged 6 s later
                        and comes back after the last device
  --loss PERCENT        lose that share of the received datagrams, 0 to 100
                        (default 0)
  --seed N              seed of the choice of lost datagrams, 0 to
                        2147483647 (default 1)
  --reply-delay MS      send each reply MS milliseconds late, 0 to 60000,
                        without holding up the other devices (default 0)
  --max-mac N           refuse a settings write whose MAC text is longer
                        than N bytes, 0 to 65535 (default 64); the starting
                        MAC must fit too
  --ignore-writes       answer reads but keep the settings: a well-formed
                        settings write is reported (result=ignored) and
                        changes nothing; clock commands are still taken
  --silent-after-move   with --count or --queue: a device that moves to a new IP address
                        answers no read there (result=silent) until it is
                        written all its settings from before the move, which
                        move it back
  --settings TEXT       starting settings in the reply layout (default
                        <1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>)
  --telemetry-port N    starting telemetry port, decimal 0 to 65535
  --h323-port N         starting H323 port, decimal 0 to 65535
  --gateway A.B.C.D     starting gateway, dotted decimal
  --ip-address A.B.C.D  starting IP address (not with --count)
  --controller-ip A.B.C.D  starting handset-controller IP address
  --netmask A.B.C.D     starting network mask
  --mac TEXT            starting MAC text (any text without '>', up to
                        --max-mac bytes; with --count six two-digit
                        hexadecimal bytes joined by '-' or ':')
  -h, --help            show this help
  --version             show the version

Output: one line on stdout per event, flushed at once; fields are key=value,
quoted values escape '"' and '\' with a backslash and every byte outside
printable ASCII as \xHH. DEV is the address the device answers at.
  listen device=DEV address=DEV port=N reply-port=N
  state device=DEV telemetry-port=N h323-port=N gateway=A.B.C.D
        ip-address=A.B.C.D controller-ip=A.B.C.D netmask=A.B.C.D mac="..."
        clock=none (or clock=YYYY-MM-DDThh:mm:ss weekday=N); at start and
        after every accepted write or clock command; values decimal, as the
        utility shows them
  recv device=DEV from=IP:PORT bytes=N kind=KIND [...] text="..."
        kind=read | kind=read result=silent | kind=echo | kind=unknown
        kind=write result=ok | kind=write result=error reason="..."
        kind=write result=ignored (--ignore-writes)
        kind=clock result=ok clock=YYYY-MM-DDThh:mm:ss weekday=N
        kind=clock result=error reason="..."
  drop device=DEV from=IP:PORT bytes=N kind=KIND text="..."
        a datagram lost by --loss: not handled, not answered
  ignore device=DEV from=IP:PORT bytes=N kind=KIND text="..."
        a datagram from another simulated device's address (forged): not
        handled, not answered, not counted by --loss
  send device=DEV to=IP:PORT bytes=N kind=reply text="..."
  send-error device=DEV to=IP:PORT bytes=N kind=reply error="..."
  move device=OLD address=NEW port=N
        with --count, after a write of a new IP address setting; the device
        now answers at NEW only, and later lines name it device=NEW
  appear device=FACTORY index=I mac="..."
        with --queue, the queue's device I (from 0) at --factory; its listen
        and state lines follow
  twin device=FACTORY mac="..."  /  twin-gone device=FACTORY mac="..."
        with --queue-twins, the twin's appearance and disconnection
  unplug device=FACTORY mac="..."
        with --queue-stuck, the device that could not move is taken away;
        it appears again after the last device
  queue-done device=FACTORY devices=N
        with --queue, the last device moved: none appears any more
  move-error device=DEV address=NEW error="..."
        the device stays at DEV: NEW is not an address of this namespace,
        another device or program holds it, or it is not a unicast IPv4
        address
  stop signal=SIGINT|SIGTERM

Exit status: 0 after SIGINT or SIGTERM or --help or --version, 1 when a
socket cannot be bound (or the open-file limit is too low for --count), 2 for
bad arguments (nothing is bound then).
)";
}

}  // namespace tirv::sim
