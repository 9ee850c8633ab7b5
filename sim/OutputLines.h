#pragma once
// The simulator's output lines: one line per event, fields written as
// key=value, values with spaces or arbitrary bytes quoted. Every line about
// a device names it first, as device=<the address it answers at>.

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/DeviceState.h"

namespace tirv::sim {

// The text between double quotes, escaped by Printable(bytes, Backslash::Escape).
std::string Quoted(std::string_view bytes);

// recv device=<ip> from=<ip:port> bytes=<n> kind=<kind> [fields] text="<escaped>"
std::string ReceiveLine(std::string_view device, std::string_view from, std::string_view datagram,
                        const Outcome& outcome);

// drop device=<ip> from=<ip:port> bytes=<n> kind=<kind> text="<escaped>"
std::string DropLine(std::string_view device, std::string_view from, std::string_view datagram);

// ignore device=<ip> from=<ip:port> bytes=<n> kind=<kind> text="<escaped>"
std::string IgnoreLine(std::string_view device, std::string_view from, std::string_view datagram);

// send device=<ip> to=<ip:port> bytes=<n> kind=reply text="<escaped>"
std::string SendLine(std::string_view device, std::string_view to, std::string_view datagram);

// send-error device=<ip> to=<ip:port> bytes=<n> kind=reply error="<text>"
std::string SendErrorLine(std::string_view device, std::string_view to, std::string_view datagram,
                          std::string_view error);

// state device=<ip> telemetry-port=... h323-port=... gateway=... ip-address=...
// controller-ip=... netmask=... mac="..." clock=none|<clock> weekday=<n>
std::string StateLine(std::string_view device, const DeviceState& state);

// listen device=<ip> address=<ip> port=<n> reply-port=<n>
std::string ListenLine(std::string_view device, std::uint16_t port, std::uint16_t replyPort);

// move device=<old ip> address=<new ip> port=<n>
std::string MoveLine(std::string_view device, std::string_view address, std::uint16_t port);

// move-error device=<ip> address=<wanted> error="<text>"
std::string MoveErrorLine(std::string_view device, std::string_view address, std::string_view error);

}  // namespace tirv::sim
