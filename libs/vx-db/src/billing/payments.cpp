/*
 * Records payments against a visit or a treatment plan, reverses them, and reads them back joined
 * with their names. A payment is checked against its patient, method, remaining balance and, if
 * given, its installment before a row is written. A reversal is a second row with the negated
 * amount that points at the first, so the original row is not edited. Reading goes through one
 * shared SELECT, whose column order decode_payment_view depends on.
 */
#include "vx/db/billing/payments.hpp"

#include <string>
#include <utility>

#include "vx/db/store/column_read.hpp"
#include "vx/core/digits.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/billing/installments.hpp"
#include "vx/db/billing/invoices.hpp"
#include "vx/db/clinic/number_series.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

DbError invalid(std::string_view code) { return DbError::validation(code); }

// Columns are numbered from 0 in this order, and decode_payment_view reads them by those numbers,
// so a column added or moved here must be changed there too. The joins are LEFT and do not look at
// deleted_at: a payment stays visible when its method or user row is deleted or gone, and a
// deleted method still gives its names. Column 17 is 1 when a live row reverses this payment.
constexpr std::string_view kViewSelect =
    "SELECT p.id, p.receipt_number, coalesce(v.patient_id, t.patient_id), p.applies_to, p.visit_id, v.visit_date, "
    "p.plan_id, t.title, p.installment_id, p.amount_pt, p.method_id, m.name_ar, m.name_en, p.received_at, "
    "p.reference, p.notes, p.reverses_id, "
    "EXISTS (SELECT 1 FROM payments r WHERE r.reverses_id = p.id AND r.deleted_at IS NULL), u.username "
    "FROM payments p "
    "LEFT JOIN visits v ON v.id = p.visit_id "
    "LEFT JOIN treatment_plans t ON t.id = p.plan_id "
    "LEFT JOIN payment_methods m ON m.id = p.method_id "
    "LEFT JOIN users u ON u.id = p.created_by_user";

// The tail must begin with a space, because kViewSelect ends directly after a column name.
std::string view_sql(std::string_view tail) {
  std::string sql(kViewSelect);
  sql += tail;
  return sql;
}

// An unknown, an inactive and a deleted method all count 0, which record_payment reports as
// invalid_payment_method.
DbResult<std::int64_t> active_method_count(Connection& conn, std::string_view method_id) {
  auto st = conn.cached("SELECT count(*) FROM payment_methods WHERE id = ?1 AND active = 1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, method_id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::int64_t{0};
  return required_int(*st, 0);
}

SqlValue optional_value(const std::optional<std::string>& text) { return text ? SqlValue{*text} : SqlValue{}; }

}  // namespace

std::string_view payment_view_select() { return kViewSelect; }

// Decodes the row the statement already stands on; stepping is left to the caller. The statement
// must select the columns of kViewSelect in their order.
DbResult<PaymentView> decode_payment_view(const Statement& st) {
  PaymentView v;
  auto id = required_text(st, 0);
  if (!id) return std::unexpected(id.error());
  v.id = std::move(*id);
  // These are the texts that a payment may lack. A reversal, for example, is inserted without a
  // receipt number, and a payment on a visit has no plan id.
  for (auto [col, field] : {std::pair{1, &v.receipt_number}, std::pair{4, &v.visit_id}, std::pair{5, &v.visit_date},
                            std::pair{6, &v.plan_id}, std::pair{7, &v.plan_title}, std::pair{8, &v.installment_id},
                            std::pair{11, &v.method_name_ar}, std::pair{12, &v.method_name_en},
                            std::pair{14, &v.reference}, std::pair{15, &v.notes}, std::pair{16, &v.reverses_id},
                            std::pair{18, &v.received_by}}) {
    auto t = nonempty_text(st, col);
    if (!t) return std::unexpected(t.error());
    *field = std::move(*t);
  }
  auto patient = optional_text(st, 2);
  if (!patient) return std::unexpected(patient.error());
  // When neither the visit nor the plan join finds a row, the patient id is left empty rather than
  // failing the decode.
  v.patient_id = patient->value_or("");
  auto kind = optional_text(st, 3);
  if (!kind) return std::unexpected(kind.error());
  v.applies_to = applies_to_from_stored(*kind);
  auto amount = required_int(st, 9);
  if (!amount) return std::unexpected(amount.error());
  v.amount_pt = *amount;
  auto method = optional_text(st, 10);
  if (!method) return std::unexpected(method.error());
  v.method_id = method->value_or("");
  auto at = required_int(st, 13);
  if (!at) return std::unexpected(at.error());
  v.received_at = *at;
  auto reversed = required_int(st, 17);
  if (!reversed) return std::unexpected(reversed.error());
  v.reversed = *reversed != 0;
  return v;
}

