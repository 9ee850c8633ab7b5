#pragma once
// The device's messages and the conversions they rest on. Texts are byte
// strings, one byte per character, in the computer's single-byte code page.

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/Failure.h"

namespace tirv {

// The failure of ParseInteger: "'<text>' is not a valid integer value".
class ConversionError : public Failure {
public:
    explicit ConversionError(std::string_view text);
};

// Decimal, or hexadecimal after "$", "x", "X", "0x" or "0X"; leading spaces
// and one sign allowed; 32-bit. Throws ConversionError on anything else.
std::int32_t ParseInteger(std::string_view text);

// ParseInteger without the failure: no result for a text it rejects.
std::optional<std::int32_t> TryParseInteger(std::string_view text);

// A port number: ParseInteger's reading of text (ConversionError as there)
// with a value of 0 to 65535; Failure "'<text>' is not a port number (0 to
// 65535)" otherwise.
std::uint16_t ParsePort(std::string_view text);

// The failure of a port value outside 0 to 65535 that no text stands for.
void CheckPortNumber(std::int32_t port);

// The hexadecimal digits, uppercase as the device writes them.
inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

// Bytes as a program's own output line may show them: printable ASCII as is,
// every other byte (control bytes, escape sequences, CR, LF, the upper half)
// as \xHH. The backslash is \x5C (Backslash::AsHex, tirvctl's terminal
// texts), or the backslash and '"' get a backslash before them
// (Backslash::Escape, the simulator's quoted fields).
enum class Backslash { AsHex, Escape };
std::string Printable(std::string_view bytes, Backslash backslash);

// Uppercase hexadecimal digits of the value read as unsigned 32-bit, no
// leading zeros ("0" for zero).
std::string FormatHex(std::int32_t value);

// An IPv4 address (host byte order) in dotted decimal: "192.168.1.1".
std::string FormatAddress(std::uint32_t address);

// Returns the text before the first separator and shortens working to what
// follows it; without a separator returns all of working and leaves it as is.
std::string TakeField(std::string& working, char separator);

// The device's seven settings as display texts, in the device's order.
struct DeviceSettings {
    std::string TelemetryPort = "0";
    std::string H323Port = "0";
    std::string Gateway = "0.0.0.0";
    std::string IPAddress = "0.0.0.0";
    std::string ControllerIP = "0.0.0.0";
    std::string NetMask = "0.0.0.0";
    std::string MAC = "00:00:00:00:00:00";

    bool operator==(const DeviceSettings&) const = default;
};

// Lenient, silent decoding of a settings reply line: numeric settings are
// written up to the first field that does not convert, the MAC always.
void DecodeSettingsReply(std::string_view text, DeviceSettings& settings);

// The tools' strict reading of a settings reply: only a complete one, "<",
// seven "#"-separated fields, ">": two ports of 1 to 4 hexadecimal digits,
// four addresses of four octets of 1 or 2 hexadecimal digits each, and a MAC
// field of at least one byte without "<" or ">". Its values are those the
// lenient decoder gives; none for anything else (a reply cut short, an extra
// field, a stray byte).
std::optional<DeviceSettings> DecodeCompleteReply(std::string_view text);

// The two hexadecimal forms of a typed dotted decimal address.
struct AddressForms {
    std::string plain;   // each octet in as few digits as it needs
    std::string padded;  // octets below 16 with a leading zero

    bool operator==(const AddressForms&) const = default;
};

// The four values of a typed dotted decimal address: the first three parts
// end at the first three ".", the fourth is the rest, each read by
// ParseInteger (no range check). No result when any part is empty;
// ConversionError when a part is not an integer.
std::optional<std::array<std::int32_t, 4>> AddressOctets(std::string_view text);

// AddressOctets' values in both hexadecimal forms.
std::optional<AddressForms> EncodeAddressOctets(std::string_view text);

// A network mask whose ones all stand before its zeros (0.0.0.0 and
// 255.255.255.255 included); octets must be 0 to 255.
bool IsContiguousNetMask(const std::array<std::int32_t, 4>& octets);

// The prefix length of a contiguous mask (host byte order, ones then zeros:
// 0 to 32); none otherwise.
std::optional<int> PrefixLength(std::uint32_t mask);

// The device's command port: it takes its commands there and answers from it.
inline constexpr std::uint16_t kCommandPort = 4000;

// The longest datagram the device's peers read; one longer is no reply.
inline constexpr std::size_t kMaxDatagramBytes = 8192;

// The read request.
inline constexpr std::string_view kReadRequest = "GO";

// The settings write command; ConversionError when a port text is not an
// integer (the telemetry port is read first).
std::string BuildSettingsWrite(std::string_view telemetryPort, std::string_view h323Port,
                               std::string_view gateway, std::string_view ipAddress,
                               std::string_view controllerIp, std::string_view netMask,
                               std::string_view mac);

// The answer to every datagram the utility's listener receives, which the
// device sees after each of its replies: Replied from <host name> to "<data>".
std::string EchoText(std::string_view hostName, std::string_view data);

// The local clock's reading of time (now when none is given), as the clock
// command and the journal take it.
std::tm LocalTime(std::time_t time = std::time(nullptr));

// The clock command for one reading of the local clock (29 characters).
std::string BuildClockCommand(const std::tm& localTime);

}  // namespace tirv
