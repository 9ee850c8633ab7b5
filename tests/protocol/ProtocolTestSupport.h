#pragma once
// Small helpers shared by the protocol tests.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "protocol/DeviceProtocol.h"

namespace tirv {

// Readable failure output for the records compared with EXPECT_EQ.
inline void PrintTo(const DeviceSettings& s, std::ostream* os) {
    *os << "{" << s.TelemetryPort << " | " << s.H323Port << " | " << s.Gateway << " | " << s.IPAddress
        << " | " << s.ControllerIP << " | " << s.NetMask << " | " << s.MAC << "}";
}

inline void PrintTo(const AddressForms& f, std::ostream* os) {
    *os << "{plain " << f.plain << ", padded " << f.padded << "}";
}

}  // namespace tirv

// The message every ConversionError carries for the given text.
inline std::string ConversionMessage(std::string_view text) {
    std::string message = "'";  // appended, not "'" + ...: gcc 12 -O3 warns falsely
    message += text;
    message += "' is not a valid integer value";
    return message;
}

// Runs call, which must fail with ConversionError naming exactly badText.
template <class Call>
void ExpectConversionError(Call&& call, std::string_view badText) {
    try {
        call();
        ADD_FAILURE() << "no ConversionError; expected one for '" << badText << "'";
    } catch (const tirv::ConversionError& error) {
        EXPECT_EQ(error.message(), ConversionMessage(badText));
        EXPECT_STREQ(error.what(), ConversionMessage(badText).c_str());
    }
}
