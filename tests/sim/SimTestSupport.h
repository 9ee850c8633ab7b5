#pragma once
// Readable failure output for the simulator's records.

#include <ostream>

#include "sim/DeviceState.h"
#include "sim/OutputLines.h"

namespace tirv::sim {

inline void PrintTo(const DeviceValues& v, std::ostream* os) {
    *os << BuildSettingsReply(v);
}

inline void PrintTo(const DeviceClock& c, std::ostream* os) {
    *os << FormatClock(c);
}

inline void PrintTo(const DeviceState& s, std::ostream* os) {
    *os << StateLine("(device)", s);
}

}  // namespace tirv::sim
