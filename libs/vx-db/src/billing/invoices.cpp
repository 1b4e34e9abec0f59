/*
 * Loads invoices with their lines, a patient's invoice list and unbilled work, and derives the
 * bucket key and credit that the billing checks use; nothing here writes. Each query has a fixed
 * column order that its reader follows by number, so a query and its reader must change together.
 * RowReader collects the first column error of a row, and the caller tests it once before using
 * the values. Deleted invoices and lines are left out.
 */
#include "vx/db/billing/invoices.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/db/patients/patient_categories.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// The left joins keep invoices that have no visit or no plan. The first subquery finds the number
// of the invoice this one replaces, the second the live invoice that replaces this one.
constexpr std::string_view kInvoiceSql =
    "SELECT i.id, i.invoice_number, i.patient_id, i.applies_to, i.visit_id, v.visit_date, i.plan_id, t.title, "
    "i.status, i.issued_at, i.voided_at, i.void_reason, i.reissue_of, "
    "(SELECT o.invoice_number FROM invoices o WHERE o.id = i.reissue_of), "
    "(SELECT r.id FROM invoices r WHERE r.reissue_of = i.id AND r.deleted_at IS NULL LIMIT 1), "
    "i.subtotal_pt, i.discount_kind, i.discount_value, i.discount_reason, i.discount_pt, i.vat_rate_bp, "
    "i.vat_pt, i.total_pt, i.notes, i.created_at "
    "FROM invoices i LEFT JOIN visits v ON v.id = i.visit_id LEFT JOIN treatment_plans t ON t.id = i.plan_id "
    "WHERE i.id = ?1 AND i.deleted_at IS NULL";

// created_at and id settle equal sort values, so the order is the same on each load and
// index-based matching holds.
constexpr std::string_view kLinesSql =
    "SELECT id, performed_procedure_id, procedure_id, description_ar, description_en, tooth_fdi, surfaces, arch, "
    "qty, unit_price_pt, discount_kind, discount_value, discount_reason, discount_pt, share_pt, vat_exempt, "
    "vat_pt, line_total_pt FROM invoice_lines WHERE invoice_id = ?1 AND deleted_at IS NULL "
    "ORDER BY sort, created_at, id";

// Newest first, with a count of live lines so the list need not load them.
constexpr std::string_view kListSql =
    "SELECT i.id, i.invoice_number, i.status, i.applies_to, i.visit_id, v.visit_date, i.plan_id, t.title, "
    "i.total_pt, i.issued_at, i.created_at, "
    "(SELECT count(*) FROM invoice_lines l WHERE l.invoice_id = i.id AND l.deleted_at IS NULL), i.reissue_of, "
    "(SELECT o.invoice_number FROM invoices o WHERE o.id = i.reissue_of) "
    "FROM invoices i LEFT JOIN visits v ON v.id = i.visit_id LEFT JOIN treatment_plans t ON t.id = i.plan_id "
    "WHERE i.patient_id = ?1 AND i.deleted_at IS NULL ORDER BY i.created_at DESC, i.id DESC";

// Missing or unknown text counts as a draft.
InvoiceStatus status_from_stored(const std::optional<std::string>& text) {
  if (text && *text == "issued") return InvoiceStatus::Issued;
  if (text && *text == "void") return InvoiceStatus::Void;
  return InvoiceStatus::Draft;
}

// Reads the columns in order; the first failure ends the row.
class RowReader {
 public:
  // Keeps a reference to the statement, which must outlive the reader and stay on the same row.
  explicit RowReader(const Statement& st) : st_(st) {}
  bool ok() const { return !error_; }
  // Call only when ok() is false; there is no error to return otherwise.
  const DbError& error() const { return *error_; }

  // After a failure the target keeps its earlier value, as in the other readers built on run, so
  // results count only once ok() has been tested.
  void text(int col, std::string& out) {
    if (auto v = run(required_text(st_, col))) out = std::move(*v);
  }
  void optional(int col, std::optional<std::string>& out) {
    if (auto v = run(optional_text(st_, col))) out = std::move(*v);
  }
  void nonempty(int col, std::optional<std::string>& out) {
    if (auto v = run(nonempty_text(st_, col))) out = std::move(*v);
  }
  void integer(int col, std::int64_t& out) {
    if (auto v = run(required_int(st_, col))) out = *v;
  }
  void optional(int col, std::optional<std::int64_t>& out) {
    if (auto v = run(optional_int(st_, col))) out = *v;
  }
  // Reads both columns before combining them, and leaves it to category_discount to decide which
  // pairs form a discount.
  void discount(int kind_col, int value_col, std::optional<vx::core::Discount>& out) {
    std::optional<std::string> kind;
    std::optional<std::int64_t> value;
    optional(kind_col, kind);
    optional(value_col, value);
    out = category_discount(kind, value);
  }

