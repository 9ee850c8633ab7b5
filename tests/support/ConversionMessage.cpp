#include "support/ConversionMessage.h"

namespace tirv::test {

std::string ConversionMessage(std::string_view text) {
    std::string message = "'";  // appended, not "'" + ...: gcc 12 -O3 warns falsely
    message += text;
    message += "' is not a valid integer value";
    return message;
}

}  // namespace tirv::test
