/*
 * Holds the rules that billing code shares about buckets and billable work. It converts bucket
 * kinds to and from their stored text, checks that a bucket belongs to a patient, works out what a
 * bucket still owes, and guards changes that are allowed on drafts only. It also supplies the
 * query for work not yet invoiced together with the reader for its rows; those two are tied by
 * column position and must change together.
 */
#include "vx/db/billing/billing_buckets.hpp"

#include <limits>
#include <string>

#include "vx/db/store/column_read.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// Reads the one text column of a single-row lookup; none when there is no row.
DbResult<std::optional<std::string>> lookup_text(Connection& conn, std::string_view sql, std::string_view id) {
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  // No row and a NULL column stay distinct: the first gives none, the second an empty string.
  // ensure_invoice_draft relies on this to tell a missing invoice from one that is not a draft.
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_is_null(0) ? std::string() : st->column_text(0)};
}

// Runs a one-number query whose first parameter is the bucket kind and whose second is the bucket
// id; the SQL passed in must keep that numbering.
DbResult<std::int64_t> bucket_sum(Connection& conn, const std::string& sql, AppliesTo kind, std::string_view id) {
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, applies_to_text(kind)));
  VX_DB_TRY(st->bind_text(2, id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::int64_t{0};
  return required_int(*st, 0);
}

// Multiplies and clamps to the 64-bit limits instead of overflowing. When the product overflows
// neither factor is zero, so differing signs mean the lower limit and equal signs the upper one.
std::int64_t saturating_product(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// A boolean column: true only for a non-zero integer, false for NULL.
DbResult<bool> flag(const Statement& st, int col) {
  auto v = optional_int(st, col);
  if (!v) return std::unexpected(v.error());
  return v->value_or(0) != 0;
}

}  // namespace

std::string_view applies_to_text(AppliesTo kind) { return kind == AppliesTo::Plan ? "plan" : "visit"; }

// Anything but the exact text "plan", a missing value included, counts as a visit. Both texts
// written by applies_to_text read back to the same kind.
AppliesTo applies_to_from_stored(const std::optional<std::string>& text) {
  return text && *text == "plan" ? AppliesTo::Plan : AppliesTo::Visit;
}

// Checks that the chosen visit or plan exists, is not deleted and belongs to the patient. Only the
// id that fits the kind is looked at; the other is ignored, and the result has exactly one id set.
// Callers depend on that when they derive the bucket key or write both id columns.
DbResult<BucketIds> check_bucket(Connection& conn, std::string_view patient_id, AppliesTo kind,
                                 const std::optional<std::string>& visit_id,
                                 const std::optional<std::string>& plan_id) {
  if (kind == AppliesTo::Visit) {
    auto id = trimmed_or_none(visit_id);
    if (!id) return std::unexpected(DbError::validation("visit_required"));
    auto owner = lookup_text(conn, "SELECT patient_id FROM visits WHERE id = ?1 AND deleted_at IS NULL", *id);
    if (!owner) return std::unexpected(owner.error());
    // A missing visit and another patient's visit give the same error, so the answer does not
    // reveal which of the two it was.
    if (!*owner || **owner != patient_id) return std::unexpected(DbError::validation("visit_patient_mismatch"));
    return BucketIds{std::move(id), std::nullopt};
  }
  auto id = trimmed_or_none(plan_id);
  if (!id) return std::unexpected(DbError::validation("plan_required"));
  auto st = conn.cached("SELECT patient_id, status FROM treatment_plans WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, *id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row || st->column_is_null(0) || st->column_text(0) != patient_id)
    return std::unexpected(DbError::validation("visit_patient_mismatch"));
  // Only "cancelled" closes a plan for billing; any other status, NULL included, passes.
  if (!st->column_is_null(1) && st->column_text(1) == "cancelled")
    return std::unexpected(DbError::validation("plan_closed"));
  return BucketIds{std::nullopt, std::move(id)};
}

// Charged is the sum of issued invoices, so drafts add nothing; paid is the sum of payments that
// are not deleted. Charged 10000 and paid 4000 leave 6000. Charged 10000 and paid 12000 leave 0,
// while paid_pt still reports the full 12000.
DbResult<BucketBalance> bucket_balance(Connection& conn, AppliesTo kind, std::string_view id) {
  // The column name is one of two fixed names; the id is bound.
  const std::string column = kind == AppliesTo::Plan ? "plan_id" : "visit_id";
  auto charged = bucket_sum(conn,
                            "SELECT coalesce(sum(total_pt), 0) FROM invoices WHERE status = 'issued' AND deleted_at IS "
                            "NULL AND applies_to = ?1 AND " + column + " = ?2",
                            kind, id);
  if (!charged) return std::unexpected(charged.error());
  auto paid = bucket_sum(conn,
                         "SELECT coalesce(sum(amount_pt), 0) FROM payments WHERE deleted_at IS NULL AND applies_to = "
                         "?1 AND " + column + " = ?2",
                         kind, id);
  if (!paid) return std::unexpected(paid.error());
  std::int64_t owed = 0;
  // The subtraction can overflow only when the two sums differ in sign; it is then refused instead
  // of giving a wrapped balance.
  if (__builtin_sub_overflow(*charged, *paid, &owed)) return std::unexpected(DbError::validation("amount_too_large"));
  return BucketBalance{*charged, *paid, owed > 0 ? owed : 0};
}

// Meant to run before a change to an invoice. A missing or deleted invoice gives not_found; one in
// another status gives invoice_not_draft.
DbResult<void> ensure_invoice_draft(Connection& conn, std::string_view invoice_id) {
  auto status = lookup_text(conn, "SELECT status FROM invoices WHERE id = ?1 AND deleted_at IS NULL", invoice_id);
  if (!status) return std::unexpected(status.error());
  if (!*status) return std::unexpected(DbError::not_found());
  if (**status != "draft") return std::unexpected(DbError::validation("invoice_not_draft"));
  return {};
}

// Selects performed work that can still be invoiced: not deleted, not itself a voiding entry, not
// voided by a living entry, and not on a living line of a draft or issued invoice. Deleting the
// line, or moving its invoice to another status, makes the work billable again. Work of a deleted
// visit drops out through the inner join, while a missing catalogue entry or plan only leaves its
// columns NULL. The text ends inside the WHERE clause, so a caller may append further conditions
// with AND.
std::string_view billable_work_sql() {
  return "SELECT p.id, p.visit_id, v.visit_date, i.plan_id, t.title, p.procedure_id, c.name_ar, c.name_en, "
         "p.tooth_fdi, p.surfaces, p.arch, "
         "p.qty, p.unit_price_pt, p.performed_at, coalesce(c.vat_exempt, 0), "
         "(v.status = 'closed' AND v.ended_at IS NOT NULL AND p.performed_at > v.ended_at) "
         "FROM performed_procedures p "
         "JOIN visits v ON v.id = p.visit_id AND v.deleted_at IS NULL "
         "LEFT JOIN procedures_catalog c ON c.id = p.procedure_id "
         "LEFT JOIN treatment_plan_items i ON i.id = p.plan_item_id "
         "LEFT JOIN treatment_plans t ON t.id = i.plan_id "
         "WHERE p.deleted_at IS NULL AND p.voids_id IS NULL "
         "AND NOT EXISTS (SELECT 1 FROM performed_procedures x WHERE x.voids_id = p.id AND x.deleted_at IS NULL) "
         "AND NOT EXISTS (SELECT 1 FROM invoice_lines l JOIN invoices n ON n.id = l.invoice_id AND n.deleted_at IS "
         "NULL AND n.status IN ('draft', 'issued') "
         "WHERE l.performed_procedure_id = p.id AND l.deleted_at IS NULL)";
}

// Turns the current row of the query above into an item. The column numbers are positions in its
// SELECT list, so adding or moving a column there means renumbering here. The statement must
// already stand on a row.
DbResult<BillableItem> read_billable_item(const Statement& st) {
  BillableItem item;
  // These three ids go through required_text, unlike the texts further down, which may be absent.
  for (auto [col, field] : {std::pair{0, &item.performed_id}, std::pair{1, &item.visit_id},
                            std::pair{5, &item.procedure_id}}) {
    auto t = required_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto date = optional_text(st, 2);
  if (!date) return std::unexpected(date.error());
  item.visit_date = date->value_or("");
  for (auto [col, field] : {std::pair{3, &item.plan_id}, std::pair{4, &item.plan_title}, std::pair{6, &item.name_ar},
                            std::pair{7, &item.name_en}, std::pair{9, &item.surfaces}, std::pair{10, &item.arch}}) {
    auto t = nonempty_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto tooth = optional_int(st, 8);
  if (!tooth) return std::unexpected(tooth.error());
  if (*tooth) item.tooth = static_cast<std::uint8_t>(**tooth);
  auto qty = required_int(st, 11);
  if (!qty) return std::unexpected(qty.error());
  item.qty = static_cast<std::uint32_t>(*qty);
  auto price = optional_int(st, 12);
  if (!price) return std::unexpected(price.error());
  // Work without a price is kept with price 0, so its amount is 0 as well.
  item.unit_price_pt = price->value_or(0);
  // Both factors are widened to 64 bits by the call, so the product is not formed in 32 bits:
  // quantity 2 at 1500 gives 3000. A product too large is clamped, and the row still reads.
  item.amount_pt = saturating_product(item.qty, item.unit_price_pt);
  auto at = required_int(st, 13);
  if (!at) return std::unexpected(at.error());
  item.performed_at = *at;
  auto exempt = flag(st, 14);
  if (!exempt) return std::unexpected(exempt.error());
  item.vat_exempt = *exempt;
  // Set when the visit is closed and the work was performed strictly after it ended; work at the
  // exact end time does not count as late.
  auto late = flag(st, 15);
  if (!late) return std::unexpected(late.error());
  item.recorded_after_close = *late;
  return item;
}

}  // namespace vx::db
