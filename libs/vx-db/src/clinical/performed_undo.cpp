/*
 * Undoes a performed procedure by inserting a second row that points at it through voids_id, then
 * brings the plan item and the tooth findings back in line. performed_undo_plan only reads: it
 * gathers the findings the procedure added or cleared and compares hlc clocks to tell whether the
 * tooth has changed since. undo_performed builds that plan inside its transaction before its first
 * write, refuses an ambiguous case under the Auto choice, and otherwise acts on the plan. Errors
 * are returned midway, so the caller must roll the transaction back.
 */
#include "vx/db/clinical/performed_undo.hpp"

#include <algorithm>
#include <set>

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/clinical/plan_status.hpp"
#include "vx/db/clinical/treatment_plans.hpp"
#include "vx/db/clinical/visits.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using namespace column_read;

struct ClockedRow {
  std::string id;
  // A linked finding without a clock cannot be matched to any known write, so the undo plan counts
  // it as changed.
  std::optional<std::string> hlc;
  bool deleted = false;
};

// Every row of a statement selecting (id, hlc[, deleted_at]) with ?1.. bound to `params`.
DbResult<std::vector<ClockedRow>> clocked_rows(Connection& conn, std::string_view sql,
                                               const std::vector<SqlValue>& params, bool with_deleted) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  // SQLite numbers parameters from 1, so params[0] goes to ?1.
  for (std::size_t i = 0; i < params.size(); ++i)
    if (auto b = bind_sql_value(*st, static_cast<int>(i + 1), params[i]); !b)
      return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<ClockedRow> out;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    ClockedRow row;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    row.id = std::move(*id);
    auto hlc = optional_text(*st, 1);
    if (!hlc) return std::unexpected(hlc.error());
    row.hlc = std::move(*hlc);
    // The flag is tested first so that column 2 is not touched for statements that select only id
    // and hlc.
    row.deleted = with_deleted && !st->column_is_null(2);
    out.push_back(std::move(row));
  }
  return out;
}

// Does not filter on deleted_at, because the findings to restore are soft-deleted rows.
DbResult<Finding> load_finding(Connection& conn, std::string_view id) {
  std::string sql(FINDING_SELECT);
  sql += " WHERE id = ?1";
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  return load_tooth_finding(*st, id);
}

SqlValue text_value(const std::optional<std::string>& t) { return t ? SqlValue{*t} : SqlValue{}; }

}  // namespace

// The result lists live findings to take off, deleted ones to put back, and whether anything else
// touched the tooth. It changes nothing, so it can also serve to show what an undo would do.
DbResult<UndoPlan> performed_undo_plan(Connection& conn, const PerformedProcedure& performed) {
  auto visit = visit_get_row(conn, performed.visit_id);
  if (!visit) return std::unexpected(visit.error());
  const SqlValue pid{performed.id};

  // map_performed_row reads no hlc, so the procedure's clock is fetched separately.
  auto own_rows = clocked_rows(conn, "SELECT id, hlc FROM performed_procedures WHERE id = ?1", {pid}, false);
  if (!own_rows) return std::unexpected(own_rows.error());
  if (own_rows->empty()) return std::unexpected(DbError::not_found());
  const std::optional<std::string> own = own_rows->front().hlc;

  // Every voiding row of the patient, whatever it undid and whatever its state.
  auto undo_rows = clocked_rows(conn,
                                "SELECT p.id, p.hlc FROM performed_procedures p JOIN visits v ON v.id = p.visit_id "
                                "WHERE v.patient_id = ?1 AND p.voids_id IS NOT NULL",
                                {SqlValue{visit->patient_id}}, false);
  if (!undo_rows) return std::unexpected(undo_rows.error());
  std::set<std::string> undo_clocks;
  for (const auto& r : *undo_rows)
    if (r.hlc) undo_clocks.insert(*r.hlc);
  // True when a row was last written with this procedure or by some undo. If undoing another
  // procedure restored a finding, its clock is in undo_clocks and does not count as a change; a
  // later manual edit gives it a clock found in neither place, and does.
  auto ours = [&](const std::optional<std::string>& hlc) { return hlc && (hlc == own || undo_clocks.contains(*hlc)); };

  auto added = clocked_rows(conn, "SELECT id, hlc, deleted_at FROM tooth_findings WHERE performed_procedure_id = ?1",
                            {pid}, true);
  if (!added) return std::unexpected(added.error());
  auto cleared = clocked_rows(
      conn, "SELECT id, hlc, deleted_at FROM tooth_findings WHERE cleared_by_performed_id = ?1", {pid}, true);
  if (!cleared) return std::unexpected(cleared.error());

  UndoPlan plan;
  plan.tooth = performed.tooth;
  for (const auto& f : *added) {
    if (f.deleted) {
      // Someone took it off already: nothing to remove, but the tooth changed.
      plan.tooth_changed = true;
      continue;
    }
    auto finding = load_finding(conn, f.id);
    if (!finding) return std::unexpected(finding.error());
    plan.remove.push_back(std::move(*finding));
    if (!ours(f.hlc)) plan.tooth_changed = true;
  }
  for (const auto& f : *cleared) {
    if (!f.deleted) continue;  // back on the chart already
    auto finding = load_finding(conn, f.id);
    if (!finding) return std::unexpected(finding.error());
    plan.restore.push_back(std::move(*finding));
    if (!ours(f.hlc)) plan.tooth_changed = true;
  }
  // Looks for other findings written on the same tooth after the procedure, deleted ones included.
  // The clocks are compared as text, so this relies on their text order following time. Without a
  // tooth or a clock there is nothing to compare.
  if (performed.tooth && own) {
    auto later = clocked_rows(conn,
                              "SELECT id, hlc FROM tooth_findings WHERE patient_id = ?1 AND tooth_fdi = ?2 AND hlc > ?3",
                              {SqlValue{visit->patient_id}, SqlValue{std::int64_t{*performed.tooth}}, SqlValue{*own}},
                              false);
    if (!later) return std::unexpected(later.error());
    // Findings linked to the procedure were already judged in the loops above.
    auto linked = [&](const std::string& id) {
      auto same = [&](const ClockedRow& r) { return r.id == id; };
      return std::ranges::any_of(*added, same) || std::ranges::any_of(*cleared, same);
    };
    for (const auto& f : *later)
      if (!linked(f.id) && !(f.hlc && undo_clocks.contains(*f.hlc))) plan.tooth_changed = true;
  }
  return plan;
}

