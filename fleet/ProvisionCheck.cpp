/*
 * Turns the typed options of a provisioning run into parsed addresses, masks and field values,
 * stopping at the first one it refuses. The order matters, since later steps use earlier results:
 * the pool is compared with the parsed factory address, and the pool's subnet comes from the
 * checked netmask field. This computer's own addresses are looked at last, and a subnet it is not
 * on gives a warning, not a refusal, unless the factory subnet has no address to offer.
 */
#include "fleet/ProvisionCheck.h"

#include "fleet/ProvisionLink.h"

namespace tirv::fleet {

namespace {

std::string Subnet(std::uint32_t address, std::uint32_t mask) {
    return FormatAddress(address & mask) + "/" + std::to_string(*PrefixLength(mask));
}

}  // namespace

ProvisionCheck CheckProvision(const ProvisionInput& input, const std::string& arpUnavailable) {
    ProvisionCheck check;
    // Returns a copy of check as filled so far, so a refusal still carries the values parsed
    // before it; later ones keep their defaults.
    const auto refuse = [&check](std::string option, std::string text, std::optional<Field> field = std::nullopt) {
        check.problem = ProvisionProblem{std::move(option), field, std::move(text)};
        return check;
    };
    const auto factory = CheckAddress(input.factory);
    if (!factory.value) return refuse("--factory", factory.error);
    check.factory = *factory.value;
    const auto mask = CheckAddress(input.factoryNetmask);
    if (!mask.value) return refuse("--factory-netmask", mask.error);
    const auto prefix = PrefixLength(*mask.value);
    // A /0 mask would make any local address but the factory's own match in HasLocalAddressIn. A
    // /31 leaves LocalCandidates nothing: its broadcast is network + 1, and candidates must lie
    // below that.
    if (!prefix || *prefix == 0 || *prefix > 30) {
        return refuse("--factory-netmask", Quote(input.factoryNetmask) + " is no network mask of /1 to /30");
    }
    check.factoryMask = *mask.value;
    const auto pool = ParsePool(input.pool);
    if (!pool.value) return refuse("--pool", pool.error);
    check.pool = *pool.value;
    for (const std::uint32_t address : check.pool) {
        if (address == check.factory) {
            return refuse("--pool", "it holds the factory address " + input.factory + ", which every new device answers at");
        }
    }
    for (const Field field : kFields) {
        if (!input.fields[field]) continue;
        if (field == Field::IPAddress || field == Field::MAC) {
            return refuse(OptionName(field), "not given to new devices: the pool gives the IP address, the MAC is each device's",
                          field);
        }
        const auto value = CheckFieldValue(field, *input.fields[field]);
        if (!value.value) return refuse(OptionName(field), value.error, field);
        check.change[field] = *value.value;
    }

    if (!HasLocalAddressIn(check.factory, check.factoryMask)) {
        check.factoryCandidates = LocalCandidates(check.factory, check.factoryMask, check.factory);
        if (check.factoryCandidates.empty()) {
            return refuse("--factory-netmask", Subnet(check.factory, check.factoryMask) + " has no address for this computer");
        }
        check.factoryWarning = "no address of this computer is on the factory address's subnet " +
                               Subnet(check.factory, check.factoryMask) + ", so no device there can answer: add one with '" +
                               AddAddressCommand(check.factoryCandidates.front(), check.factoryMask,
                                                 RouteInterface(check.factory)) +
                               "'";
    }
    // The dereference relies on the loop above having accepted the netmask. Without one given, the
    // mask is /24.
    const std::uint32_t poolMask = check.change[Field::NetMask] ? *CheckAddress(*check.change[Field::NetMask]).value
                                                                : 0xFFFF'FF00u;
    const std::uint32_t first = check.pool.front();
    // The prefix tests come first because Subnet below needs a valid mask. Only the pool's first
    // address is judged.
    if (PrefixLength(poolMask) && *PrefixLength(poolMask) > 0 && !HasLocalAddressIn(first, poolMask)) {
        const auto candidates = LocalCandidates(first, poolMask, first);
        std::string fix;
        // A mask such as /31 yields no candidates; the warning then stands without a command.
        if (!candidates.empty()) {
            fix = ": add one with '" + AddAddressCommand(candidates.back(), poolMask, RouteInterface(first)) + "'";
        }
        check.poolWarning = "no address of this computer is on the pool's subnet " + Subnet(first, poolMask) +
                            ", so the read-back at a new address will likely fail" + fix;
    }
    if (!arpUnavailable.empty()) {
        check.probeWarning =
            arpUnavailable + ": an address of the pool is probed with GO only, so a host that is no device is not seen";
    }
    return check;
}

}  // namespace tirv::fleet
