/*
 * Builds and edits invoice drafts: it opens a draft for a visit or plan, adds performed work to
 * it, moves it to another bucket and sets its notes. Writing functions run inside the caller's
 * transaction and do their checks before their first write. Work passes through billable_items,
 * which decides what may be invoiced, then becomes lines, after which the totals are worked out
 * again.
 */
#include "vx/db/billing/invoice_drafts.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/billing/invoice_lines.hpp"
#include "vx/db/billing/invoice_totals.hpp"
#include "vx/db/billing/invoices.hpp"
#include "vx/db/patients/patient_categories.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// Finds the discount that the patient's category grants. The inner join yields no row for a
// patient without a category or with a deleted one, and that means no discount, not an error.
DbResult<std::optional<vx::core::Discount>> category_default_discount(Connection& conn, std::string_view patient_id) {
  auto st = conn.cached(
      "SELECT k.discount_kind, k.discount_value FROM patients p JOIN patient_categories k ON k.id = p.category_id "
      "AND k.deleted_at IS NULL WHERE p.id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, patient_id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<vx::core::Discount>{};
  auto kind = optional_text(*st, 0);
  if (!kind) return std::unexpected(kind.error());
  auto value = optional_int(*st, 1);
  if (!value) return std::unexpected(value.error());
  return category_discount(*kind, *value);
}

SqlValue kind_or_null(const std::optional<vx::core::Discount>& d) {
  return d ? SqlValue{std::string(vx::core::discount_kind_text(d->kind))} : SqlValue{};
}

}  // namespace

// Turns the requested work ids into items, in the order asked. One id that fails a check fails the
// whole request, so a caller never invoices part of a selection.
DbResult<std::vector<BillableItem>> billable_items(Connection& conn, std::string_view patient_id, AppliesTo kind,
                                                   const std::optional<std::string>& visit_id,
                                                   const std::vector<std::string>& performed_ids) {
  std::vector<BillableItem> out;
  // The shared query ends inside its WHERE clause, so this condition narrows it to one entry while
  // keeping its rules on what is billable.
  std::string one_item_sql(billable_work_sql());
  one_item_sql += " AND p.id = ?1";
  for (const auto& id : performed_ids) {
    bool seen = false;
    // A repeated id is taken once: a, b, a gives two items. Without this the same work would be
    // returned twice, as the query sees only lines already stored.
    for (const auto& item : out) seen = seen || item.performed_id == id;
    if (seen) continue;
    auto st = conn.cached(one_item_sql);
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, id));
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    // An unknown id, deleted or voided work, and work already on a draft or issued invoice look
    // the same here, since the query gives no row for any of them.
    if (!*row) return std::unexpected(DbError::validation("not_billable"));
    auto item = read_billable_item(*st);
    if (!item) return std::unexpected(item.error());
    // The item carries no patient, so ownership is checked through its visit.
    auto owner = conn.cached("SELECT patient_id FROM visits WHERE id = ?1");
    VX_DB_CHECK(owner);
    VX_DB_TRY(owner->bind_text(1, item->visit_id));
    auto orow = step(*owner);
    if (!orow) return std::unexpected(orow.error());
    if (!*orow || owner->column_is_null(0) || owner->column_text(0) != patient_id)
      return std::unexpected(DbError::validation("visit_patient_mismatch"));
    // Only a visit bucket is bound to a single visit; a plan bucket may gather work from several
    // visits of the patient.
    if (kind == AppliesTo::Visit && (!visit_id || item->visit_id != *visit_id))
      return std::unexpected(DbError::validation("items_from_other_visit"));
    out.push_back(std::move(*item));
  }
  return out;
}

// Creates the invoice row first, because the lines need its id, and works out the totals last. The
// visit id passed to billable_items is the checked one from check_bucket, not the raw input.
DbResult<std::string> create_invoice_draft(WriteTx& tx, std::string_view patient_id, const DraftInput& input) {
  if (auto r = require_unmerged_patient(tx.conn, patient_id); !r) return std::unexpected(r.error());
  auto bucket = check_bucket(tx.conn, patient_id, input.applies_to, input.visit_id, input.plan_id);
  if (!bucket) return std::unexpected(bucket.error());
  auto items = billable_items(tx.conn, patient_id, input.applies_to, bucket->visit_id, input.performed_ids);
  if (!items) return std::unexpected(items.error());
  // A default-constructed result holds a success with no discount, so opting out takes the same
  // path as a patient without one.
  auto discount = input.without_category_discount ? DbResult<std::optional<vx::core::Discount>>{}
                                                   : category_default_discount(tx.conn, patient_id);
  if (!discount) return std::unexpected(discount.error());
  const std::string id = vx::core::new_uuid7_text();
  // The discount and the VAT rate are copied into the row as they stand at creation, rather than
  // referring back to the category or setting.
  auto r = insert_row(tx, "invoices", id,
                      {{"patient_id", std::string(patient_id)},
                       {"applies_to", std::string(applies_to_text(input.applies_to))},
                       {"visit_id", text_or_null(bucket->visit_id)},
                       {"plan_id", text_or_null(bucket->plan_id)},
                       {"status", std::string("draft")},
                       {"discount_kind", kind_or_null(*discount)},
                       {"discount_value", *discount ? SqlValue{(*discount)->value} : SqlValue{}},
                       {"vat_rate_bp", static_cast<std::int64_t>(vat_rate_in_force(tx.conn))},
                       {"notes", trimmed_or_null(input.notes)}});
  if (!r) return std::unexpected(r.error());
  // A new invoice has no lines yet, so positions start at 0; add_work_to_invoice asks for the next
  // free position instead.
  if (auto w = insert_work_lines(tx, id, *items, 0); !w) return std::unexpected(w.error());
  if (auto t = invoice_totals(tx, id); !t) return std::unexpected(t.error());
  return id;
}

