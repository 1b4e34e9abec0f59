#pragma once
// The phases of a treatment plan: named stages in the user's order that items
// point to. Removing a phase never removes work: its items become unphased.
// The edits run on the caller's write transaction; the list helpers are pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/clinical/treatment_plans.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct PlanPhase {
  std::string id;
  std::optional<std::string> name;  // NULL is none, an empty text stays empty
  std::int64_t sort = 0;
};

// Steps a query of the columns id, name, sort; none after the last row.
DbResult<std::optional<PlanPhase>> next_plan_phase_row(Statement& st);

// A new phase behind every phase the plan ever had; gives its id.
// NotFound, "plan_closed", "name_required".
DbResult<std::string> add_plan_phase(WriteTx& tx, std::string_view plan_id, const std::string& name);

// Renames a live phase, whatever its plan's status. "name_required", NotFound.
DbResult<void> rename_plan_phase(WriteTx& tx, std::string_view phase_id, const std::string& name);

// Gives the listed phases the sorts 1 to N; NotFound for an id of no live phase.
DbResult<void> reorder_plan_phases(WriteTx& tx, const std::vector<std::string>& phase_ids);

// Unphases the phase's live items, then soft-deletes it; NotFound.
DbResult<void> delete_plan_phase(WriteTx& tx, std::string_view phase_id);

std::vector<std::string> phase_ids_of(const std::vector<PlanPhase>& phases);

// The items whose phase is none or none of `phase_ids`, in their order.
std::vector<PlanItem> unphased_items(const std::vector<PlanItem>& items, const std::vector<std::string>& phase_ids);

}  // namespace vx::db
