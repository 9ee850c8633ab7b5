/*
 * Builds the text of the simulator's event lines and returns each without a line break; nothing
 * here prints or keeps state. The datagram events share one prefix of device, peer and byte count,
 * and each adds its own kind and texts after it. The state, listen and move lines share only the
 * device field. Datagram and error texts go through Quoted, while addresses and numbers are
 * written bare.
 */
#include "sim/OutputLines.h"

#include "protocol/Settings.h"

namespace tirv::sim {

std::string Quoted(std::string_view bytes) {
    return "\"" + Printable(bytes, Backslash::Escape) + "\"";
}

namespace {

// The leading space lets the field follow an event name directly: "listen" plus this gives "listen
// device=...".
std::string DeviceField(std::string_view device) {
    return " device=" + std::string(device);
}

// The byte count is taken before escaping, so the quoted text that follows in a line can be longer
// than the number says.
std::string DatagramFields(std::string_view device, std::string_view direction, std::string_view peer,
                           std::string_view datagram) {
    return DeviceField(device) + " " + std::string(direction) + "=" + std::string(peer) +
           " bytes=" + std::to_string(datagram.size());
}

}  // namespace

std::string ReceiveLine(std::string_view device, std::string_view from, std::string_view datagram,
                        const Outcome& outcome) {
    std::string line = "recv" + DatagramFields(device, "from", from, datagram) + " kind=";
    line += KindName(outcome.kind);
    // The log is joined with one space and an empty one adds nothing, so no double space appears
    // before text.
    if (!outcome.log.empty()) line += " " + outcome.log;
    return line + " text=" + Quoted(datagram);
}

namespace {

// A datagram received but not handled: its kind by its first bytes.
std::string UnhandledLine(std::string_view event, std::string_view device, std::string_view from,
                          std::string_view datagram) {
    return std::string(event) + DatagramFields(device, "from", from, datagram) + " kind=" +
           std::string(KindName(ClassifyDatagram(datagram))) + " text=" + Quoted(datagram);
}

}  // namespace

std::string DropLine(std::string_view device, std::string_view from, std::string_view datagram) {
    return UnhandledLine("drop", device, from, datagram);
}

std::string IgnoreLine(std::string_view device, std::string_view from, std::string_view datagram) {
    return UnhandledLine("ignore", device, from, datagram);
}

std::string SendLine(std::string_view device, std::string_view to, std::string_view datagram) {
    return "send" + DatagramFields(device, "to", to, datagram) + " kind=reply text=" + Quoted(datagram);
}

// The byte count is still that of the unsent reply, but the line ends with the error in place of
// the reply's text.
std::string SendErrorLine(std::string_view device, std::string_view to, std::string_view datagram,
                          std::string_view error) {
    return "send-error" + DatagramFields(device, "to", to, datagram) + " kind=reply error=" + Quoted(error);
}

std::string StateLine(std::string_view device, const DeviceState& state) {
    const DeviceSettings shown = DisplaySettings(state.settings);
    std::string line = "state" + DeviceField(device);
    // The fields come in the order of kSettingsTable, so reordering the table also reorders the
    // line that readers of the output match against.
    for (const Setting& setting : kSettingsTable) {
        const std::string& value = Value(shown, setting.field);
        line += " " + DashedName(setting.field) + "=" + (setting.kind == Setting::Text ? Quoted(value) : value);
    }
    return line + " clock=" + (state.clock ? FormatClock(*state.clock) : "none");
}

std::string ListenLine(std::string_view device, std::uint16_t port, std::uint16_t replyPort) {
    return "listen" + DeviceField(device) + " address=" + std::string(device) + " port=" + std::to_string(port) +
           " reply-port=" + std::to_string(replyPort);
}

std::string MoveLine(std::string_view device, std::string_view address, std::uint16_t port) {
    return "move" + DeviceField(device) + " address=" + std::string(address) + " port=" + std::to_string(port);
}

// The device field holds the address it still answers at, the address field the one it could not
// take.
std::string MoveErrorLine(std::string_view device, std::string_view address, std::string_view error) {
    return "move-error" + DeviceField(device) + " address=" + std::string(address) + " error=" + Quoted(error);
}

}  // namespace tirv::sim
