#pragma once
// A value read from outside text, or the reason there is none.

#include <optional>
#include <string>

namespace tirv {

// A value, or the reason there is none ("'70000' is not a port 0 to 65535").
template <class T>
struct Checked {
    std::optional<T> value;
    std::string error;
};

}  // namespace tirv
