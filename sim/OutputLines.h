#pragma once
// The simulator's output lines: one line per event, fields written as
// key=value, values with spaces or arbitrary bytes quoted.

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/DeviceState.h"

namespace tirv::sim {

// Printable ASCII as is, except '"' and '\' which get a backslash; every other
// byte as \xHH.
std::string EscapeText(std::string_view bytes);

// The escaped text between double quotes.
std::string Quoted(std::string_view bytes);

// recv from=<ip:port> bytes=<n> kind=<kind> [fields] text="<escaped>"
std::string ReceiveLine(std::string_view from, std::string_view datagram, const Outcome& outcome);

// send to=<ip:port> bytes=<n> kind=reply text="<escaped>"
std::string SendLine(std::string_view to, std::string_view datagram);

// send-error to=<ip:port> bytes=<n> kind=reply error="<text>"
std::string SendErrorLine(std::string_view to, std::string_view datagram, std::string_view error);

// state telemetry-port=... h323-port=... gateway=... ip-address=...
// controller-ip=... netmask=... mac="..." clock=none|<clock> weekday=<n>
std::string StateLine(const DeviceState& state);

// listen address=<ip> port=<n> reply-port=<n>
std::string ListenLine(std::string_view address, std::uint16_t port, std::uint16_t replyPort);

}  // namespace tirv::sim
