/*
 * Moves an invoice through its states: a draft is checked, numbered and issued, an issued invoice
 * is voided, and a void one is copied into a fresh draft. A correction does the last two in that
 * order, because the copy refuses an invoice that is not void and work that is still on a live
 * one. The steps share the caller's write transaction and return at the first error; writes made
 * before that error are not undone here. Computed amounts are not copied but worked out again by
 * invoice_totals.
 */
#include "vx/db/billing/invoice_issuing.hpp"

#include <string>
#include <vector>

#include "vx/db/store/column_read.hpp"
#include "vx/core/billing.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/billing/billing_buckets.hpp"
#include "vx/db/billing/invoice_totals.hpp"
#include "vx/db/clinic/number_series.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using namespace column_read;

DbError invalid(std::string_view code) { return DbError::validation(code); }

// The trimmed reason of a void or correction.
DbResult<std::string> void_reason(std::string_view reason) {
  const std::string_view trimmed = trim_white_space(reason);
  // A reason of white space alone trims to nothing and is refused like an empty one.
  if (trimmed.empty()) return std::unexpected(invalid("void_reason_required"));
  // The limit applies to the trimmed text, so surrounding blanks do not count towards it.
  if (char_count(trimmed) > kMaxReasonChars) return std::unexpected(DbError::too_long("text_too_long", kMaxReasonChars));
  // The view is copied into an owned string, so the result does not depend on the caller's buffer.
  return std::string(trimmed);
}

// Gives null when there is no discount. discount_value does the same, so the two columns are set
// or cleared together.
SqlValue discount_kind(const std::optional<vx::core::Discount>& d) {
  return d ? SqlValue{std::string(vx::core::discount_kind_text(d->kind))} : SqlValue{};
}
SqlValue discount_value(const std::optional<vx::core::Discount>& d) { return d ? SqlValue{d->value} : SqlValue{}; }

}  // namespace

// Checks the draft from cheap to costly conditions, then numbers it and returns the number. With
// confirm_zero_price the caller accepts lines priced at 0; without it a single such line stops the
// issue.
DbResult<std::string> issue_invoice(WriteTx& tx, std::string_view invoice_id, bool confirm_zero_price) {
  if (auto r = ensure_invoice_draft(tx.conn, invoice_id); !r) return std::unexpected(r.error());
  // Recomputed before the load below, so the total compared with the credit, and then issued,
  // reflects the current lines and VAT setting.
  if (auto r = invoice_totals(tx, invoice_id); !r) return std::unexpected(r.error());
  auto inv = invoice_load(tx.conn, invoice_id);
  if (!inv) return std::unexpected(inv.error());
  if (inv->lines.empty()) return std::unexpected(invalid("invoice_empty"));
  if (!confirm_zero_price && inv->zero_price_lines > 0) return std::unexpected(invalid("zero_price_lines"));
  // Pairs of this invoice's work line and another live line for the same work
  // on any live draft or issued invoice, this one included.
  auto twice = query_int(tx.conn,
                         "SELECT count(*) FROM invoice_lines a JOIN invoice_lines b ON b.performed_procedure_id = "
                         "a.performed_procedure_id AND b.id <> a.id AND b.deleted_at IS NULL JOIN invoices n ON n.id "
                         "= b.invoice_id AND n.deleted_at IS NULL AND n.status IN ('draft', 'issued') WHERE "
                         "a.invoice_id = ?1 AND a.deleted_at IS NULL AND a.performed_procedure_id IS NOT NULL",
                         {invoice_id});
  if (!twice) return std::unexpected(twice.error());
  // Two lines of this invoice for the same work count twice, once from each side, which does not
  // matter because a single pair is enough to refuse.
  if (*twice > 0) return std::unexpected(invalid("items_already_billed"));
  // Work may be undone while a draft still carries it; it is not charged.
  auto undone = query_int(tx.conn,
                          "SELECT count(*) FROM invoice_lines l JOIN performed_procedures p ON p.id = "
                          "l.performed_procedure_id WHERE l.invoice_id = ?1 AND l.deleted_at IS NULL AND "
                          "(p.deleted_at IS NOT NULL OR EXISTS (SELECT 1 FROM performed_procedures v WHERE "
                          "v.voids_id = p.id AND v.deleted_at IS NULL))",
                          {invoice_id});
  if (!undone) return std::unexpected(undone.error());
  if (*undone > 0) return std::unexpected(invalid("not_billable"));
  auto credit = bucket_credit(tx.conn, *inv);
  if (!credit) return std::unexpected(credit.error());
  // The invoice must use up what the bucket already holds in excess payments. With 300 paid and
  // nothing charged, a total of 250 is refused and a total of 300 passes.
  if (*credit > inv->total_pt) return std::unexpected(invalid("issue_below_paid"));
  // The number is drawn after all the checks, so a refused draft does not reach the series.
  auto number = next_series_number(tx, Series::Invoice);
  if (!number) return std::unexpected(number.error());
  // Number, status and issue time go in one update, so the row is not left issued without a
  // number.
  if (auto r = update_row(tx, "invoices", invoice_id,
                          {{"invoice_number", *number}, {"status", std::string("issued")}, {"issued_at", tx.now_ms}});
      !r)
    return std::unexpected(r.error());
  return *number;
}

