/*
 * Records work done in a visit and reads it back. Unplanned work is checked against the scope of
 * its catalog procedure, while a plan item is copied as planned once its plan, status and patient
 * fit. Both routes check the visit, settle the doctor, insert the row and then apply the chart
 * effect with the new row's id. They write step by step and return on the first error, so the
 * caller must roll the transaction back.
 */
#include "vx/db/clinical/performed_work.hpp"

#include <limits>

#include "vx/db/store/column_read.hpp"
#include "vx/core/dental.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/clinical/chart_effects.hpp"
#include "vx/db/clinical/plan_status.hpp"
#include "vx/db/clinical/procedure_catalog.hpp"
#include "vx/db/clinical/treatment_plans.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/clinical/visits.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using namespace column_read;

constexpr std::uint64_t kMaxPricePt = 10'000'000'000;

// Clamps instead of overflowing, which is undefined for signed integers: twice the largest value
// gives the largest, and minus twice gives the smallest. Prices and quantities within the limits
// of record_performed cannot reach this, since 999 times 10,000,000,000 fits easily; it covers
// other stored values.
std::int64_t saturating_product(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

SqlValue tooth_or_null(std::optional<std::uint8_t> tooth) {
  return tooth ? SqlValue{std::int64_t{*tooth}} : SqlValue{};
}

}  // namespace

