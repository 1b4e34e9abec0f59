/*
 * Builds a patient's account statement for an optional range of local calendar days. Invoices,
 * their voidings and payments are read as lines and sorted by time into those before, inside and
 * after the range. One running balance goes through the three groups in that order: charges raise
 * it and payments lower it. The first group gives the opening balance, the second the printed
 * lines and totals, and the third is there to find amounts out of range. Each sum is checked for
 * overflow, and an overflow fails the whole statement.
 */
#include "vx/db/billing/account_statement.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "vx/db/store/column_read.hpp"
#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/billing/payments.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

DbError too_large() { return DbError::validation("amount_too_large"); }

// The first millisecond of the day of `text` in the zone, or of the day after.
DbResult<std::optional<std::int64_t>> day_bound(const vx::core::TimeZone& zone, const std::optional<std::string>& text,
                                                bool after) {
  // No text leaves the range open on this side.
  if (!text) return std::optional<std::int64_t>{};
  auto date = vx::core::parse_date_text(*text);
  if (!date) return std::unexpected(DbError::validation("invalid_date"));
  // The zone gives both ends of the day; adding 24 hours to the start would be wrong on a day when
  // the clocks change.
  auto bounds = vx::core::local_day_bounds_ms(zone, *date);
  if (!bounds) return std::unexpected(DbError::validation("invalid_date"));
  // The end is the first moment of the next day, so a `to` of 10 March takes in everything before
  // midnight at the start of 11 March.
  return std::optional<std::int64_t>{after ? bounds->end_ms : bounds->start_ms};
}

// Orders lines by time, then kind, then number (byte order, no number
// first); works on whole lines and on the short form of those outside.
template <class A, class B>
bool line_before(const A& a, const B& b) {
  if (a.at != b.at) return a.at < b.at;
  // Kinds compare by their order in the enum, so rearranging StatementKind rearranges lines of the
  // same moment.
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.number.has_value() != b.number.has_value()) return !a.number.has_value();
  // Two lines without a number are equal; sorting needs false here for both orders of the pair.
  if (!a.number) return false;
  // Digits are compared as characters, so "A-10" comes before "A-9".
  return *a.number < *b.number;  // byte order, a shorter prefix first
}

// A line before or after the asked range: it counts toward the running
// balance only, so its order and amounts are all that is kept of it.
struct OutsideLine {
  std::int64_t at = 0;
  StatementKind kind = StatementKind::Invoice;
  std::optional<std::string> number;
  std::int64_t charge_pt = 0;
  std::int64_t payment_pt = 0;
};

// Every line of the patient, sorted into the three stretches of time the
// range makes; each keeps the order of arrival among equal lines.
struct StatementLines {
  // The lower bound belongs to the range and the upper one does not; an empty bound sets no limit.
  std::optional<std::int64_t> lower;
  std::optional<std::int64_t> upper;
  std::vector<OutsideLine> before;
  std::vector<StatementLine> inside;
  std::vector<OutsideLine> after;

  void add(StatementLine&& line) {
    // With bounds 1000 and 2000, a line at 999 goes before, 1000 and 1999 inside, and 2000 after.
    // When `from` is later than `to`, no line can be inside and the statement has no lines.
    if (lower && line.at < *lower) before.push_back(outside(std::move(line)));
    else if (upper && line.at >= *upper) after.push_back(outside(std::move(line)));
    else inside.push_back(std::move(line));
  }

 private:
  static OutsideLine outside(StatementLine&& line) {
    return OutsideLine{line.at, line.kind, std::move(line.number), line.charge_pt, line.payment_pt};
  }
};

