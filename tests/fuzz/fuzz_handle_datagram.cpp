// Any datagram the simulated device receives: it never throws, answers only
// exactly "GO", changes nothing unless it takes a well-formed write or clock
// command, and after a taken write the answer to the next "GO" decodes, as
// the utility decodes it, to exactly the values the device kept.
//
// The input is handled once whole, then split at every 0x1E byte into a
// sequence of datagrams handled one after another by one device.

#include <string>
#include <string_view>

#include "sim/DeviceState.h"
#include "FuzzCheck.h"

using namespace tirv;
using namespace tirv::sim;

namespace {

constexpr char kSplit = '\x1E';

// Texts that no decoding produces, so a setting left alone is seen.
const DeviceSettings kUndecoded{"t", "h", "g", "i", "c", "n", "m"};

DatagramKind ExpectedKind(std::string_view datagram) {
    if (datagram == kReadRequest) return DatagramKind::Read;
    if (datagram.starts_with("Replied from ")) return DatagramKind::Echo;
    if (datagram.starts_with("USTTIME")) return DatagramKind::Clock;
    if (datagram.starts_with('<')) return DatagramKind::Write;
    return DatagramKind::Unknown;
}

Outcome Handle(DeviceState& state, std::string_view datagram) {
    try {
        return HandleDatagram(state, datagram);
    } catch (...) {
        FUZZ_CHECK(false && "HandleDatagram threw");
    }
    return {};
}

// The device answers GO with its settings, and the utility's decoder shows
// exactly those; nothing changes.
void CheckReadBack(DeviceState& state) {
    const DeviceState before = state;
    const Outcome read = Handle(state, kReadRequest);
    FUZZ_CHECK(state == before);
    FUZZ_CHECK(read.kind == DatagramKind::Read && !read.changed);
    FUZZ_CHECK(read.reply.has_value());
    FUZZ_CHECK(*read.reply == BuildSettingsReply(state.settings));
    DeviceSettings decoded = kUndecoded;
    DecodeSettingsReply(*read.reply, decoded);
    FUZZ_CHECK(decoded == DisplaySettings(state.settings));
}

void CheckOne(DeviceState& state, std::string_view datagram) {
    const DeviceState before = state;
    const Outcome outcome = Handle(state, datagram);

    FUZZ_CHECK(outcome.kind == ExpectedKind(datagram));
    FUZZ_CHECK(outcome.reply.has_value() == (datagram == kReadRequest));
    if (!outcome.changed) {
        FUZZ_CHECK(state == before);
        if (outcome.kind == DatagramKind::Read) FUZZ_CHECK(*outcome.reply == BuildSettingsReply(state.settings));
        return;
    }
    switch (outcome.kind) {
        case DatagramKind::Write: {
            const Checked<DeviceValues> parsed = ParseSettingsText(datagram);
            FUZZ_CHECK(parsed.value.has_value());
            FUZZ_CHECK(state.settings == *parsed.value);
            FUZZ_CHECK(state.clock == before.clock);
            CheckReadBack(state);
            break;
        }
        case DatagramKind::Clock: {
            FUZZ_CHECK(datagram.size() == 29);
            const Checked<DeviceClock> parsed = ParseClockCommand(datagram);
            FUZZ_CHECK(parsed.value.has_value());
            FUZZ_CHECK(state.clock == parsed.value);
            FUZZ_CHECK(state.settings == before.settings);
            break;
        }
        default:
            FUZZ_CHECK(false && "a datagram that is neither a write nor a clock command changed the device");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = AsText(data, size);
    {
        DeviceState state;
        CheckOne(state, input);
    }
    DeviceState state;
    std::string_view rest = input;
    for (;;) {
        const auto at = rest.find(kSplit);
        CheckOne(state, rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    CheckReadBack(state);
    return 0;
}
