#pragma once
// The status rules of treatment plans and their items: the user's moves of a
// plan's status, the switch between planned and in progress, the patient's
// declining and reconsidering of an item, the automatic completion and
// reopening of a plan, and removing an item or a plan. Runs on the caller's
// write transaction; every check is made before the first write.

#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/clinical/treatment_plans.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct DeclineInput {
  std::optional<std::string> date{};  // clinic-local "YYYY-MM-DD"; absent or blank is today
  std::optional<std::string> reason{};
};

// Moves a plan by its transition table: "invalid_transition",
// "plan_has_progress", "plan_not_finished"; stamps accepted_at on acceptance
// from draft and clears it on every move to draft.
DbResult<void> set_plan_status(WriteTx& tx, std::string_view plan_id, PlanStatus status);

// Switches an item between planned and in progress; the other moves point to
// their operation ("use_complete", "use_decline") or are "invalid_transition".
DbResult<void> set_plan_item_status(WriteTx& tx, std::string_view item_id, ItemStatus status);

// Marks an open item declined on the given (or today's clinic) date, then
// refreshes the plan's completion. "plan_closed", "invalid_transition", "invalid_date".
DbResult<void> decline_plan_item(WriteTx& tx, std::string_view item_id, const DeclineInput& input);

// Puts a declined item back to planned (also on a completed plan, which the
// refresh reopens). "invalid_transition", "plan_closed".
DbResult<void> reconsider_plan_item(WriteTx& tx, std::string_view item_id);

// Completes an accepted plan whose counted items are all done, and reopens a
// completed one that has none or some not done; drafts and cancelled plans stay.
DbResult<void> refresh_plan_completion(WriteTx& tx, std::string_view plan_id);

// Soft-deletes an item that is not done, of a plan that is not closed; the
// plan's completion is not refreshed.
DbResult<void> remove_plan_item(WriteTx& tx, std::string_view item_id);

// Soft-deletes a plan without done items ("plan_has_progress"), leaving its phases and items.
DbResult<void> delete_plan(WriteTx& tx, std::string_view plan_id);

}  // namespace vx::db