 private:
  template <class T>
  std::optional<T> run(DbResult<T> r) {
    // The column has already been read as the argument, but its result is dropped, so the first
    // error is the one kept.
    if (error_) return std::nullopt;
    if (!r) {
      error_ = r.error();
      return std::nullopt;
    }
    return std::move(*r);
  }

  const Statement& st_;
  std::optional<DbError> error_;
};

// Reads the current row of kLinesSql. Tooth, quantity and the exempt flag go through 64-bit values
// and are converted after the error check.
DbResult<InvoiceLine> read_line(const Statement& st) {
  RowReader r(st);
  InvoiceLine l;
  std::optional<std::int64_t> tooth;
  std::int64_t qty = 0, exempt = 0;
  r.text(0, l.id);
  r.optional(1, l.performed_procedure_id);
  r.optional(2, l.procedure_id);
  r.optional(3, l.description_ar);
  r.optional(4, l.description_en);
  r.optional(5, tooth);
  r.nonempty(6, l.surfaces);
  r.nonempty(7, l.arch);
  r.integer(8, qty);
  r.integer(9, l.unit_price_pt);
  r.discount(10, 11, l.discount);
  r.nonempty(12, l.discount_reason);
  r.integer(13, l.discount_pt);
  r.integer(14, l.share_pt);
  r.integer(15, exempt);
  r.integer(16, l.vat_pt);
  r.integer(17, l.line_total_pt);
  if (!r.ok()) return std::unexpected(r.error());
  if (tooth) l.tooth = static_cast<std::uint8_t>(*tooth);
  l.qty = static_cast<std::uint32_t>(qty);
  l.vat_exempt = exempt != 0;
  return l;
}

// Reads the invoice row without its lines, so the line list and the values derived from it are
// still to be filled by invoice_load.
DbResult<Invoice> read_invoice_row(Connection& conn, std::string_view invoice_id) {
  auto st = conn.cached(kInvoiceSql);
  VX_DB_CHECK(st);
  // Whatever keeps the row from reading, the invoice is not there to load.
  if (!st->bind_text(1, invoice_id)) return std::unexpected(DbError::not_found());
  auto row = st->step();
  if (!row || !*row) return std::unexpected(DbError::not_found());
  RowReader r(*st);
  Invoice inv;
  std::optional<std::string> applies_to, status;
  std::int64_t vat_rate = 0;
  r.text(0, inv.id);
  r.optional(1, inv.number);
  r.text(2, inv.patient_id);
  r.optional(3, applies_to);
  r.nonempty(4, inv.visit_id);
  r.nonempty(5, inv.visit_date);
  r.nonempty(6, inv.plan_id);
  r.nonempty(7, inv.plan_title);
  r.optional(8, status);
  r.optional(9, inv.issued_at);
  r.optional(10, inv.voided_at);
  r.nonempty(11, inv.void_reason);
  r.nonempty(12, inv.reissue_of);
  r.nonempty(13, inv.reissue_of_number);
  r.nonempty(14, inv.reissued_as);
  r.integer(15, inv.subtotal_pt);
  r.discount(16, 17, inv.discount);
  r.nonempty(18, inv.discount_reason);
  r.integer(19, inv.discount_pt);
  r.integer(20, vat_rate);
  r.integer(21, inv.vat_pt);
  r.integer(22, inv.total_pt);
  r.nonempty(23, inv.notes);
  r.integer(24, inv.created_at);
  // A column that cannot be read is also reported as not found, unlike in the line and list
  // readers, which pass the column's error on.
  if (!r.ok()) return std::unexpected(DbError::not_found());
  inv.applies_to = applies_to_from_stored(applies_to);
  inv.status = status_from_stored(status);
  inv.vat_rate_bp = static_cast<std::uint32_t>(vat_rate);
  return inv;
}

}  // namespace