// Returns the id of the voiding row. Auto refuses when the tooth has changed and there are
// findings to move, Keep leaves the chart as it stands, and any other choice applies the plan.
DbResult<std::string> undo_performed(WriteTx& tx, std::string_view performed_id, UndoChoice choice) {
  auto performed = load_performed(tx.conn, performed_id);
  if (!performed) return std::unexpected(performed.error());
  // Neither a voiding row nor work already voided can be undone, so a procedure is voided at most
  // once.
  if (performed->voids_id || performed->voided) return std::unexpected(DbError::validation("already_voided"));
  if (auto visit = visit_for_clinical_write(tx.conn, performed->visit_id); !visit) return std::unexpected(visit.error());
  // Must come before the insert below, or the new voiding row's own clock would join the undo
  // clocks.
  auto plan = performed_undo_plan(tx.conn, *performed);
  if (!plan) return std::unexpected(plan.error());
  // A changed tooth with nothing to put back needs no choice.
  if (choice == UndoChoice::Auto && plan->tooth_changed && (!plan->remove.empty() || !plan->restore.empty()))
    return std::unexpected(DbError::validation("undo_needs_choice"));

  // Quantity and price are copied with their sign: 2 at 500 is voided by another 2 at 500, and
  // only voids_id marks the second row as a reversal. The time is that of the undo, not of the
  // work.
  std::string id = vx::core::new_uuid7_text();
  auto inserted = insert_row(
      tx, "performed_procedures", id,
      {{"visit_id", performed->visit_id},
       {"plan_item_id", text_value(performed->plan_item_id)},
       {"procedure_id", performed->procedure_id},
       {"doctor_id", text_value(performed->doctor_id)},
       {"tooth_fdi", performed->tooth ? SqlValue{std::int64_t{*performed->tooth}} : SqlValue{}},
       {"surfaces", text_value(performed->surfaces)},
       {"arch", text_value(performed->arch)},
       {"qty", performed->qty},
       {"unit_price_pt", performed->unit_price_pt},
       {"performed_at", tx.now_ms},
       {"voids_id", performed->id}});
  if (!inserted) return std::unexpected(inserted.error());

  if (performed->plan_item_id) {
    auto st = tx.conn.prepare("SELECT count(*) FROM treatment_plan_items WHERE id = ?1 AND deleted_at IS NULL");
    if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
    if (auto b = st->bind_text(1, *performed->plan_item_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    // A deleted item, and so its plan, is left alone.
    if (*row && st->column_int64(0) > 0) {
      auto item = load_plan_item(tx.conn, *performed->plan_item_id);
      if (!item) return std::unexpected(item.error());
      // Only a done item goes back to planned, which lets complete_plan_item accept it again; any
      // other status stays.
      if (item->status == ItemStatus::Done)
        if (auto r = update_row(tx, "treatment_plan_items", item->id, {{"status", std::string("planned")}}); !r)
          return std::unexpected(r.error());
      // Runs after the status update so that it sees the item's new state.
      if (auto r = refresh_plan_completion(tx, item->plan_id); !r) return std::unexpected(r.error());
    }
  }

  // The void and the plan item's reset still stand; only the findings are left alone.
  if (choice == UndoChoice::Keep) return id;
  // Removal comes before restoring: if the procedure replaced a finding with one of the same
  // condition and surfaces, the new one would still be live and the check below would keep the old
  // one off.
  for (const auto& f : plan->remove)
    if (auto r = soft_delete_row(tx, "tooth_findings", f.id); !r) return std::unexpected(r.error());
  for (const auto& f : plan->restore) {
    auto again = load_finding(tx.conn, f.id);
    if (!again) return std::unexpected(again.error());
    auto st = tx.conn.prepare(
        "SELECT count(*) FROM tooth_findings WHERE patient_id = ?1 AND tooth_fdi = ?2 AND condition = ?3 AND "
        "coalesce(surfaces, '') = ?4 AND deleted_at IS NULL");
    if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
    SqliteResult<void> b = st->bind_text(1, again->patient_id);
    if (b) b = st->bind_int64(2, again->tooth_fdi);
    if (b) b = st->bind_text(3, vx::core::tooth_condition_text(again->condition));
    // Missing surfaces become the same text on both sides, because in SQL null = null is not true
    // and two findings without surfaces would never match. A row restored in an earlier round
    // counts here too, so of two identical findings only one returns.
    if (b) b = st->bind_text(4, again->surfaces.value_or(""));
    if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    // An identical finding already on the chart keeps the old one off it.
    if (*row && st->column_int64(0) > 0) continue;
    if (auto r = restore_row(tx, "tooth_findings", again->id); !r) return std::unexpected(r.error());
  }
  return id;
}

}  // namespace vx::db
