/*
 * Checks the text of a numeric option against its row of the table: the two port options go
 * through CheckPort, the others through CheckNumber's range.
 */
#include "fleet/Options.h"

#include "fleet/Values.h"

namespace tirv::fleet {

Checked<long long> CheckOption(Option option, std::string_view text) {
    const NumberOption& number = OptionOf(option);
    if (option == Option::Port || option == Option::ReplyPort) {
        const auto port = CheckPort(text, static_cast<std::uint16_t>(number.low));
        return {port.value ? std::optional<long long>(*port.value) : std::nullopt, port.error};
    }
    return CheckNumber(text, number.low, number.high);
}

}  // namespace tirv::fleet
