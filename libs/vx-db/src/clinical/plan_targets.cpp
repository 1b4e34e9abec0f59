/*
 * Groups plan items by the place they treat, and totals amounts and counts for each place. Items
 * become lines, sum_by_target adds the lines up in an ordered map, and the map becomes the list of
 * groups, all in memory.
 */
#include "vx/db/clinical/plan_targets.hpp"

namespace vx::db {

std::vector<TargetLine> plan_target_lines(const std::vector<PlanItem>& items) {
  std::vector<TargetLine> lines;
  lines.reserve(items.size());
  for (const auto& item : items) {
    PlanTarget target;
    // A tooth takes precedence over an arch, and an item with neither keeps the default target.
    // Fields that the kind doesn't use get fixed values, so items for the same place produce the
    // same map key.
    if (item.tooth) {
      target = {PlanTarget::Kind::Tooth, *item.tooth, PlanArch::Upper};
    } else if (item.arch == std::optional<std::string>("upper")) {
      target = {PlanTarget::Kind::Arch, 0, PlanArch::Upper};
    } else if (item.arch == std::optional<std::string>("lower")) {
      target = {PlanTarget::Kind::Arch, 0, PlanArch::Lower};
    }
    lines.push_back(TargetLine{target, item.qty, item.unit_price_pt, item.status});
  }
  return lines;
}

// Amounts are checked for overflow, which ends in amount_too_large. A done line of 2 at 500 and a
// planned one of 1 at 300 give planned 1300, done 1000 and remaining 300.
DbResult<std::map<PlanTarget, PlanTotals>> sum_by_target(const std::vector<TargetLine>& lines) {
  std::map<PlanTarget, PlanTotals> sums;
  const auto too_large = [] { return std::unexpected(DbError::validation("amount_too_large")); };
  for (const auto& line : lines) {
    // Skipped before the map is touched, so a target with only declined items gets no entry.
    if (line.status == ItemStatus::Declined) continue;
    PlanTotals& t = sums[line.target];
    std::int64_t amount = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(line.qty), line.unit_price_pt, &amount)) return too_large();
    if (__builtin_add_overflow(t.planned_pt, amount, &t.planned_pt)) return too_large();
    ++t.items;
    if (line.status == ItemStatus::Done) {
      if (__builtin_add_overflow(t.done_pt, amount, &t.done_pt)) return too_large();
      ++t.done_items;
    }
    if (__builtin_sub_overflow(t.planned_pt, t.done_pt, &t.remaining_pt)) return too_large();
  }
  return sums;
}

// Groups keep the map's order. The key is text built from the target, such as tooth:16 or
// arch:upper.
std::vector<TargetGroup> target_groups_from_sums(const std::map<PlanTarget, PlanTotals>& sums) {
  std::vector<TargetGroup> groups;
  groups.reserve(sums.size());
  for (const auto& [target, totals] : sums) {
    TargetGroup g;
    switch (target.kind) {
      case PlanTarget::Kind::Tooth:
        g.key = "tooth:" + std::to_string(target.tooth);
        g.tooth = target.tooth;
        break;
      case PlanTarget::Kind::Arch:
        g.arch = target.arch == PlanArch::Upper ? "upper" : "lower";
        g.key = "arch:" + *g.arch;
        break;
      case PlanTarget::Kind::Mouth: g.key = "mouth"; break;
    }
    g.totals = totals;
    groups.push_back(std::move(g));
  }
  return groups;
}

}  // namespace vx::db
