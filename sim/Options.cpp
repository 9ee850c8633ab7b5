#include "sim/Options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <functional>
#include <map>

namespace tirv::sim {

namespace {

// A setter returns an error text, empty when the value was taken.
using Setter = std::function<std::string(Options&, const std::string&)>;

std::string Invalid(const std::string& value, std::string_view what) {
    return "'" + value + "' is not " + std::string(what);
}

std::optional<std::uint16_t> ReadPort(const std::string& text, std::int32_t lowest) {
    const auto value = ReadInteger(text);
    if (!value || *value < lowest || *value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

Setter ListenPort(std::uint16_t Options::*field, std::int32_t lowest) {
    return [field, lowest](Options& options, const std::string& text) {
        const auto port = ReadPort(text, lowest);
        if (!port) return Invalid(text, lowest == 0 ? "a port 0 to 65535" : "a port 1 to 65535");
        options.*field = *port;
        return std::string();
    };
}

Setter SettingsPort(std::int32_t DeviceValues::*field) {
    return [field](Options& options, const std::string& text) {
        const auto port = ReadPort(text, 0);
        if (!port) return Invalid(text, "a port 0 to 65535");
        options.settings.*field = *port;
        return std::string();
    };
}

Setter SettingsAddress(std::size_t index) {
    return [index](Options& options, const std::string& text) {
        const auto address = ParseAddress(text, Digits::Decimal);
        const auto outOfRange = [](std::int32_t octet) { return octet < 0 || octet > 255; };
        if (!address || std::ranges::any_of(*address, outOfRange)) {
            return Invalid(text, "a dotted decimal address");
        }
        options.settings.addresses[index] = *address;
        return std::string();
    };
}

const std::map<std::string, Setter, std::less<>>& Setters() {
    static const std::map<std::string, Setter, std::less<>> setters = {
        {"--address",
         [](Options& options, const std::string& text) {
             in_addr parsed{};
             if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return Invalid(text, "an IPv4 address");
             options.address = text;
             return std::string();
         }},
        {"--port", ListenPort(&Options::port, 0)},
        {"--reply-port", ListenPort(&Options::replyPort, 1)},
        {"--settings",
         [](Options& options, const std::string& text) {
             auto parsed = ParseSettingsText(text);
             if (!parsed.value) return "'" + text + "': " + parsed.error;
             options.settings = std::move(*parsed.value);
             return std::string();
         }},
        {"--telemetry-port", SettingsPort(&DeviceValues::telemetryPort)},
        {"--h323-port", SettingsPort(&DeviceValues::h323Port)},
        {"--gateway", SettingsAddress(0)},
        {"--ip-address", SettingsAddress(1)},
        {"--controller-ip", SettingsAddress(2)},
        {"--netmask", SettingsAddress(3)},
        {"--mac",
         [](Options& options, const std::string& text) {
             // A ">" would end the reply early on the utility's side.
             if (text.find('>') != std::string::npos) return "'" + text + "' holds '>'";
             options.settings.mac = text;
             return std::string();
         }},
    };
    return setters;
}

}  // namespace

Parsed<Options> ParseOptions(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
            return {options, {}};
        }
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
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
        const std::string error = setter->second(options, value);
        if (!error.empty()) return {{}, name + ": " + error};
    }
    return {options, {}};
}

std::string_view UsageText() {
    return R"(Usage: tirv-device-sim [options]

Plays the device's side of the UDP settings protocol: answers "GO" with its
settings reply, takes settings write commands ("<...>") and clock commands
("USTTIME<YY*MM*DD*0W*hh*mm*ss>"), and ignores the utility's echo texts.

Options (each also as --name=value; later settings override earlier ones):
  --address IPV4        address to listen on (default 127.0.0.1)
  --port N              UDP port to listen on, 0 for any free one (default 4000)
  --reply-port N        port of the sender's address that replies go to
                        (default 4000, the utility's device command port)
  --settings TEXT       starting settings in the reply layout (default
                        <1788#1789#C0.A8.77.1#C0.A8.77.8D#C0.A8.77.F0#FF.FF.FF.0#00-AC-6E-24-18-02>)
  --telemetry-port N    starting telemetry port, decimal 0 to 65535
  --h323-port N         starting H323 port, decimal 0 to 65535
  --gateway A.B.C.D     starting gateway, dotted decimal
  --ip-address A.B.C.D  starting IP address
  --controller-ip A.B.C.D  starting handset-controller IP address
  --netmask A.B.C.D     starting network mask
  --mac TEXT            starting MAC text (any text without '>')
  -h, --help            show this help

Output: one line on stdout per event, flushed at once; fields are key=value,
quoted values escape '"' and '\' with a backslash and every byte outside
printable ASCII as \xHH.
  listen address=IP port=N reply-port=N
  state telemetry-port=N h323-port=N gateway=A.B.C.D ip-address=A.B.C.D
        controller-ip=A.B.C.D netmask=A.B.C.D mac="..." clock=none
        (or clock=YYYY-MM-DDThh:mm:ss weekday=N); at start and after every
        accepted write or clock command; values decimal, as the utility shows them
  recv from=IP:PORT bytes=N kind=KIND [...] text="..."
        kind=read | kind=echo | kind=unknown
        kind=write result=ok | kind=write result=error reason="..."
        kind=clock result=ok clock=YYYY-MM-DDThh:mm:ss weekday=N
        kind=clock result=error reason="..."
  send to=IP:PORT bytes=N kind=reply text="..."
  send-error to=IP:PORT bytes=N kind=reply error="..."
  stop signal=SIGINT|SIGTERM

Exit status: 0 after SIGINT or SIGTERM or --help, 1 when the socket cannot
be bound, 2 for bad arguments.
)";
}

}  // namespace tirv::sim
