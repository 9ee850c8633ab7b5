#pragma once
// Readable failure output for the protocol's records, and the check that a
// conversion fails with the message naming the bad text.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "protocol/DeviceProtocol.h"
#include "support/ConversionMessage.h"

namespace tirv {

inline void PrintTo(const DeviceSettings& s, std::ostream* os) {
    *os << "{" << s.TelemetryPort << " | " << s.H323Port << " | " << s.Gateway << " | " << s.IPAddress
        << " | " << s.ControllerIP << " | " << s.NetMask << " | " << s.MAC << "}";
}

inline void PrintTo(const AddressForms& f, std::ostream* os) {
    *os << "{plain " << f.plain << ", padded " << f.padded << "}";
}

namespace test {

// Runs call, which must fail with ConversionError naming exactly badText.
template <class Call>
void ExpectConversionError(Call&& call, std::string_view badText) {
    try {
        call();
        ADD_FAILURE() << "no ConversionError; expected one for '" << badText << "'";
    } catch (const ConversionError& error) {
        EXPECT_EQ(error.message(), ConversionMessage(badText));
        EXPECT_STREQ(error.what(), ConversionMessage(badText).c_str());
    }
}

}  // namespace test
}  // namespace tirv