DbResult<void> add_invoice_lines(Connection& conn, std::string_view patient_id, StatementLines& out) {
  // Drafts are left out by the status list. The left joins keep invoices that have no visit or no
  // plan.
  auto st = conn.cached(
      "SELECT i.invoice_number, i.applies_to, v.visit_date, t.title, i.total_pt, i.issued_at, i.status, i.voided_at, "
      "i.void_reason\n"
      "FROM invoices i LEFT JOIN visits v ON v.id = i.visit_id LEFT JOIN treatment_plans t ON t.id = i.plan_id\n"
      "WHERE i.patient_id = ?1 AND i.deleted_at IS NULL AND i.status IN ('issued','void') AND i.issued_at IS NOT NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, patient_id));
  for (;;) {
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    StatementLine line;
    auto number = nonempty_text(*st, 0);
    auto kind = optional_text(*st, 1);
    auto visit_date = nonempty_text(*st, 2);
    auto title = nonempty_text(*st, 3);
    auto total = required_int(*st, 4);
    auto issued = required_int(*st, 5);
    auto status = optional_text(*st, 6);
    auto voided = optional_int(*st, 7);
    auto reason = nonempty_text(*st, 8);
    // Every column is checked before any is used, because dereferencing a failed result is not
    // allowed. Most hold an optional inside the result, hence the double star further down.
    for (const DbError* e : {number ? nullptr : &number.error(), kind ? nullptr : &kind.error(),
                             visit_date ? nullptr : &visit_date.error(), title ? nullptr : &title.error(),
                             total ? nullptr : &total.error(), issued ? nullptr : &issued.error(),
                             status ? nullptr : &status.error(), voided ? nullptr : &voided.error(),
                             reason ? nullptr : &reason.error()})
      if (e) return std::unexpected(*e);
    line.at = *issued;
    line.kind = StatementKind::Invoice;
    line.number = std::move(*number);
    line.plan = *kind == std::optional<std::string>("plan");
    line.visit_date = std::move(*visit_date);
    line.plan_title = std::move(*title);
    line.charge_pt = *total;
    std::optional<StatementLine> undone;
    // A voided invoice keeps its charge at the issue time and gets a second line that takes it
    // back at the void time. An invoice of 500 issued in March and voided in April still shows 500
    // in a March statement, and April shows -500.
    if (*status == std::optional<std::string>("void") && *voided) {
      // The lowest 64-bit value has no positive counterpart, so negating it below would overflow.
      if (*total == std::numeric_limits<std::int64_t>::min()) return std::unexpected(too_large());
      // Copied while `line` is still whole, as adding it moves its texts away; number, visit date
      // and plan title are then the same on both lines.
      undone = line;
      undone->at = **voided;
      undone->kind = StatementKind::InvoiceVoid;
      undone->charge_pt = -*total;
      undone->note = std::move(*reason);
    }
    out.add(std::move(line));
    if (undone) out.add(std::move(*undone));
  }
}

DbResult<void> add_payment_lines(Connection& conn, std::string_view condition, std::string_view patient_id,
                                 StatementLines& out) {
  // The condition becomes part of the SQL text, so it has to be fixed text from the code, with the
  // patient given as ?1.
  std::string sql(payment_view_select());
  sql += " WHERE ";
  sql += condition;
  sql += " AND p.deleted_at IS NULL";
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, patient_id));
  for (;;) {
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    auto v = decode_payment_view(*st);
    if (!v) return std::unexpected(v.error());
    StatementLine line;
    line.at = v->received_at;
    line.kind = v->reverses_id ? StatementKind::PaymentReversal : StatementKind::Payment;
    line.number = std::move(v->receipt_number);
    line.plan = v->applies_to == AppliesTo::Plan;
    line.visit_date = std::move(v->visit_date);
    line.plan_title = std::move(v->plan_title);
    line.method_name_ar = std::move(v->method_name_ar);
    line.method_name_en = std::move(v->method_name_en);
    line.reference = std::move(v->reference);
    line.note = std::move(v->notes);
    // The amount keeps its stored sign, for reversals too: a row of -200 raises the balance by
    // 200.
    line.payment_pt = v->amount_pt;
    out.add(std::move(line));
  }
}

// The running balance through lines that stay outside the statement;
// false when it leaves the range of amounts.
bool run_through(std::vector<OutsideLine>& lines, std::int64_t& balance) {
  // The sum does not depend on order but an overflow on the way does, so these lines are walked in
  // the same order as the printed ones.
  std::stable_sort(lines.begin(), lines.end(), [](const OutsideLine& a, const OutsideLine& b) { return line_before(a, b); });
  for (const OutsideLine& line : lines) {
    // On overflow `balance` holds a wrapped value, so callers must drop it when this returns
    // false.
    if (__builtin_add_overflow(balance, line.charge_pt, &balance) ||
        __builtin_sub_overflow(balance, line.payment_pt, &balance))
      return false;
  }
  return true;
}

}  // namespace

