// Any host text of the UDP client, resolved with a resolver that only records
// its look-ups: "LOCALHOST" in any letter case and four dotted parts of 0..255
// never ask it; every other text asks it exactly once, with the text itself
// (the empty text with the local host name), and its answer or failure comes
// back unchanged.
//
// The input's first bytes also build a dotted text in the integer reader's
// other forms ("$FF", "0x0a", " +7", "007"), which must give those octets.

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "protocol/DeviceProtocol.h"
#include "FuzzCheck.h"
#include "net/Resolver.h"
#include "net/SocketErrors.h"
#include "net/UdpClient.h"

using namespace tirv;

namespace {

constexpr const char* kHostName = "fuzz-host";

// Never the system: a made-up address, or a failure for some names.
class RecordingResolver final : public Resolver {
public:
    mutable std::vector<std::string> calls;

    std::string HostName() const override { return kHostName; }
    in_addr LookupHost(const std::string& name) const override {
        calls.push_back(name);
        if (name.size() % 3 == 0) throw ESocketError::FromCode(WSAHOST_NOT_FOUND);
        in_addr address{};
        address.s_addr = htonl(0xC6336400u | static_cast<std::uint32_t>(name.size() & 0xFF));  // 198.51.100.x
        return address;
    }
    std::vector<std::string> HostAddresses() const override { return {}; }
    std::vector<std::string> InterfaceAddresses() const override { return {}; }
    bool IsOnLocalSubnet(std::uint32_t) const override { return true; }
};

// The address the four dotted parts spell, when each reads as 0..255. The
// parts end at the first three dots; the fourth is the whole rest.
std::optional<std::uint32_t> DottedModel(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size() && parts.size() < 3; ++i) {
        if (text[i] != '.') continue;
        parts.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    if (parts.size() < 3) return std::nullopt;
    parts.push_back(text.substr(start));

    const auto octet = [](std::string_view part) -> std::optional<std::uint32_t> {
        try {
            const std::int32_t value = ParseInteger(part);
            if (value >= 0 && value <= 255) return static_cast<std::uint32_t>(value);
        } catch (const ConversionError&) {
        }
        return std::nullopt;
    };
    std::uint32_t address = 0;
    for (const auto part : parts) {
        const auto value = octet(part);
        if (!value) return std::nullopt;
        address = address << 8 | *value;
    }
    return address;
}

bool IsLocalhostModel(std::string_view text) {
    if (text.size() != 9) return false;
    for (std::size_t i = 0; i < 9; ++i) {
        const char c = text[i];
        if (c != "LOCALHOST"[i] && c != "localhost"[i]) return false;
    }
    return true;
}

// One octet in the form that selector picks.
std::string OctetText(unsigned value, unsigned selector) {
    char text[16];
    switch (selector % 8) {
        case 0: std::snprintf(text, sizeof text, "%u", value); break;
        case 1: std::snprintf(text, sizeof text, "  +%u", value); break;
        case 2: std::snprintf(text, sizeof text, "00%u", value); break;
        case 3: std::snprintf(text, sizeof text, "$%X", value); break;
        case 4: std::snprintf(text, sizeof text, "x%x", value); break;
        case 5: std::snprintf(text, sizeof text, "0X%02X", value); break;
        case 6: std::snprintf(text, sizeof text, " 0x000%x", value); break;
        default: std::snprintf(text, sizeof text, value == 0 ? "-0" : "+$%x", value); break;
    }
    return text;
}

void CheckBuiltDottedText(const unsigned char* data, std::size_t size) {
    if (size < 8) return;
    std::string text;
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) text += '.';
        text += OctetText(data[i], data[4 + i]);
        expected = expected << 8 | data[i];
    }
    const RecordingResolver resolver;
    const in_addr got = ResolveUdpHost(text, resolver);
    FUZZ_CHECK(resolver.calls.empty());
    FUZZ_CHECK(ntohl(got.s_addr) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    CheckBuiltDottedText(data, size);

    const RecordingResolver resolver;
    std::optional<in_addr> got;
    std::optional<ESocketError> failure;
    try {
        got = ResolveUdpHost(text, resolver);
    } catch (const ESocketError& error) {
        failure = error;
    }

    if (IsLocalhostModel(text)) {
        FUZZ_CHECK(got && ntohl(got->s_addr) == INADDR_LOOPBACK);
        FUZZ_CHECK(resolver.calls.empty());
        return 0;
    }
    if (const auto dotted = DottedModel(text)) {
        FUZZ_CHECK(got && ntohl(got->s_addr) == *dotted);
        FUZZ_CHECK(resolver.calls.empty());
        return 0;
    }
    const std::string asked = text.empty() ? std::string(kHostName) : std::string(text);
    FUZZ_CHECK(resolver.calls.size() == 1);
    FUZZ_CHECK(resolver.calls[0] == asked);
    if (asked.size() % 3 == 0) {
        FUZZ_CHECK(failure && failure->code() == WSAHOST_NOT_FOUND && !got);
    } else {
        FUZZ_CHECK(got && !failure);
        FUZZ_CHECK(ntohl(got->s_addr) == (0xC6336400u | static_cast<std::uint32_t>(asked.size() & 0xFF)));
    }
    return 0;
}
