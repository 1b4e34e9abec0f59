#pragma once
// What a plan costs per place in the mouth: each item classified by its tooth,
// its arch or the whole mouth, summed per place with the arithmetic of the plan
// totals, in a fixed order with a stable text key. Pure functions on items
// already read; thread-safe.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/clinical/treatment_plans.hpp"

namespace vx::db {

// Teeth by number, then the upper arch, the lower arch, the whole mouth.
struct PlanTarget {
  enum class Kind : std::uint8_t { Tooth, Arch, Mouth };
  Kind kind = Kind::Mouth;
  std::uint8_t tooth = 0;           // for Kind::Tooth
  PlanArch arch = PlanArch::Upper;  // for Kind::Arch

  friend auto operator<=>(const PlanTarget& a, const PlanTarget& b) {
    if (a.kind != b.kind) return a.kind <=> b.kind;
    if (a.kind == Kind::Tooth) return a.tooth <=> b.tooth;
    if (a.kind == Kind::Arch) return a.arch <=> b.arch;
    return std::strong_ordering::equal;
  }
  friend bool operator==(const PlanTarget&, const PlanTarget&) = default;
};

struct TargetLine {
  PlanTarget target;
  std::uint32_t qty = 0;
  std::int64_t unit_price_pt = 0;
  ItemStatus status = ItemStatus::Planned;
};

struct TargetGroup {
  std::string key;  // "tooth:16", "arch:upper", "arch:lower" or "mouth"
  std::optional<std::uint8_t> tooth;
  std::optional<std::string> arch;
  PlanTotals totals;
};

// One line per item, in the items' order: its tooth, else its exact arch, else the mouth.
std::vector<TargetLine> plan_target_lines(const std::vector<PlanItem>& items);

// The sums of the counted lines per target; "amount_too_large" on overflow.
DbResult<std::map<PlanTarget, PlanTotals>> sum_by_target(const std::vector<TargetLine>& lines);

// One group per entry, in target order.
std::vector<TargetGroup> target_groups_from_sums(const std::map<PlanTarget, PlanTotals>& sums);

}  // namespace vx::db
