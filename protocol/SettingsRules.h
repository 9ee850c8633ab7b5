#pragma once
// The rules every address and MAC text passes before a write carries it,
// whoever supplies it: the technician, a file or the device itself.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tirv {

// The octets of four dot-separated parts of 1 to 3 decimal digits each, 0 to
// 255: no sign, space, prefix or empty part. Nothing for any other text.
std::optional<std::array<std::uint8_t, 4>> DecimalAddressOctets(std::string_view text);

// Why text is no address a write may carry
// ("'1.2.3' is not an IPv4 address of four octets 0 to 255"), or nothing.
std::optional<std::string> AddressProblem(std::string_view text);

// The device's MAC text is its own, but the write command frames it: it must
// be 1 to 64 characters without "#", "<", ">" or a control character (0 to
// 31, 127). Why text breaks that rule, or nothing.
std::optional<std::string> MacProblem(std::string_view text);

}  // namespace tirv
