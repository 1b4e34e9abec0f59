/*
 * Edits draft invoices: adds, changes and removes lines, sets the invoice discount and deletes a
 * draft. Edits made for a user first confirm that the invoice is still a draft, then check the
 * input, write the row and finish with invoice_totals, so the stored amounts follow the change.
 * Inserting lines for performed work is the exception: it neither checks the draft nor recomputes,
 * and leaves both to its caller. Removed rows are soft-deleted.
 */
#include "vx/db/billing/invoice_lines.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/billing/invoice_totals.hpp"
#include "vx/db/billing/invoices.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

constexpr std::int32_t kMaxQty = 999;
// At the largest quantity this gives 999 * 10,000,000,000, about 10^13, far below the 64-bit limit
// of about 9.2 * 10^18.
constexpr std::int64_t kMaxAmountPt = 10'000'000'000;  // the largest amount a user enters

// No discount is valid, but a discount of 0 is not: leaving it out is the way to say none. A
// percentage may reach the full rate, any other kind the largest amount.
bool discount_is_valid(const std::optional<vx::core::Discount>& d) {
  if (!d) return true;
  const std::int64_t max = d->kind == vx::core::DiscountKind::Percent ? vx::core::kFullRateBp : kMaxAmountPt;
  return d->value >= 1 && d->value <= max;
}

// Null when there is no discount; value_or_null matches it, so kind and value are stored or
// cleared as a pair.
SqlValue kind_or_null(const std::optional<vx::core::Discount>& d) {
  return d ? SqlValue{std::string(vx::core::discount_kind_text(d->kind))} : SqlValue{};
}
SqlValue value_or_null(const std::optional<vx::core::Discount>& d) { return d ? SqlValue{d->value} : SqlValue{}; }

}  // namespace

// Needs a description in at least one of the two languages, a quantity from 1 to 999 and a price
// from 0 up. A price of 0 passes here and is questioned later, when the invoice is issued.
DbResult<void> validate_line_input(const LineInput& in) {
  if (!trimmed_or_none(in.description_ar) && !trimmed_or_none(in.description_en))
    return std::unexpected(DbError::validation("description_required"));
  if (in.qty < 1 || in.qty > kMaxQty) return std::unexpected(DbError::validation("invalid_quantity"));
  if (in.unit_price_pt < 0 || in.unit_price_pt > kMaxAmountPt)
    return std::unexpected(DbError::validation("invalid_price"));
  if (!discount_is_valid(in.discount)) return std::unexpected(DbError::validation("invalid_discount"));
  return {};
}

// Lists the columns a user may edit, for both insert and update. Absent optional values become
// null, so an update replaces the old content instead of merging with it. The work reference,
// tooth and surfaces are not in the list and keep their stored values on update.
ColumnValues line_input_columns(const LineInput& in) {
  return {{"description_ar", trimmed_or_null(in.description_ar)},
          {"description_en", trimmed_or_null(in.description_en)},
          {"qty", std::int64_t{in.qty}},
          {"unit_price_pt", in.unit_price_pt},
          {"discount_kind", kind_or_null(in.discount)},
          {"discount_value", value_or_null(in.discount)},
          {"discount_reason", trimmed_or_null(in.discount_reason)},
          {"vat_exempt", std::int64_t{in.vat_exempt ? 1 : 0}}};
}

// Finds the invoice a live line belongs to. A failed statement, a deleted line and an unknown id
// are all reported as not found.
DbResult<std::string> line_invoice_id(Connection& conn, std::string_view line_id) {
  auto st = conn.cached("SELECT invoice_id FROM invoice_lines WHERE id = ?1 AND deleted_at IS NULL");
  if (!st || !st->bind_text(1, line_id)) return std::unexpected(DbError::not_found());
  auto row = st->step();
  if (!row || !*row) return std::unexpected(DbError::not_found());
  auto id = required_text(*st, 0);
  if (!id) return std::unexpected(DbError::not_found());
  return *id;
}