// Gives the stored text that status_from_stored turns back into the same status.
std::string_view invoice_status_text(InvoiceStatus status) {
  switch (status) {
    case InvoiceStatus::Issued: return "issued";
    case InvoiceStatus::Void: return "void";
    case InvoiceStatus::Draft: break;
  }
  return "draft";
}

// Loads the invoice and its live lines, and derives two values on the way: the sum of the lines'
// shares of the invoice discount and the number of lines priced at 0. An invoice without lines
// loads normally with an empty list.
DbResult<Invoice> invoice_load(Connection& conn, std::string_view invoice_id) {
  auto inv = read_invoice_row(conn, invoice_id);
  if (!inv) return inv;
  auto st = conn.cached(kLinesSql);
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, invoice_id));
  for (;;) {
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto line = read_line(*st);
    if (!line) return std::unexpected(line.error());
    // Shares of 40, 35 and 25 add 100 to the invoice discount. The builtin returns true when the
    // sum no longer fits, and the load then fails.
    if (__builtin_add_overflow(inv->invoice_discount_pt, line->share_pt, &inv->invoice_discount_pt))
      return std::unexpected(DbError::validation("amount_too_large"));
    // issue_invoice asks for confirmation when this count is above 0. It looks at the unit price,
    // so a line discounted down to nothing is not counted.
    if (line->unit_price_pt == 0) ++inv->zero_price_lines;
    inv->lines.push_back(std::move(*line));
  }
  return inv;
}

// A patient without invoices gets an empty list. One unreadable row fails the whole call, so a
// list is never returned with gaps.
DbResult<std::vector<InvoiceSummary>> list_invoices(Connection& conn, std::string_view patient_id) {
  auto st = conn.cached(kListSql);
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, patient_id));
  std::vector<InvoiceSummary> out;
  for (;;) {
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    // A fresh reader for each row, so error state does not pass from one row to the next.
    RowReader r(*st);
    InvoiceSummary s;
    std::optional<std::string> status, applies_to;
    std::int64_t lines = 0;
    r.text(0, s.id);
    r.optional(1, s.number);
    r.optional(2, status);
    r.optional(3, applies_to);
    r.nonempty(4, s.visit_id);
    r.nonempty(5, s.visit_date);
    r.nonempty(6, s.plan_id);
    r.nonempty(7, s.plan_title);
    r.integer(8, s.total_pt);
    r.optional(9, s.issued_at);
    r.integer(10, s.created_at);
    r.integer(11, lines);
    r.nonempty(12, s.reissue_of);
    r.nonempty(13, s.reissue_of_number);
    if (!r.ok()) return std::unexpected(r.error());
    s.status = status_from_stored(status);
    s.applies_to = applies_to_from_stored(applies_to);
    s.line_count = static_cast<std::uint32_t>(lines);
    out.push_back(std::move(s));
  }
}

DbResult<std::vector<BillableItem>> list_unbilled_work(Connection& conn, std::string_view patient_id) {
  // The shared query must already end in a condition that AND can extend, define the aliases v and
  // p, and leave ?1 free for the patient. The oldest work comes first.
  auto st = conn.cached(std::string(billable_work_sql()) + " AND v.patient_id = ?1 ORDER BY p.performed_at, p.id");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, patient_id));
  std::vector<BillableItem> out;
  for (;;) {
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    auto item = read_billable_item(*st);
    if (!item) return std::unexpected(item.error());
    out.push_back(std::move(*item));
  }
}

// Names the bucket whose payments and charges the invoice shares. The visit wins when both ids are
// set, and with neither the key is empty; bucket_balance takes it together with applies_to.
std::string invoice_bucket_key(const Invoice& invoice) {
  if (invoice.visit_id) return *invoice.visit_id;
  return invoice.plan_id.value_or("");
}

// Gives the payments in the bucket that its charges do not use up, never below 0. With 500 paid
// and 200 charged it is 300; with 300 paid and 500 charged it is 0, since a debt is not a credit.
DbResult<std::int64_t> bucket_credit(Connection& conn, const Invoice& invoice) {
  auto balance = bucket_balance(conn, invoice.applies_to, invoice_bucket_key(invoice));
  if (!balance) return std::unexpected(balance.error());
  std::int64_t credit = 0;
  if (__builtin_sub_overflow(balance->paid_pt, balance->charged_pt, &credit))
    return std::unexpected(DbError::validation("amount_too_large"));
  return credit > 0 ? credit : 0;
}

}  // namespace vx::db
