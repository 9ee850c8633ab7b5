#pragma once

#include <string>
#include <string_view>

namespace tirv::test {

// The message every ConversionError carries for the given text.
std::string ConversionMessage(std::string_view text);

}  // namespace tirv::test