// Finds the visit or plan that an installment pays for. The installment leads to its installment
// plan, which names a visit, a treatment plan or an invoice; an invoice is followed one step
// further to the visit or plan it was made for. A deleted installment or installment plan gives
// not_found, as does a failed read of the two.
DbResult<InstallmentBucket> installment_bucket(Connection& conn, std::string_view installment_id) {
  std::optional<std::string> kind, visit, plan, invoice, status;
  {
    auto st = conn.cached(
        "SELECT p.applies_to, p.visit_id, p.plan_id, p.invoice_id, p.status FROM installments i JOIN "
        "installment_plans p ON p.id = i.installment_plan_id AND p.deleted_at IS NULL WHERE i.id = ?1 AND "
        "i.deleted_at IS NULL");
    if (!st || !st->bind_text(1, installment_id)) return std::unexpected(DbError::not_found());
    auto row = st->step();
    if (!row || !*row) return std::unexpected(DbError::not_found());
    for (auto [col, field] : {std::pair{0, &kind}, std::pair{1, &visit}, std::pair{2, &plan},
                              std::pair{3, &invoice}, std::pair{4, &status}}) {
      auto t = optional_text(*st, col);
      if (!t) return std::unexpected(DbError::not_found());
      *field = std::move(*t);
    }
  }
  InstallmentBucket out;
  // A NULL status compares unequal to the text, so it counts as not active.
  out.active = status == std::optional<std::string>("active");
  if (kind == std::optional<std::string>("invoice")) {
    auto inv = invoice_load(conn, invoice.value_or(""));
    if (!inv) return std::unexpected(inv.error());
    out.kind = inv->applies_to;
    // The visit id wins if the invoice holds both; with neither, the id stays empty.
    out.id = inv->visit_id ? *inv->visit_id : inv->plan_id ? *inv->plan_id : std::string();
  } else if (kind == std::optional<std::string>("plan")) {
    out.kind = AppliesTo::Plan;
    out.id = plan.value_or("");
  } else {
    // Every stored kind other than "invoice" and "plan" ends here, NULL included.
    out.kind = AppliesTo::Visit;
    out.id = visit.value_or("");
  }
  return out;
}

// Returns the id of the new payment. The balance is read through the same transaction that inserts
// the row, so the check and the write belong together.
DbResult<std::string> record_payment(WriteTx& tx, const PaymentInput& in) {
  const bool plan = in.applies_to == AppliesTo::Plan;
  // Just the id that matches applies_to is looked at. If a plan payment also carries a visit id,
  // that one is ignored and visit_id is stored as NULL.
  auto bucket = trimmed_or_none(plan ? in.plan_id : in.visit_id);
  if (!bucket) return std::unexpected(invalid(plan ? "plan_required" : "visit_required"));
  auto patient = bucket_patient_id(tx.conn, in.applies_to, *bucket);
  if (!patient) return std::unexpected(patient.error());
  if (auto r = require_unmerged_patient(tx.conn, *patient); !r) return std::unexpected(r.error());
  auto methods = active_method_count(tx.conn, in.method_id);
  if (!methods) return std::unexpected(methods.error());
  if (*methods == 0) return std::unexpected(invalid("invalid_payment_method"));
  // Tested before the balance, so an amount over the cap is reported as amount_too_large even when
  // it also exceeds what remains.
  if (in.amount_pt > kMaxEnteredAmountPt) return std::unexpected(invalid("amount_too_large"));
  auto balance = bucket_balance(tx.conn, in.applies_to, *bucket);
  if (!balance) return std::unexpected(balance.error());
  // Zero and negative amounts stop here, which leaves negative rows to reverse_payment. With 5000
  // remaining, 5000 is accepted and 5001 gives payment_exceeds_remaining.
  if (in.amount_pt < 1) return std::unexpected(invalid("invalid_amount"));
  if (in.amount_pt > balance->remaining_pt) return std::unexpected(invalid("payment_exceeds_remaining"));

  const auto installment = trimmed_or_none(in.installment_id);
  if (installment) {
    const std::string today = clinic_today(tx.conn);
    auto owner = installment_bucket(tx.conn, *installment);
    if (!owner) return std::unexpected(owner.error());
    // The installment must belong to the very visit or plan being paid, and its installment plan
    // must be active. Without this, a payment on one visit could be booked against an installment
    // of another.
    if (owner->kind != in.applies_to || owner->id != *bucket || !owner->active)
      return std::unexpected(invalid("installment_mismatch"));
    auto item = load_installment(tx.conn, *installment, today);
    if (!item) return std::unexpected(item.error());
    // A second limit besides the balance: an installment of 3000 with 1000 paid takes at most
    // 2000, even if the visit or plan has more remaining.
    if (in.amount_pt > item->amount_pt - item->paid_pt) return std::unexpected(invalid("payment_exceeds_installment"));
  }

  // A cheque or transfer number typed on an Arabic keyboard is kept in Western
  // digits, as phone numbers are, so it prints and searches as one text.
  const auto reference = trimmed_or_none(in.reference);
  // Taken after the checks above, so that a refused payment does not ask for a receipt number.
  auto number = next_series_number(tx, Series::Receipt);
  if (!number) return std::unexpected(number.error());
  const std::string id = vx::core::new_uuid7_text();
  if (auto r = insert_row(tx, "payments", id,
                          {{"receipt_number", *number},
                           {"applies_to", std::string(applies_to_text(in.applies_to))},
                           {"visit_id", plan ? SqlValue{} : SqlValue{*bucket}},
                           {"plan_id", plan ? SqlValue{*bucket} : SqlValue{}},
                           {"installment_id", optional_value(installment)},
                           {"amount_pt", in.amount_pt},
                           {"method_id", in.method_id},
                           {"received_at", tx.now_ms},
                           {"reference", reference ? SqlValue{vx::core::to_western_digits(*reference)} : SqlValue{}},
                           {"notes", trimmed_or_null(in.notes)}});
      !r)
    return std::unexpected(r.error());
  return id;
}

