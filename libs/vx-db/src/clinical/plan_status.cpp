/*
 * Changes the status of treatment plans and their items and keeps the two in step. A requested
 * change loads the current state, is refused with a validation code when that state does not allow
 * it, and is then written in the caller's transaction. Declining an item or taking it back ends in
 * refresh_plan_completion, which switches the plan between accepted and completed by its totals.
 * Finished work is protected: a done item can't be removed, nor can a plan that has one be
 * deleted.
 */
#include "vx/db/clinical/plan_status.hpp"

#include "vx/core/civil_date.hpp"
#include "vx/db/scheduling/appointment_visits.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

DbError code(std::string_view c) { return DbError::validation(c); }

bool is_closed(PlanStatus s) { return s == PlanStatus::Completed || s == PlanStatus::Cancelled; }

// The plan's move to `to` when its table allows it, else the refusal's code.
DbResult<void> check_plan_move(const TreatmentPlan& plan, PlanStatus to) {
  const PlanStatus from = plan.status;
  // A plan without items is not finished, although 0 done of 0 items would compare equal.
  const bool finished = plan.totals.items != 0 && plan.totals.done_items == plan.totals.items;
  // Only listed moves pass. Staying in place is not one of them, so Accepted to Accepted gives
  // invalid_transition; Completed leads only to Accepted, and Cancelled only to Draft.
  switch (from) {
    case PlanStatus::Draft:
      if (to == PlanStatus::Accepted || to == PlanStatus::Cancelled) return {};
      break;
    case PlanStatus::Accepted:
      // One done item is enough to block the way back to draft: 1 done of 3 gives
      // plan_has_progress, and the same plan can't be completed by hand either.
      if (to == PlanStatus::Draft)
        return plan.totals.done_items == 0 ? DbResult<void>{} : std::unexpected(code("plan_has_progress"));
      if (to == PlanStatus::Completed) return finished ? DbResult<void>{} : std::unexpected(code("plan_not_finished"));
      if (to == PlanStatus::Cancelled) return {};
      break;
    case PlanStatus::Completed:
      if (to == PlanStatus::Accepted) return {};
      break;
    case PlanStatus::Cancelled:
      if (to == PlanStatus::Draft) return {};
      break;
  }
  return std::unexpected(code("invalid_transition"));
}

struct ItemAndPlan {
  PlanItem item;
  TreatmentPlan plan;
};

// The plan is found through the item's plan_id, so callers need only the item's id to check both
// statuses.
DbResult<ItemAndPlan> load_item_and_plan(WriteTx& tx, std::string_view item_id) {
  auto item = load_plan_item(tx.conn, item_id);
  if (!item) return std::unexpected(item.error());
  auto plan = load_plan(tx.conn, item->plan_id);
  if (!plan) return std::unexpected(plan.error());
  return ItemAndPlan{std::move(*item), std::move(*plan)};
}

// Reduces the result of update_row to success or an error, which lets callers return it as their
// own.
DbResult<void> write(WriteTx& tx, std::string_view table, std::string_view id, const ColumnValues& columns) {
  if (auto r = update_row(tx, table, id, columns); !r) return std::unexpected(r.error());
  return {};
}

// The decline date to store: the trimmed text when it parses, today's clinic date when blank.
DbResult<std::string> decline_date(WriteTx& tx, const std::optional<std::string>& date) {
  auto trimmed = trimmed_or_none(date);
  if (!trimmed) return clinic_today_from_ctx(tx);
  // Parsing only validates here; what gets stored is the trimmed text, not a date formatted again.
  if (!vx::core::parse_date_text(*trimmed)) return std::unexpected(code("invalid_date"));
  return std::move(*trimmed);
}

}  // namespace

DbResult<void> set_plan_status(WriteTx& tx, std::string_view plan_id, PlanStatus status) {
  auto plan = load_plan(tx.conn, plan_id);
  if (!plan) return std::unexpected(plan.error());
  if (auto ok = check_plan_move(*plan, status); !ok) return ok;
  ColumnValues columns;
  columns.emplace_back("status", std::string(plan_status_text(status)));
  // Draft clears accepted_at, and only the move from Draft to Accepted stamps the transaction's
  // time. Other moves write the stored value back, so reopening a completed plan keeps the moment
  // it was first accepted.
  if (status == PlanStatus::Draft)
    columns.emplace_back("accepted_at", SqlValue{});
  else if (plan->status == PlanStatus::Draft && status == PlanStatus::Accepted)
    columns.emplace_back("accepted_at", SqlValue{tx.now_ms});
  else
    columns.emplace_back("accepted_at", plan->accepted_at ? SqlValue{*plan->accepted_at} : SqlValue{});
  return write(tx, "treatment_plans", plan_id, columns);
}