// Voids an issued invoice when no credit would remain in its bucket. Use correct_invoice when a
// replacement is to take over the payments.
DbResult<void> void_invoice(WriteTx& tx, std::string_view invoice_id, std::string_view reason) {
  auto inv = invoice_load(tx.conn, invoice_id);
  if (!inv) return std::unexpected(inv.error());
  if (inv->status != InvoiceStatus::Issued) return std::unexpected(invalid("invoice_not_issued"));
  auto trimmed = void_reason(reason);
  if (!trimmed) return std::unexpected(trimmed.error());
  auto balance = bucket_balance(tx.conn, inv->applies_to, invoice_bucket_key(*inv));
  if (!balance) return std::unexpected(balance.error());
  std::int64_t left = 0;
  // Works out the bucket's credit once this total leaves the charges: paid + total - charged. With
  // 500 charged, of which this invoice is 200, and 400 paid, it is 400 + 200 - 500 = 100, so the
  // void is refused; with 300 paid it is 0 and passes. The builtins return true on overflow, which
  // is refused too.
  if (__builtin_add_overflow(balance->paid_pt, inv->total_pt, &left) ||
      __builtin_sub_overflow(left, balance->charged_pt, &left))
    return std::unexpected(invalid("amount_too_large"));
  if (left > 0) return std::unexpected(invalid("void_leaves_credit"));
  return mark_invoice_void(tx, *inv, *trimmed);
}

// Writes the void without checking the status or the reason; both callers here do that first.
// Active installment plans of the invoice are cancelled with it.
DbResult<void> mark_invoice_void(WriteTx& tx, const Invoice& invoice, std::string_view reason) {
  if (auto r = update_row(tx, "invoices", invoice.id,
                          {{"status", std::string("void")}, {"voided_at", tx.now_ms}, {"void_reason", std::string(reason)}});
      !r)
    return std::unexpected(r.error());
  // The ids are collected before the updates, because each update takes its plan out of the
  // 'active' filter.
  auto plans = query_texts(
      tx.conn, "SELECT id FROM installment_plans WHERE invoice_id = ?1 AND status = 'active' AND deleted_at IS NULL",
      invoice.id);
  if (!plans) return std::unexpected(plans.error());
  for (const auto& id : *plans)
    if (auto r = update_row(tx, "installment_plans", id, {{"status", std::string("cancelled")}}); !r)
      return std::unexpected(r.error());
  return {};
}

// Voids an issued invoice and returns the id of the draft that replaces it. The new draft gets its
// own number when it is issued.
DbResult<std::string> correct_invoice(WriteTx& tx, std::string_view invoice_id, std::string_view reason) {
  auto inv = invoice_load(tx.conn, invoice_id);
  if (!inv) return std::unexpected(inv.error());
  if (inv->status != InvoiceStatus::Issued) return std::unexpected(invalid("invoice_not_issued"));
  auto trimmed = void_reason(reason);
  if (!trimmed) return std::unexpected(trimmed.error());
  // No credit check: the replacement's issue is held to what was paid.
  if (auto r = mark_invoice_void(tx, *inv, *trimmed); !r) return std::unexpected(r.error());
  // Has to follow the void: reissue_invoice loads the row again and expects to find it void.
  return reissue_invoice(tx, invoice_id);
}

