// Any text: the reader either fails naming the whole text, or its value
// survives being written back in decimal and in hex.

#include <cstdint>
#include <string>

#include "protocol/DeviceProtocol.h"
#include "FuzzCheck.h"

using namespace tirv;

namespace {

bool Fails(std::string_view text) {
    try {
        (void)ParseInteger(text);
        return false;
    } catch (const ConversionError& error) {
        FUZZ_CHECK(error.message() == ConversionMessage(text));
        return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string text(AsText(data, size));
    std::int32_t value = 0;
    try {
        value = ParseInteger(text);
    } catch (const ConversionError& error) {
        FUZZ_CHECK(error.message() == ConversionMessage(text));
        // A leading space never makes a bad text good.
        FUZZ_CHECK(Fails(" " + text));
        return 0;
    }

    FUZZ_CHECK(ParseInteger(std::to_string(value)) == value);
    const std::string hex = FormatHex(value);
    FUZZ_CHECK(!hex.empty() && hex.size() <= 8);
    FUZZ_CHECK(hex == "0" || hex[0] != '0');
    for (char c : hex) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    FUZZ_CHECK(ParseInteger("$" + hex) == value);
    FUZZ_CHECK(ParseInteger("0x" + hex) == value);

    // Leading spaces are skipped; nothing may follow the digits.
    FUZZ_CHECK(ParseInteger(" " + text) == value);
    FUZZ_CHECK(Fails(text + " "));
    FUZZ_CHECK(Fails(text + "\t"));
    return 0;
}
