/*
 * Builds the read views of treatment plans: a patient's plans, one plan with totals by phase and
 * by target, the open items across plans, and item counts per tooth. Where several plans are
 * needed, their ids are read in full first and each plan is then loaded on the same connection.
 * Amounts are summed in memory from the items, while the tooth counts come straight from SQL. The
 * first error ends a call, so a partly filled view is never returned.
 */
#include "vx/db/clinical/plan_views.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/db/clinical/plan_phases.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// The first column of every row of `sql`, bound to `key`; the statement is
// finished before any plan is loaded on the same connection.
DbResult<std::vector<std::string>> ids_of(Connection& conn, const char* sql, std::string_view key) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, key); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<std::string> ids;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    ids.push_back(std::move(*id));
  }
  return ids;
}

// Ordering by created_at as well keeps the older phase first when two share a sort value.
DbResult<std::vector<PlanPhase>> live_phases(Connection& conn, std::string_view plan_id) {
  auto st = conn.prepare(
      "SELECT id, name, sort FROM treatment_plan_phases WHERE plan_id = ?1 AND deleted_at IS NULL "
      "ORDER BY sort, created_at");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, plan_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<PlanPhase> phases;
  for (;;) {
    auto phase = next_plan_phase_row(*st);
    if (!phase) return std::unexpected(phase.error());
    if (!*phase) break;
    phases.push_back(std::move(**phase));
  }
  return phases;
}

}  // namespace

// Newest plan first. Each id costs a separate load, and a single plan that fails to load fails the
// whole list.
DbResult<std::vector<TreatmentPlan>> list_patient_plans(Connection& conn, std::string_view patient_id) {
  auto ids = ids_of(conn,
                    "SELECT id FROM treatment_plans WHERE patient_id = ?1 AND deleted_at IS NULL "
                    "ORDER BY created_at DESC",
                    patient_id);
  if (!ids) return std::unexpected(ids.error());
  std::vector<TreatmentPlan> plans;
  plans.reserve(ids->size());
  for (const auto& id : *ids) {
    auto plan = load_plan(conn, id);
    if (!plan) return std::unexpected(plan.error());
    plans.push_back(std::move(*plan));
  }
  return plans;
}

DbResult<PlanView> load_plan_view(Connection& conn, std::string_view plan_id) {
  auto plan = load_plan(conn, plan_id);
  if (!plan) return std::unexpected(plan.error());
  // Read again: the plan's totals above come from the first read.
  auto items = plan_items_query(conn, plan_id);
  if (!items) return std::unexpected(items.error());
  auto phases = live_phases(conn, plan_id);
  if (!phases) return std::unexpected(phases.error());

  // Copied before the loop below, which moves the id out of each phase; unphased_items still needs
  // the ids after that.
  const std::vector<std::string> phase_ids = phase_ids_of(*phases);
  // The items move into the view before any pointer to them is taken. The members below point into
  // view.items, so that vector must not grow or be reordered while the loop runs.
  PlanView view{std::move(*plan), {}, std::move(*items), {}, {}};
  view.phases.reserve(phases->size());
  for (auto& phase : *phases) {
    std::vector<const PlanItem*> members;
    for (const auto& item : view.items)
      if (item.phase_id && *item.phase_id == phase.id) members.push_back(&item);
    auto totals = plan_totals(members);
    if (!totals) return std::unexpected(totals.error());
    // A phase without a name appears with an empty one.
    view.phases.push_back({std::move(phase.id), phase.name.value_or(""), phase.sort, *totals});
  }
  // Takes in items without a phase and items whose phase is no longer live, so the phases and this
  // rest together cover each item of the plan once.
  auto unphased = plan_totals(unphased_items(view.items, phase_ids));
  if (!unphased) return std::unexpected(unphased.error());
  view.unphased = *unphased;
  // Sums the same items a second way, by place instead of by phase; an amount that overflows fails
  // the whole view.
  auto sums = sum_by_target(plan_target_lines(view.items));
  if (!sums) return std::unexpected(sums.error());
  view.by_target = target_groups_from_sums(*sums);
  return view;
}

// Oldest plan first, and within a plan in the order plan_items_query gives. A draft plan with one
// planned, one done and one declined item adds a single row.
DbResult<std::vector<OpenPlanItem>> open_plan_items(Connection& conn, std::string_view patient_id) {
  auto ids = ids_of(conn,
                    "SELECT id FROM treatment_plans WHERE patient_id = ?1 AND status IN ('draft','accepted') "
                    "AND deleted_at IS NULL ORDER BY created_at",
                    patient_id);
  if (!ids) return std::unexpected(ids.error());
  std::vector<OpenPlanItem> rows;
  for (const auto& id : *ids) {
    auto plan = load_plan(conn, id);
    if (!plan) return std::unexpected(plan.error());
    auto items = plan_items_query(conn, id);
    if (!items) return std::unexpected(items.error());
    for (auto& item : *items) {
      if (item.status != ItemStatus::Planned && item.status != ItemStatus::InProgress) continue;
      // The title is copied because several rows can share it, while the item is moved, as its
      // list is dropped after this pass.
      rows.push_back({plan->title, id, plan->status, std::move(item)});
    }
  }
  return rows;
}

// Yields one mark per tooth with the number of items and how many are done: two items on tooth 16,
// one of them done, give 16, 2, 1. Completed plans count here, unlike in open_plan_items, and
// cancelled ones don't.
DbResult<std::vector<ToothMark>> plan_tooth_marks(Connection& conn, std::string_view patient_id) {
  // The comparison inside sum is 1 for a done item and 0 for another status, so the sum is a
  // count. IS NOT keeps items whose status is null, which a plain inequality would drop.
  auto st = conn.prepare(
      "SELECT i.tooth_fdi, count(*), sum(i.status = 'done') FROM treatment_plan_items i "
      "JOIN treatment_plans p ON p.id = i.plan_id AND p.deleted_at IS NULL "
      "AND p.status IN ('draft','accepted','completed') "
      "WHERE p.patient_id = ?1 AND i.deleted_at IS NULL AND i.status IS NOT 'declined' AND i.tooth_fdi IS NOT NULL "
      "GROUP BY i.tooth_fdi ORDER BY i.tooth_fdi");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<ToothMark> marks;
  for (;;) {
    auto row = next_int3_row(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    const Int3Row& r = **row;
    marks.push_back({r.first, static_cast<std::uint32_t>(r.second), static_cast<std::uint32_t>(r.third)});
  }
  return marks;
}

}  // namespace vx::db