// Copies a void invoice into a new draft linked to it through reissue_of, and returns the draft's
// id. The void invoice itself is left unchanged.
DbResult<std::string> reissue_invoice(WriteTx& tx, std::string_view invoice_id) {
  auto inv = invoice_load(tx.conn, invoice_id);
  if (!inv) return std::unexpected(inv.error());
  if (inv->status != InvoiceStatus::Void) return std::unexpected(invalid("invoice_not_void"));
  // reissued_as ignores deleted invoices, so once a replacement draft is deleted the void invoice
  // can be reissued again.
  if (inv->reissued_as) return std::unexpected(invalid("already_reissued"));
  for (const auto& line : inv->lines) {
    // Lines without performed work have nothing that could be billed twice.
    if (!line.performed_procedure_id) continue;
    // The void original does not match the status filter, so a hit means the work has since gone
    // onto another live invoice.
    auto billed = query_int(tx.conn,
                            "SELECT count(*) FROM invoice_lines l JOIN invoices n ON n.id = l.invoice_id AND "
                            "n.deleted_at IS NULL AND n.status IN ('draft', 'issued') WHERE l.performed_procedure_id "
                            "= ?1 AND l.deleted_at IS NULL",
                            {*line.performed_procedure_id});
    if (!billed) return std::unexpected(billed.error());
    if (*billed > 0) return std::unexpected(invalid("items_already_billed"));
  }
  // invoice_load does not read this flag, so it is fetched separately to carry it over to the
  // draft.
  auto opening = query_int(tx.conn, "SELECT is_opening_balance FROM invoices WHERE id = ?1", {invoice_id});
  if (!opening) return std::unexpected(opening.error());

  const std::string id = vx::core::new_uuid7_text();
  // The draft takes the VAT rate in force now, not the one on the void invoice. Number and issue
  // time are left out because issue_invoice sets them.
  if (auto r = insert_row(tx, "invoices", id,
                          {{"patient_id", inv->patient_id},
                           {"applies_to", std::string(applies_to_text(inv->applies_to))},
                           {"visit_id", text_or_null(inv->visit_id)},
                           {"plan_id", text_or_null(inv->plan_id)},
                           {"status", std::string("draft")},
                           {"reissue_of", inv->id},
                           {"discount_kind", discount_kind(inv->discount)},
                           {"discount_value", discount_value(inv->discount)},
                           {"discount_reason", text_or_null(inv->discount_reason)},
                           {"vat_rate_bp", static_cast<std::int64_t>(vat_rate_in_force(tx.conn))},
                           {"notes", text_or_null(inv->notes)},
                           {"is_opening_balance", *opening}});
      !r)
    return std::unexpected(r.error());
  // Lines keep their order but are numbered afresh from 0, so sort values 0, 2 and 5 become 0, 1
  // and 2.
  for (std::size_t i = 0; i < inv->lines.size(); ++i) {
    const InvoiceLine& l = inv->lines[i];
    if (auto r = insert_row(tx, "invoice_lines", vx::core::new_uuid7_text(),
                            {{"invoice_id", id},
                             {"performed_procedure_id", text_or_null(l.performed_procedure_id)},
                             {"procedure_id", text_or_null(l.procedure_id)},
                             {"description_ar", text_or_null(l.description_ar)},
                             {"description_en", text_or_null(l.description_en)},
                             {"tooth_fdi", l.tooth ? SqlValue{std::int64_t{*l.tooth}} : SqlValue{}},
                             {"surfaces", text_or_null(l.surfaces)},
                             {"arch", text_or_null(l.arch)},
                             {"qty", std::int64_t{l.qty}},
                             {"unit_price_pt", l.unit_price_pt},
                             {"discount_kind", discount_kind(l.discount)},
                             {"discount_value", discount_value(l.discount)},
                             {"discount_reason", text_or_null(l.discount_reason)},
                             {"vat_exempt", std::int64_t{l.vat_exempt ? 1 : 0}},
                             {"sort", static_cast<std::int64_t>(i)}});
        !r)
      return std::unexpected(r.error());
  }
  // Fills the computed amounts that the inserts above leave out, and refuses a VAT rate that is
  // out of range.
  if (auto r = invoice_totals(tx, id); !r) return std::unexpected(r.error());
  return id;
}

}  // namespace vx::db
