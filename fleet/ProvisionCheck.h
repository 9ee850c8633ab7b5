#pragma once
// The one check of a provisioning station's options, for tirvctl provision
// and the Provision page alike: the factory address and its netmask, the
// pool, the fields given, and what the technician is told before the start
// (this computer on neither subnet, ARP probes not to be had).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fleet/Fields.h"
#include "fleet/Provision.h"

namespace tirv::fleet {

// The options as typed.
struct ProvisionInput {
    std::string factory = kFactoryAddress;
    std::string factoryNetmask = kFactoryNetmask;
    std::string pool;
    SettingsChange fields;  // the fields given; the IP address comes from the pool, the MAC stays each device's
};

// A value refused: its option ("--pool", or the field's option), the field
// it sets when it is one of the seven, and why.
struct ProvisionProblem {
    std::string option;
    std::optional<Field> field;
    std::string text;
    std::string Message() const { return option + ": " + text; }
};

struct ProvisionCheck {
    std::optional<ProvisionProblem> problem;  // the first value refused; none: the rest holds
    std::uint32_t factory = 0;
    std::uint32_t factoryMask = 0;
    std::vector<std::uint32_t> pool;
    SettingsChange change;  // checked, in the device's form
    // No address of this computer lies on the factory address's subnet: the
    // warning with the command that adds one, and the addresses it may take.
    std::optional<std::string> factoryWarning;
    std::vector<std::uint32_t> factoryCandidates;
    // Nor on the pool's subnet (the netmask given, else /24), where the
    // read-back at a new address goes.
    std::optional<std::string> poolWarning;
    // The probe's fallback to GO alone, when ARP probes cannot be sent.
    std::optional<std::string> probeWarning;
};

// arpUnavailable: ArpProbe::Unavailable() of the probe the station will use.
ProvisionCheck CheckProvision(const ProvisionInput& input, const std::string& arpUnavailable);

}  // namespace tirv::fleet