// Returns the id of the reversing row. The payment is judged first and the reason after it, so a
// payment that cannot be reversed is reported as such even when the reason is empty too.
DbResult<std::string> reverse_payment(WriteTx& tx, std::string_view payment_id, std::string_view reason) {
  auto view = payment_load(tx.conn, payment_id);
  if (!view) return std::unexpected(view.error());
  // Either sign marks a reversal: an amount below 1 or a link to another payment. Refusing both
  // keeps reversals one level deep.
  if (view->amount_pt < 1 || view->reverses_id) return std::unexpected(invalid("cannot_reverse_a_reversal"));
  // The flag looks at live reversals, so a payment whose reversal row was deleted can be reversed
  // again.
  if (view->reversed) return std::unexpected(invalid("already_reversed"));
  const std::string_view trimmed = trim_white_space(reason);
  if (trimmed.empty()) return std::unexpected(invalid("reason_required"));
  if (char_count(trimmed) > kMaxReasonChars) return std::unexpected(DbError::too_long("text_too_long", kMaxReasonChars));
  const std::string id = vx::core::new_uuid7_text();
  // A payment of 2500 gets a row of -2500 with the same visit, plan, installment and method, so a
  // sum over any of these comes back to what it was before the payment. The row has no receipt
  // number, its time is that of the reversal, and its notes hold the reason instead of the
  // original notes.
  if (auto r = insert_row(tx, "payments", id,
                          {{"applies_to", std::string(applies_to_text(view->applies_to))},
                           {"visit_id", optional_value(view->visit_id)},
                           {"plan_id", optional_value(view->plan_id)},
                           {"installment_id", optional_value(view->installment_id)},
                           {"amount_pt", -view->amount_pt},
                           {"method_id", view->method_id},
                           {"received_at", tx.now_ms},
                           {"reference", optional_value(view->reference)},
                           {"notes", std::string(trimmed)},
                           {"reverses_id", std::string(payment_id)}});
      !r)
    return std::unexpected(r.error());
  return id;
}

// Once the statement is prepared, a failed bind, step or decode is reported as not_found, just
// like a missing or deleted payment. A failure to prepare keeps its own error.
DbResult<PaymentView> payment_load(Connection& conn, std::string_view payment_id) {
  auto st = conn.cached(view_sql(" WHERE p.id = ?1 AND p.deleted_at IS NULL"));
  VX_DB_CHECK(st);
  if (!st->bind_text(1, payment_id)) return std::unexpected(DbError::not_found());
  auto row = st->step();
  if (!row || !*row) return std::unexpected(DbError::not_found());
  auto view = decode_payment_view(*st);
  if (!view) return std::unexpected(DbError::not_found());
  return std::move(*view);
}

std::string payments_for_patient_sql() {
  // The two IN terms let the store reach the patient's payments through the
  // visit and plan indexes; the coalesce keeps exactly the rows whose view
  // names this patient.
  return view_sql(
      " WHERE (p.visit_id IN (SELECT id FROM visits WHERE patient_id = ?1) OR p.plan_id IN (SELECT id FROM "
      "treatment_plans WHERE patient_id = ?1)) AND coalesce(v.patient_id, t.patient_id) = ?1 AND p.deleted_at IS "
      "NULL ORDER BY p.received_at DESC, p.id DESC");
}

// Newest first, with the larger id first among equal times. Payments and their reversals come as
// separate rows, and one row that fails to decode fails the whole list.
DbResult<std::vector<PaymentView>> payments_for_patient(Connection& conn, std::string_view patient_id) {
  auto st = conn.cached(payments_for_patient_sql());
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, patient_id));
  std::vector<PaymentView> out;
  for (;;) {
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto view = decode_payment_view(*st);
    if (!view) return std::unexpected(view.error());
    out.push_back(std::move(*view));
  }
  return out;
}

}  // namespace vx::db
