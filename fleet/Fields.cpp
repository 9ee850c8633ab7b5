#include "fleet/Fields.h"

#include "protocol/Failure.h"

namespace tirv::fleet {

// Ports and addresses are parsed and printed again, so equal values end up with equal text.
// Address is the case that leaves the switch and runs the code below it.
Checked<std::string> CheckFieldValue(Field field, std::string_view text) {
    switch (SettingOf(field).kind) {
        case Setting::Port: {
            const auto port = CheckPort(text);
            if (!port.value) return {{}, port.error};
            return {std::to_string(*port.value), {}};
        }
        case Setting::Text: return CheckMac(text);
        case Setting::Address: break;
    }
    const auto address = CheckAddress(text);
    if (!address.value) return {{}, address.error};
    return {FormatAddress(*address.value), {}};
}

// Only an absent optional keeps the device's value; one that holds an empty string still replaces
// it.
DeviceSettings Merge(const DeviceSettings& read, const SettingsChange& change) {
    DeviceSettings merged = read;
    for (const Field field : kFields) {
        if (change[field]) Value(merged, field) = *change[field];
    }
    return merged;
}

std::optional<SubnetEnds> SubnetEndsOf(std::uint32_t ip, std::uint32_t mask) {
    const auto prefix = PrefixLength(mask);
    if (!prefix || *prefix < 1 || *prefix > 30) return std::nullopt;
    return SubnetEnds{ip & mask, (ip & mask) | ~mask};
}

SettingsProblems CheckNewSettings(const DeviceSettings& s, const std::optional<DeviceSettings>& before) {
    SettingsProblems problems;
    // Given values were checked as they came; one that fails here is the
    // device's own, which a write would send back as it is.
    for (const Field field : kFields) {
        const auto checked = CheckFieldValue(field, Value(s, field));
        if (!checked.value) {
            problems.fatal = std::string(ColumnName(field)) + " " + checked.error +
                             ": the device's own value cannot be written back; give " + std::string(OptionName(field)) +
                             " (apply: a " + std::string(ColumnName(field)) + " column) to replace it";
            return problems;
        }
    }
    const auto ip = CheckAddress(s.IPAddress);
    const auto mask = CheckAddress(s.NetMask);
    const auto gateway = CheckAddress(s.Gateway);
    // A conflict like another device's address: no --force lifts it. A device
    // found so is left to the write that mends it.
    const bool addressesWritten = !before || before->IPAddress != s.IPAddress || before->Gateway != s.Gateway;
    if (addressesWritten && *gateway.value != 0 && *ip.value == *gateway.value) {
        problems.fatal = "ip_address " + s.IPAddress + " is the gateway's address too: a device cannot be its own gateway";
        return problems;
    }
    const auto prefix = PrefixLength(*mask.value);
    if (!prefix || *prefix == 0) {
        problems.forceable.push_back("netmask " + s.NetMask + " is not a contiguous mask of 1 to 32 bits");
    }
    const std::uint32_t network = *ip.value & *mask.value;
    if (const auto ends = SubnetEndsOf(*ip.value, *mask.value)) {
        if (*ip.value == ends->network) {
            problems.forceable.push_back("ip_address " + s.IPAddress + " is the network address of " +
                                         FormatAddress(network) + "/" + std::to_string(*prefix));
        } else if (*ip.value == ends->broadcast) {
            problems.forceable.push_back("ip_address " + s.IPAddress + " is the broadcast address of " +
                                         FormatAddress(network) + "/" + std::to_string(*prefix));
        }
    }
    // 0.0.0.0 is no gateway at all, which a device on its own subnet may have.
    if (*gateway.value != 0 && (*gateway.value & *mask.value) != network) {
        problems.forceable.push_back("gateway " + s.Gateway + " is outside the subnet " + FormatAddress(network) +
                                     " of ip_address " + s.IPAddress + " and netmask " + s.NetMask);
    }
    return problems;
}

std::string BuildWriteCommand(const DeviceSettings& s) {
    const auto padded = [](const std::string& address) {
        const auto forms = EncodeAddressOctets(address);
        if (!forms) throw Failure(Quote(address) + " has an empty part");
        return forms->padded;
    };
    // The order is gateway, IP, controller, mask; all four are plain strings, so a swapped pair
    // would still compile.
    return BuildSettingsWrite(s.TelemetryPort, s.H323Port, padded(s.Gateway), padded(s.IPAddress),
                              padded(s.ControllerIP), padded(s.NetMask), s.MAC);
}

// Compares text, not meaning: "06024" and "6024" differ, so both sides should be in the checked
// form.
std::vector<Field> DifferingFields(const DeviceSettings& a, const DeviceSettings& b) {
    std::vector<Field> differing;
    for (const Field field : kFields) {
        if (Value(a, field) != Value(b, field)) differing.push_back(field);
    }
    return differing;
}

}  // namespace tirv::fleet