DbResult<std::int64_t> next_line_sort(Connection& conn, std::string_view invoice_id) {
  // An invoice without lines gives -1 + 1 = 0, and one with sort values 0, 1 and 4 gives 5.
  // Deleted lines count too, so their positions are not reused.
  auto st = conn.cached("SELECT coalesce(max(sort), -1) + 1 FROM invoice_lines WHERE invoice_id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, invoice_id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  // No check for a missing row is needed, because an aggregate without GROUP BY returns exactly
  // one.
  return required_int(*st, 0);
}

// Appends a line typed in by hand, which carries no link to performed work, and returns its id.
DbResult<std::string> add_invoice_line(WriteTx& tx, std::string_view invoice_id, const LineInput& input) {
  if (auto r = ensure_invoice_draft(tx.conn, invoice_id); !r) return std::unexpected(r.error());
  if (auto r = validate_line_input(input); !r) return std::unexpected(r.error());
  auto sort = next_line_sort(tx.conn, invoice_id);
  if (!sort) return std::unexpected(sort.error());
  std::string id = vx::core::new_uuid7_text();
  ColumnValues cols = line_input_columns(input);
  // The shared column list leaves out owner and position, since an update must not move the line.
  cols.emplace_back("invoice_id", std::string(invoice_id));
  cols.emplace_back("sort", *sort);
  if (auto r = insert_row(tx, "invoice_lines", id, cols); !r) return std::unexpected(r.error());
  if (auto r = invoice_totals(tx, invoice_id); !r) return std::unexpected(r.error());
  return id;
}

// Takes only the line id and looks up the invoice from it, so the draft check and the totals apply
// to the line's real owner.
DbResult<void> update_invoice_line(WriteTx& tx, std::string_view line_id, const LineInput& input) {
  auto invoice = line_invoice_id(tx.conn, line_id);
  if (!invoice) return std::unexpected(invoice.error());
  if (auto r = ensure_invoice_draft(tx.conn, *invoice); !r) return r;
  if (auto r = validate_line_input(input); !r) return r;
  if (auto r = update_row(tx, "invoice_lines", line_id, line_input_columns(input)); !r)
    return std::unexpected(r.error());
  return invoice_totals(tx, *invoice);
}

DbResult<void> remove_invoice_line(WriteTx& tx, std::string_view line_id) {
  auto invoice = line_invoice_id(tx.conn, line_id);
  if (!invoice) return std::unexpected(invoice.error());
  if (auto r = ensure_invoice_draft(tx.conn, *invoice); !r) return r;
  // The totals that follow load live lines only, so the removed amount drops out.
  if (auto r = soft_delete_row(tx, "invoice_lines", line_id); !r) return r;
  return invoice_totals(tx, *invoice);
}

// Passing no discount clears the kind and value. The reason is stored as given, whether or not
// there is a discount.
DbResult<void> set_invoice_discount(WriteTx& tx, std::string_view invoice_id,
                                    const std::optional<vx::core::Discount>& discount,
                                    const std::optional<std::string>& reason) {
  if (auto r = ensure_invoice_draft(tx.conn, invoice_id); !r) return r;
  if (!discount_is_valid(discount)) return std::unexpected(DbError::validation("invalid_discount"));
  auto r = update_row(tx, "invoices", invoice_id,
                      {{"discount_kind", kind_or_null(discount)},
                       {"discount_value", value_or_null(discount)},
                       {"discount_reason", trimmed_or_null(reason)}});
  if (!r) return std::unexpected(r.error());
  return invoice_totals(tx, invoice_id);
}

// Deletes the invoice row alone. Its lines stay undeleted, but the checks for work billed twice
// also look at the invoice's deleted_at and so stop counting them.
DbResult<void> delete_invoice_draft(WriteTx& tx, std::string_view invoice_id) {
  if (auto r = ensure_invoice_draft(tx.conn, invoice_id); !r) return r;
  if (auto r = ensure_no_payments_waiting(tx.conn, invoice_id); !r) return r;
  return soft_delete_row(tx, "invoices", invoice_id);
}

// Adds one line per item, in the given order, from first_sort on: two items starting at 3 get sort
// values 3 and 4. The caller must make sure the invoice is a draft and call invoice_totals
// afterwards, because the computed amounts are not set here.
DbResult<void> insert_work_lines(WriteTx& tx, std::string_view invoice_id, const std::vector<BillableItem>& items,
                                 std::int64_t first_sort) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const BillableItem& it = items[i];
    ColumnValues cols = {{"invoice_id", std::string(invoice_id)},
                         {"performed_procedure_id", it.performed_id},
                         {"procedure_id", it.procedure_id},
                         {"description_ar", text_or_null(it.name_ar)},
                         {"description_en", text_or_null(it.name_en)},
                         {"tooth_fdi", it.tooth ? SqlValue{std::int64_t{*it.tooth}} : SqlValue{}},
                         {"surfaces", text_or_null(it.surfaces)},
                         {"arch", text_or_null(it.arch)},
                         {"qty", std::int64_t{it.qty}},
                         {"unit_price_pt", it.unit_price_pt},
                         {"vat_exempt", std::int64_t{it.vat_exempt ? 1 : 0}},
                         {"sort", first_sort + static_cast<std::int64_t>(i)}};
    if (auto r = insert_row(tx, "invoice_lines", vx::core::new_uuid7_text(), cols); !r) return r;
  }
  return {};
}

// Refuses when a replacement's bucket holds more payments than charges, since deleting the draft
// would leave that money without an invoice to cover it.
DbResult<void> ensure_no_payments_waiting(Connection& conn, std::string_view invoice_id) {
  auto inv = invoice_load(conn, invoice_id);
  if (!inv) return std::unexpected(inv.error());
  // A draft that replaces nothing passes without looking at the balance.
  if (!inv->reissue_of) return {};
  auto balance = bucket_balance(conn, inv->applies_to, invoice_bucket_key(*inv));
  if (!balance) return std::unexpected(balance.error());
  std::int64_t waiting = 0;
  // With 500 paid and 200 charged, 300 is waiting and the deletion is refused. With 200 paid and
  // 500 charged the result is -300, which passes.
  if (__builtin_sub_overflow(balance->paid_pt, balance->charged_pt, &waiting))
    return std::unexpected(DbError::validation("amount_too_large"));
  if (waiting > 0) return std::unexpected(DbError::validation("correction_has_payments"));
  return {};
}

}  // namespace vx::db