// The indexes are positions in PERFORMED_SELECT, so the two must change together. Fields are read
// grouped by kind, not in column order. A missing price or time becomes 0, but a missing id,
// quantity or voided flag fails the row.
DbResult<PerformedProcedure> map_performed_row(const Statement& st) {
  PerformedProcedure p;
  for (auto [col, field] : {std::pair{0, &p.id}, std::pair{1, &p.visit_id}, std::pair{3, &p.procedure_id}}) {
    auto t = required_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  for (auto [col, field] : {std::pair{2, &p.plan_item_id}, std::pair{4, &p.name_ar}, std::pair{5, &p.name_en},
                            std::pair{6, &p.doctor_id}, std::pair{8, &p.surfaces}, std::pair{9, &p.arch},
                            std::pair{13, &p.notes}, std::pair{14, &p.voids_id}}) {
    auto t = nonempty_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto tooth = optional_int(st, 7);
  if (!tooth) return std::unexpected(tooth.error());
  if (*tooth) {
    // Checked before narrowing to eight bits, where 300 would silently turn into tooth 44.
    if (**tooth < 0 || **tooth > 255) return std::unexpected(type_error("integer out of range"));
    p.tooth = static_cast<std::uint8_t>(**tooth);
  }
  auto qty = required_int(st, 10);
  if (!qty) return std::unexpected(qty.error());
  p.qty = *qty;
  auto price = optional_int(st, 11);
  if (!price) return std::unexpected(price.error());
  p.unit_price_pt = price->value_or(0);
  // Derived on each read, not stored by the inserts: a quantity of 2 at 1500 gives 3000.
  p.line_total_pt = saturating_product(p.qty, p.unit_price_pt);
  auto at = optional_int(st, 12);
  if (!at) return std::unexpected(at.error());
  p.performed_at = at->value_or(0);
  auto voided = required_int(st, 15);
  if (!voided) return std::unexpected(voided.error());
  p.voided = *voided != 0;
  return p;
}

// Any failure, even a database error or an unreadable row, is reported as not_found, unlike
// performed_for_visit, which passes the real error on.
DbResult<PerformedProcedure> load_performed(Connection& conn, std::string_view id) {
  auto st = conn.prepare(std::string(PERFORMED_SELECT) + " WHERE p.id = ?1 AND p.deleted_at IS NULL");
  if (!st) return std::unexpected(DbError::not_found());
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(DbError::not_found());
  auto row = step(*st);
  if (!row || !*row) return std::unexpected(DbError::not_found());
  auto p = map_performed_row(*st);
  if (!p) return std::unexpected(DbError::not_found());
  return p;
}

// The filter looks only at deletion, not at voiding, so undone work and the rows that void it are
// both returned. The id breaks ties between rows with equal times, which keeps the order steady.
// One unreadable row fails the whole call.
DbResult<std::vector<PerformedProcedure>> performed_for_visit(Connection& conn, std::string_view visit_id) {
  auto st = conn.prepare(std::string(PERFORMED_SELECT) +
                         " WHERE p.visit_id = ?1 AND p.deleted_at IS NULL ORDER BY p.performed_at, p.id");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, visit_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<PerformedProcedure> out;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto p = map_performed_row(*st);
    if (!p) return std::unexpected(p.error());
    out.push_back(std::move(*p));
  }
  return out;
}

// Checks nothing itself, so callers must have settled the visit, doctor, tooth and price first.
// The time comes from the transaction, so callers cannot date the work themselves. It sets no
// voids_id; undo_performed inserts its voiding rows on its own.
DbResult<std::string> insert_performed(WriteTx& tx, std::string_view visit_id, const NewPerformed& row) {
  std::string id = vx::core::new_uuid7_text();
  auto r = insert_row(tx, "performed_procedures", id,
                      {{"visit_id", std::string(visit_id)},
                       {"plan_item_id", text_or_null(row.plan_item_id)},
                       {"procedure_id", row.procedure_id},
                       {"doctor_id", row.doctor_id},
                       {"tooth_fdi", tooth_or_null(row.tooth)},
                       {"surfaces", text_or_null(row.surfaces)},
                       {"arch", text_or_null(row.arch)},
                       {"qty", std::int64_t{row.qty}},
                       {"unit_price_pt", row.unit_price_pt},
                       {"performed_at", tx.now_ms},
                       {"notes", text_or_null(row.notes)}});
  if (!r) return std::unexpected(r.error());
  return id;
}

// Gives both recording routes the same visit check that undo_performed uses.
DbResult<VisitPatientDoctor> visit_patient_and_doctor(Connection& conn, std::string_view visit_id) {
  auto visit = visit_for_clinical_write(conn, visit_id);
  if (!visit) return std::unexpected(visit.error());
  return VisitPatientDoctor{visit->patient_id, visit->doctor_id};
}

// A doctor named by the caller wins over the visit's, and a blank name counts as none. A named
// doctor who is unknown or deleted is refused, not replaced by the visit's doctor. The visit's
// doctor is checked as well, since that one may have been deleted after the visit was opened.
DbResult<std::string> resolve_performing_doctor(Connection& conn, const std::optional<std::string>& doctor_id,
                                                const std::optional<std::string>& visit_doctor_id) {
  auto candidate = trimmed_or_none(doctor_id);
  if (!candidate) candidate = visit_doctor_id;
  if (!candidate) return std::unexpected(DbError::validation("doctor_required"));
  auto st = conn.prepare("SELECT count(*) FROM doctors WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, *candidate); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row || st->column_int64(0) == 0) return std::unexpected(DbError::validation("doctor_required"));
  return std::move(*candidate);
}

// Returns the new row's id. Everything is checked before the insert, so a refused input writes
// nothing.
DbResult<std::string> record_performed(WriteTx& tx, std::string_view visit_id, const UnplannedInput& input) {
  auto visit = visit_patient_and_doctor(tx.conn, visit_id);
  if (!visit) return std::unexpected(visit.error());
  // Inactive procedures are still recorded; only a deleted one is refused.
  auto procedure = load_catalog_procedure(tx.conn, input.procedure_id);
  if (!procedure) return std::unexpected(procedure.error());
  // An omitted quantity means 1, but an explicit 0 is refused.
  const std::uint32_t qty = input.qty.value_or(1);
  if (qty < 1 || qty > 999) return std::unexpected(DbError::validation("invalid_quantity"));
  const std::int64_t price = input.unit_price_pt.value_or(procedure->default_price_pt);
  // The cast makes one comparison cover both ends: -1 becomes a huge unsigned number and is
  // refused, while 0 and exactly 10,000,000,000 pass. A default price from the catalog goes
  // through the same check.
  if (static_cast<std::uint64_t>(price) > kMaxPricePt) return std::unexpected(DbError::validation("invalid_price"));

  // Tooth, surfaces and arch start empty and are filled only where the scope calls for them, so a
  // tooth sent with a whole-mouth procedure is dropped without an error.
  NewPerformed row{.procedure_id = input.procedure_id, .qty = qty, .unit_price_pt = price};
  auto valid_tooth = [&] { return input.tooth && vx::core::is_valid_fdi(*input.tooth); };
  switch (procedure->scope) {
    case ProcedureScope::Mouth: break;
    case ProcedureScope::Arch:
      // Exactly as stored: no trimming, no case folding.
      if (!input.arch || (*input.arch != "upper" && *input.arch != "lower"))
        return std::unexpected(DbError::validation("arch_required"));
      row.arch = input.arch;
      break;
    case ProcedureScope::Tooth:
      if (!valid_tooth()) return std::unexpected(DbError::validation("invalid_tooth"));
      row.tooth = input.tooth;
      break;
    case ProcedureScope::Surface: {
      if (!valid_tooth()) return std::unexpected(DbError::validation("invalid_tooth"));
      // Two layers come back: a failed result means the text is not valid, and a valid but empty
      // one means no surface was named. Each has its own error code.
      auto normal = vx::core::normalize_surfaces(input.surfaces.value_or(""));
      if (!normal) return std::unexpected(DbError::validation("invalid_surfaces"));
      if (!*normal) return std::unexpected(DbError::validation("surfaces_required"));
      row.tooth = input.tooth;
      row.surfaces = std::move(*normal);
      break;
    }
  }
  auto doctor = resolve_performing_doctor(tx.conn, input.doctor_id, visit->doctor_id);
  if (!doctor) return std::unexpected(doctor.error());
  row.doctor_id = std::move(*doctor);
  row.notes = trimmed_or_none(input.notes);

  // The insert comes first because the chart effect needs the new id to tie findings to this work,
  // and performed_undo_plan later finds them by it.
  auto id = insert_performed(tx, visit_id, row);
  if (!id) return std::unexpected(id.error());
  if (auto e = apply_chart_effect(tx, visit->patient_id, visit_id, row.procedure_id, row.tooth, row.surfaces, *id); !e)
    return std::unexpected(e.error());
  return id;
}

// Turns a planned or started item into performed work and marks it done. The plan must be
// accepted, or be a draft that accept_draft allows to be accepted here.
DbResult<std::string> complete_plan_item(WriteTx& tx, std::string_view item_id, std::string_view visit_id,
                                         const std::optional<std::string>& doctor_id,
                                         const std::optional<std::string>& notes, bool accept_draft) {
  auto item = load_plan_item(tx.conn, item_id);
  if (!item) return std::unexpected(DbError::not_found());
  auto plan = load_plan(tx.conn, item->plan_id);
  if (!plan) return std::unexpected(plan.error());
  // The acceptance comes before the remaining checks; a later refusal rolls it back with the transaction.
  if (accept_draft && plan->status == PlanStatus::Draft) {
    // The local plan still says Draft after this, which is why the status tests form one else-if
    // chain: a separate test for Accepted would refuse the draft just accepted.
    if (auto r = set_plan_status(tx, item->plan_id, PlanStatus::Accepted); !r) return std::unexpected(r.error());
  } else if (plan->status == PlanStatus::Draft) {
    return std::unexpected(DbError::validation("plan_not_accepted"));
  } else if (plan->status != PlanStatus::Accepted) {
    return std::unexpected(DbError::validation("plan_closed"));
  }
  // Keeps a done item from being recorded twice; undoing the work sets it back to planned and
  // opens it again.
  if (item->status != ItemStatus::Planned && item->status != ItemStatus::InProgress)
    return std::unexpected(DbError::validation("invalid_transition"));
  auto visit = visit_patient_and_doctor(tx.conn, visit_id);
  if (!visit) return std::unexpected(visit.error());
  // Without this an item from one patient's plan could be recorded in another patient's visit, and
  // its effect would land on the wrong chart.
  if (plan->patient_id != visit->patient_id) return std::unexpected(DbError::validation("visit_patient_mismatch"));
  auto doctor = resolve_performing_doctor(tx.conn, doctor_id, visit->doctor_id);
  if (!doctor) return std::unexpected(doctor.error());

  // The item's values as they are: it was checked when it was planned.
  const NewPerformed row{.procedure_id = item->procedure_id,
                         .doctor_id = std::move(*doctor),
                         .plan_item_id = item->id,
                         .tooth = item->tooth,
                         .surfaces = item->surfaces,
                         .arch = item->arch,
                         .qty = item->qty,
                         .unit_price_pt = item->unit_price_pt,
                         .notes = trimmed_or_none(notes)};
  auto id = insert_performed(tx, visit_id, row);
  if (!id) return std::unexpected(id.error());
  if (auto r = update_row(tx, "treatment_plan_items", item->id, {{"status", std::string("done")}}); !r)
    return std::unexpected(r.error());
  if (auto e = apply_chart_effect(tx, visit->patient_id, visit_id, row.procedure_id, row.tooth, row.surfaces, *id); !e)
    return std::unexpected(e.error());
  // Comes last so that the plan is judged with this item already done.
  if (auto r = refresh_plan_completion(tx, item->plan_id); !r) return std::unexpected(r.error());
  return id;
}

}  // namespace vx::db