// Counts living lines whose work was done at a visit other than the given one. Lines not linked to
// performed work drop out through the join and do not count.
DbResult<std::int64_t> count_lines_from_other_visits(Connection& conn, std::string_view invoice_id,
                                                     std::string_view visit_id) {
  auto st = conn.cached(
      "SELECT count(*) FROM invoice_lines l JOIN performed_procedures p ON p.id = l.performed_procedure_id "
      "WHERE l.invoice_id = ?1 AND l.deleted_at IS NULL AND p.visit_id <> ?2");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, invoice_id));
  VX_DB_TRY(st->bind_text(2, visit_id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  // A count without grouping gives one row even when nothing matches, so there is no branch for a
  // missing row.
  return required_int(*st, 0);
}

// Moves a draft to another visit or plan of the same patient. The patient is read from the
// invoice, so a bucket of someone else is refused by check_bucket.
DbResult<void> set_invoice_bucket(WriteTx& tx, std::string_view invoice_id, AppliesTo kind,
                                  const std::optional<std::string>& visit_id,
                                  const std::optional<std::string>& plan_id) {
  if (auto r = ensure_invoice_draft(tx.conn, invoice_id); !r) return r;
  auto inv = invoice_load(tx.conn, invoice_id);
  if (!inv) return std::unexpected(inv.error());
  auto bucket = check_bucket(tx.conn, inv->patient_id, kind, visit_id, plan_id);
  if (!bucket) return std::unexpected(bucket.error());
  const std::string new_key = bucket->visit_id ? *bucket->visit_id : bucket->plan_id.value_or("");
  // Payments matter only if the kind or the id really changes; saving the current bucket again
  // skips this check.
  if (kind != inv->applies_to || new_key != invoice_bucket_key(*inv)) {
    if (auto r = ensure_no_payments_waiting(tx.conn, invoice_id); !r) return r;
  }
  if (kind == AppliesTo::Visit) {
    // check_bucket fills the visit id for this kind, so it can be read without a test. Moving to a
    // plan needs no such count, as plans may span visits.
    auto others = count_lines_from_other_visits(tx.conn, invoice_id, *bucket->visit_id);
    if (!others) return std::unexpected(others.error());
    if (*others > 0) return std::unexpected(DbError::validation("items_from_other_visit"));
  }
  // Both id columns are written, so the one that no longer applies is cleared.
  auto r = update_row(tx, "invoices", invoice_id,
                      {{"applies_to", std::string(applies_to_text(kind))},
                       {"visit_id", text_or_null(bucket->visit_id)},
                       {"plan_id", text_or_null(bucket->plan_id)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Adds work under the patient and bucket stored on the invoice. Work already on this draft is no
// longer billable, so adding it a second time fails with not_billable. The draft check comes
// before the test for an empty list, so an issued invoice is refused even when there is nothing to
// add.
DbResult<void> add_work_to_invoice(WriteTx& tx, std::string_view invoice_id,
                                   const std::vector<std::string>& performed_ids) {
  if (auto r = ensure_invoice_draft(tx.conn, invoice_id); !r) return r;
  if (performed_ids.empty()) return {};
  auto inv = invoice_load(tx.conn, invoice_id);
  if (!inv) return std::unexpected(inv.error());
  auto items = billable_items(tx.conn, inv->patient_id, inv->applies_to, inv->visit_id, performed_ids);
  if (!items) return std::unexpected(items.error());
  // New lines continue after the existing ones.
  auto sort = next_line_sort(tx.conn, invoice_id);
  if (!sort) return std::unexpected(sort.error());
  if (auto r = insert_work_lines(tx, invoice_id, *items, *sort); !r) return r;
  return invoice_totals(tx, invoice_id);
}

// Notes can be changed whatever the invoice's status, since there is no draft check; only a
// missing or deleted invoice is refused.
DbResult<void> set_invoice_notes(WriteTx& tx, std::string_view invoice_id, const std::optional<std::string>& notes) {
  auto st = tx.conn.cached("SELECT count(*) FROM invoices WHERE id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, invoice_id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row || st->column_int64(0) == 0) return std::unexpected(DbError::not_found());
  // The statement was stepped once and still stands on its row; resetting it ends that read before
  // the update runs.
  st->reset();
  auto r = update_row(tx, "invoices", invoice_id, {{"notes", trimmed_or_null(notes)}});
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vx::db
