/*
 * Maintains the named, ordered phases of a treatment plan and the link that items have to them.
 * Writes run in the caller's transaction: a new phase goes to the end, and a phase lets go of its
 * items before it is soft-deleted. For the reading side, one function turns statement rows into
 * phases, and two work in memory to find the items that belong to none of a plan's phases.
 */
#include "vx/db/clinical/plan_phases.hpp"

#include <algorithm>

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// A failed trim passes through with its own error, as the emptiness test is skipped then. A name
// of blanks only gives name_required.
DbResult<std::string> checked_name(const std::string& name) {
  auto trimmed = one_line_trimmed(name, {"name", kMaxLongTitleChars});
  if (trimmed && trimmed->empty()) return std::unexpected(DbError::validation("name_required"));
  return trimmed;
}

}  // namespace

// Advances the statement itself, so the caller must not step it. The query has to select id, name
// and sort in that order. An empty optional marks the end of the rows and is not an error.
DbResult<std::optional<PlanPhase>> next_plan_phase_row(Statement& st) {
  auto more = step(st);
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<PlanPhase>{};
  PlanPhase phase;
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  phase.id = std::move(*id);
  auto name = optional_text(st, 1);
  if (!name) return std::unexpected(name.error());
  phase.name = std::move(*name);
  auto sort = required_int(st, 2);
  if (!sort) return std::unexpected(sort.error());
  phase.sort = *sort;
  return std::optional<PlanPhase>{std::move(phase)};
}

// A completed plan refuses a new phase; it is not reopened as it is for a new item.
DbResult<std::string> add_plan_phase(WriteTx& tx, std::string_view plan_id, const std::string& name) {
  auto plan = load_plan(tx.conn, plan_id);
  if (!plan) return std::unexpected(plan.error());
  if (plan->status == PlanStatus::Completed || plan->status == PlanStatus::Cancelled)
    return std::unexpected(DbError::validation("plan_closed"));
  auto trimmed = checked_name(name);
  if (!trimmed) return std::unexpected(trimmed.error());
  // Deleted phases are counted as well, so with positions 1 and a deleted 2 the new phase gets 3.
  auto st = tx.conn.prepare("SELECT coalesce(max(sort), 0) + 1 FROM treatment_plan_phases WHERE plan_id = ?1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, plan_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(type_error("no row"));
  auto sort = required_int(*st, 0);
  if (!sort) return std::unexpected(sort.error());
  std::string id = vx::core::new_uuid7_text();
  auto r = insert_row(tx, "treatment_plan_phases", id,
                      {{"plan_id", std::string(plan_id)}, {"name", std::move(*trimmed)}, {"sort", *sort}});
  if (!r) return std::unexpected(r.error());
  return id;
}

DbResult<void> rename_plan_phase(WriteTx& tx, std::string_view phase_id, const std::string& name) {
  auto trimmed = checked_name(name);
  if (!trimmed) return std::unexpected(trimmed.error());
  auto r = update_row(tx, "treatment_plan_phases", phase_id, {{"name", std::move(*trimmed)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Positions start at 1 and follow the list: {c, a} stores c as 1 and a as 2. Phases left out keep
// their old sort and may then share a position, so pass the plan's whole list. An id given twice
// ends with its later position.
DbResult<void> reorder_plan_phases(WriteTx& tx, const std::vector<std::string>& phase_ids) {
  std::int64_t position = 0;
  for (const auto& id : phase_ids)
    if (auto r = update_row(tx, "treatment_plan_phases", id, {{"sort", ++position}}); !r)
      return std::unexpected(r.error());
  return {};
}

// The phase's items stay in the plan; only their phase_id is set to null.
DbResult<void> delete_plan_phase(WriteTx& tx, std::string_view phase_id) {
  auto st = tx.conn.prepare("SELECT id FROM treatment_plan_items WHERE phase_id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, phase_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  // The ids are collected before any update, because the updates change the column that the query
  // selects by.
  std::vector<std::string> items;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    items.push_back(std::move(*id));
  }
  for (const auto& id : items)
    if (auto r = update_row(tx, "treatment_plan_items", id, {{"phase_id", SqlValue{}}}); !r)
      return std::unexpected(r.error());
  return soft_delete_row(tx, "treatment_plan_phases", phase_id);
}

std::vector<std::string> phase_ids_of(const std::vector<PlanPhase>& phases) {
  std::vector<std::string> ids;
  ids.reserve(phases.size());
  for (const auto& p : phases) ids.push_back(p.id);
  return ids;
}

// An item also counts as unphased when its phase is not in phase_ids, for example because that
// phase was deleted. Otherwise it would be missing from both the phases and the rest.
std::vector<PlanItem> unphased_items(const std::vector<PlanItem>& items, const std::vector<std::string>& phase_ids) {
  std::vector<PlanItem> out;
  for (const auto& item : items)
    if (!item.phase_id || std::find(phase_ids.begin(), phase_ids.end(), *item.phase_id) == phase_ids.end())
      out.push_back(item);
  return out;
}

}  // namespace vx::db