// Handles just the two moves between Planned and InProgress, which need no further data and call
// for no refresh of the plan.
DbResult<void> set_plan_item_status(WriteTx& tx, std::string_view item_id, ItemStatus status) {
  auto loaded = load_item_and_plan(tx, item_id);
  if (!loaded) return std::unexpected(loaded.error());
  if (is_closed(loaded->plan.status)) return std::unexpected(code("plan_closed"));
  const ItemStatus from = loaded->item.status;
  const bool open = from == ItemStatus::Planned || from == ItemStatus::InProgress;
  const bool allowed = (from == ItemStatus::Planned && status == ItemStatus::InProgress) ||
                       (from == ItemStatus::InProgress && status == ItemStatus::Planned);
  if (!allowed) {
    // These codes tell the caller that the move exists but belongs to another operation. Done to
    // Planned gives use_complete and Planned to Declined gives use_decline, while Done to
    // InProgress has no such route and ends in invalid_transition.
    if ((open && status == ItemStatus::Done) || (from == ItemStatus::Done && status == ItemStatus::Planned))
      return std::unexpected(code("use_complete"));
    if ((open && status == ItemStatus::Declined) || (from == ItemStatus::Declined && status == ItemStatus::Planned))
      return std::unexpected(code("use_decline"));
    return std::unexpected(code("invalid_transition"));
  }
  return write(tx, "treatment_plan_items", item_id, {{"status", std::string(item_status_text(status))}});
}

// Accepts planned and in-progress items of a draft or accepted plan. The date is settled before
// the write, so an invalid one leaves the item as it was.
DbResult<void> decline_plan_item(WriteTx& tx, std::string_view item_id, const DeclineInput& input) {
  auto loaded = load_item_and_plan(tx, item_id);
  if (!loaded) return std::unexpected(loaded.error());
  if (is_closed(loaded->plan.status)) return std::unexpected(code("plan_closed"));
  if (loaded->item.status == ItemStatus::Done || loaded->item.status == ItemStatus::Declined)
    return std::unexpected(code("invalid_transition"));
  auto date = decline_date(tx, input.date);
  if (!date) return std::unexpected(date.error());
  if (auto r = write(tx, "treatment_plan_items", item_id,
                     {{"status", std::string("declined")},
                      {"declined_on", std::move(*date)},
                      {"declined_reason", trimmed_or_null(input.reason)}});
      !r)
    return r;
  // Has to follow the item's write, as the refresh reads the plan's totals again and must see the
  // new status.
  return refresh_plan_completion(tx, loaded->item.plan_id);
}

// Undoes a decline and clears its date and reason. A completed plan is allowed here, unlike in
// decline_plan_item, because the refresh at the end can return it to accepted.
DbResult<void> reconsider_plan_item(WriteTx& tx, std::string_view item_id) {
  auto item = load_plan_item(tx.conn, item_id);
  if (!item) return std::unexpected(item.error());
  if (item->status != ItemStatus::Declined) return std::unexpected(code("invalid_transition"));
  auto plan = load_plan(tx.conn, item->plan_id);
  if (!plan) return std::unexpected(plan.error());
  if (plan->status == PlanStatus::Cancelled) return std::unexpected(code("plan_closed"));
  if (auto r = write(tx, "treatment_plan_items", item_id,
                     {{"status", std::string("planned")}, {"declined_on", SqlValue{}}, {"declined_reason", SqlValue{}}});
      !r)
    return r;
  return refresh_plan_completion(tx, item->plan_id);
}

// Derives the status from the totals, so call it after a change to an item. An accepted plan with
// 3 done of 3 becomes completed; a completed one with 3 of 4, or with no items left, becomes
// accepted. Draft and cancelled plans are left alone, and nothing is written when the status
// already fits.
DbResult<void> refresh_plan_completion(WriteTx& tx, std::string_view plan_id) {
  auto plan = load_plan(tx.conn, plan_id);
  if (!plan) return std::unexpected(plan.error());
  const auto& t = plan->totals;
  std::optional<PlanStatus> next;
  if (plan->status == PlanStatus::Completed && (t.items == 0 || t.done_items != t.items))
    next = PlanStatus::Accepted;
  else if (plan->status == PlanStatus::Accepted && t.items != 0 && t.done_items == t.items)
    next = PlanStatus::Completed;
  if (!next) return {};
  return write(tx, "treatment_plans", plan_id, {{"status", std::string(plan_status_text(*next))}});
}

// Declined items can be removed as well as open ones; done items can't, and neither can items of a
// closed plan.
DbResult<void> remove_plan_item(WriteTx& tx, std::string_view item_id) {
  auto loaded = load_item_and_plan(tx, item_id);
  if (!loaded) return std::unexpected(loaded.error());
  if (is_closed(loaded->plan.status)) return std::unexpected(code("plan_closed"));
  if (loaded->item.status == ItemStatus::Done) return std::unexpected(code("item_done"));
  return soft_delete_row(tx, "treatment_plan_items", item_id);
}

// The plan's status does not matter here, only whether any item is done: an accepted plan with no
// done item can be deleted.
DbResult<void> delete_plan(WriteTx& tx, std::string_view plan_id) {
  auto plan = load_plan(tx.conn, plan_id);
  if (!plan) return std::unexpected(plan.error());
  if (plan->totals.done_items != 0) return std::unexpected(code("plan_has_progress"));
  return soft_delete_row(tx, "treatment_plans", plan_id);
}

}  // namespace vx::db
