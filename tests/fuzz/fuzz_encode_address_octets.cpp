// Any typed address: no result only for an empty part, a failure names the
// first part that is no integer, and the padded form is the plain form with
// "0" before each group whose value is below 16.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/DeviceProtocol.h"
#include "FuzzCheck.h"

using namespace tirv;

namespace {

// The four parts, split here without TakeField.
std::array<std::string, 4> Parts(std::string_view text) {
    std::array<std::string, 4> parts;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if (dot == std::string_view::npos) {
            parts[i] = std::string(text);
        } else {
            parts[i] = std::string(text.substr(0, dot));
            text.remove_prefix(dot + 1);
        }
    }
    parts[3] = std::string(text);
    return parts;
}

std::optional<std::int32_t> Read(const std::string& part) {
    try {
        return ParseInteger(part);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = AsText(data, size);
    const std::array<std::string, 4> parts = Parts(text);
    bool anyEmpty = false;
    for (const auto& part : parts) anyEmpty = anyEmpty || part.empty();

    std::optional<AddressForms> forms;
    try {
        forms = EncodeAddressOctets(text);
    } catch (const ConversionError& error) {
        FUZZ_CHECK(!anyEmpty);
        std::size_t bad = 0;
        while (bad < 4 && Read(parts[bad])) ++bad;
        FUZZ_CHECK(bad < 4);
        FUZZ_CHECK(error.message() == ConversionMessage(parts[bad]));
        return 0;
    }
    if (!forms) {
        FUZZ_CHECK(anyEmpty);
        return 0;
    }
    FUZZ_CHECK(!anyEmpty);

    std::string plain, padded;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<std::int32_t> value = Read(parts[i]);
        FUZZ_CHECK(value.has_value());
        if (i > 0) {
            plain += '.';
            padded += '.';
        }
        plain += FormatHex(*value);
        padded += (*value < 16 ? "0" : "") + FormatHex(*value);
    }
    FUZZ_CHECK(forms->plain == plain);
    FUZZ_CHECK(forms->padded == padded);
    return 0;
}