std::string_view statement_kind_text(StatementKind kind) {
  switch (kind) {
    case StatementKind::InvoiceVoid: return "invoice_void";
    case StatementKind::Payment: return "payment";
    case StatementKind::PaymentReversal: return "payment_reversal";
    // Shares the return after the switch, which also serves a value outside the enum.
    case StatementKind::Invoice: break;
  }
  return "invoice";
}

DbResult<AccountStatement> build_statement(Db& db, std::string_view patient_id, const std::optional<std::string>& from,
                                    const std::optional<std::string>& to) {
  auto conn = db.lock_reader();
  const vx::core::TimeZone zone = clinic_time_zone(*conn);
  AccountStatement s;
  s.patient_id = std::string(patient_id);
  s.from = trimmed_or_none(from);
  s.to = trimmed_or_none(to);
  // The bounds come from the trimmed texts kept in the statement, so the range shown is the range
  // used.
  auto lower = day_bound(zone, s.from, false);
  if (!lower) return std::unexpected(lower.error());
  auto upper = day_bound(zone, s.to, true);
  if (!upper) return std::unexpected(upper.error());

  // Lines before the range make the opening balance and those after it are
  // only checked for amounts out of range, so only the lines inside are kept
  // whole, sorted by their order and given their date.
  StatementLines lines{*lower, *upper, {}, {}, {}};
  if (auto r = add_invoice_lines(*conn, patient_id, lines); !r) return std::unexpected(r.error());
  // Payments reach the patient through a visit or a plan, so each way has its own query.
  if (auto r = add_payment_lines(*conn, "p.visit_id IN (SELECT id FROM visits WHERE patient_id = ?1)", patient_id, lines);
      !r)
    return std::unexpected(r.error());
  if (auto r = add_payment_lines(*conn, "p.plan_id IN (SELECT id FROM treatment_plans WHERE patient_id = ?1)",
                                 patient_id, lines);
      !r)
    return std::unexpected(r.error());

  std::int64_t balance = 0;
  if (!run_through(lines.before, balance)) return std::unexpected(too_large());
  s.opening_pt = balance;
  // Sorts positions rather than the lines themselves, which hold several texts. Equal lines keep
  // their order of arrival.
  std::vector<std::size_t> order(lines.inside.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&inside = lines.inside](std::size_t a, std::size_t b) { return line_before(inside[a], inside[b]); });
  s.lines.reserve(order.size());
  for (std::size_t at : order) {
    StatementLine& line = lines.inside[at];
    // An opening balance of 100, then a charge of 50 and a payment of 30, leaves 120 on the later
    // line.
    if (__builtin_add_overflow(balance, line.charge_pt, &balance) ||
        __builtin_sub_overflow(balance, line.payment_pt, &balance))
      return std::unexpected(too_large());
    line.balance_pt = balance;
    line.date = vx::core::date_to_text(vx::core::utc_ms_to_local_date_minute(zone, line.at).date);
    // The totals cover the printed lines alone. A voiding adds its negative charge here, so an
    // invoice issued and voided within the range adds nothing.
    if (__builtin_add_overflow(s.total_charged_pt, line.charge_pt, &s.total_charged_pt) ||
        __builtin_add_overflow(s.total_paid_pt, line.payment_pt, &s.total_paid_pt))
      return std::unexpected(too_large());
    // Moving out of `inside` is fine because each position occurs once in `order`.
    s.lines.push_back(std::move(line));
  }
  // The resulting balance is not used; an account that overflows after the range still fails the
  // statement.
  if (!run_through(lines.after, balance)) return std::unexpected(too_large());
  // Taken from the last printed line, since `balance` has by now run on through the lines after
  // the range.
  s.closing_pt = s.lines.empty() ? s.opening_pt : s.lines.back().balance_pt;
  return s;
}

}  // namespace vx::db
