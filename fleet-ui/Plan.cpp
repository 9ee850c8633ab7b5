#include "fleet-ui/Plan.h"

#include "fleet/Write.h"

namespace tirv::fleetui {

std::vector<PlannedWrite> PlanWrites(const std::vector<PlanInput>& rows) {
    std::vector<PlannedWrite> plan;
    fleet::AddressClaims claims;
    for (const PlanInput& row : rows) {
        PlannedWrite write{row.host, row.known, fleet::Merge(row.known, row.change), row.change, {}, {}, {}};
        const fleet::SettingsProblems problems = fleet::CheckNewSettings(write.after, write.before);
        if (problems.fatal) {
            write.refusal = *problems.fatal;
        } else if (!problems.forceable.empty()) {
            for (const auto& problem : problems.forceable) {
                write.refusal += (write.refusal.empty() ? "" : "; ") + problem;
            }
        } else if (write.after.IPAddress != write.before.IPAddress) {
            std::string holder;
            if (!claims.Claim(*fleet::CheckAddress(write.after.IPAddress).value, row.host, holder)) {
                write.refusal = "address conflict: " + holder + " moves to " + write.after.IPAddress + " in this run too";
            }
        }
        plan.push_back(std::move(write));
    }
    return plan;
}

}  // namespace tirv::fleetui
