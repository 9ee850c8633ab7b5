// Any reply line: the decoder never fails, writes numeric settings in device
// order up to the first that does not convert, writes each as the decimal
// value of its hex parts, and always sets the MAC to the nineteenth raw field.
// A reply the strict reading takes decodes to the same settings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/DeviceProtocol.h"
#include "FuzzCheck.h"

using namespace tirv;

namespace {

// The nineteen raw fields, split here without TakeField: a missing separator
// yields the whole rest and consumes nothing.
std::array<std::string, 19> RawFields(std::string_view rest) {
    static constexpr char kSeparators[] = "##...#...#...#...#>";
    std::array<std::string, 19> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto at = rest.find(kSeparators[i]);
        if (at == std::string_view::npos) {
            fields[i] = std::string(rest);
        } else {
            fields[i] = std::string(rest.substr(0, at));
            rest.remove_prefix(at + 1);
        }
    }
    std::erase(fields[0], '<');
    return fields;
}

std::optional<std::int32_t> ReadHex(const std::string& part) {
    try {
        return ParseInteger("$" + part);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

// Hex digits as FormatHex writes them: uppercase, no leading zeros.
std::string Canonical(std::string digits) {
    for (char& c : digits) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// Texts that no decoding produces, so a setting left alone is seen.
const DeviceSettings kBefore{"t", "h", "g", "i", "c", "n", "m"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    DeviceSettings settings = kBefore;
    DecodeSettingsReply(text, settings);  // must not throw

    // The strict reading takes only what the lenient one decodes in full, to the same values.
    if (const auto complete = DecodeCompleteReply(text)) {
        FUZZ_CHECK(*complete == settings);
        FUZZ_CHECK(text.front() == '<' && text.back() == '>');
    }

    const std::array<std::string, 19> raw = RawFields(text);
    FUZZ_CHECK(settings.MAC == raw[18]);

    // Raw parts of the six numeric settings, in device order.
    const std::vector<std::vector<std::size_t>> partsOf = {
        {0}, {1}, {2, 3, 4, 5}, {6, 7, 8, 9}, {10, 11, 12, 13}, {14, 15, 16, 17}};
    const std::array<std::string, 6> got = {settings.TelemetryPort, settings.H323Port,
                                           settings.Gateway,       settings.IPAddress,
                                           settings.ControllerIP,  settings.NetMask};
    const std::array<std::string, 6> before = {kBefore.TelemetryPort, kBefore.H323Port,
                                              kBefore.Gateway,       kBefore.IPAddress,
                                              kBefore.ControllerIP,  kBefore.NetMask};
    bool stopped = false;
    for (std::size_t s = 0; s < partsOf.size(); ++s) {
        std::string expected;
        bool converts = true;
        for (std::size_t p : partsOf[s]) {
            const std::optional<std::int32_t> value = ReadHex(raw[p]);
            if (!value) {
                converts = false;
                break;
            }
            if (!expected.empty()) expected += '.';
            expected += std::to_string(*value);
        }
        stopped = stopped || !converts;
        if (stopped) {
            // This one and every later numeric setting are left alone.
            FUZZ_CHECK(got[s] == before[s]);
            continue;
        }
        FUZZ_CHECK(got[s] == expected);

        // Each written group is a decimal text whose hex form is the raw part's digits.
        std::string_view rest = got[s];
        for (std::size_t p : partsOf[s]) {
            const auto dot = rest.find('.');
            const std::string_view group = rest.substr(0, dot);
            FUZZ_CHECK(IsDecimalText(group));
            FUZZ_CHECK(FormatHex(ParseInteger(group)) == Canonical(raw[p]));
            rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        }
    }
    return 0;
}
