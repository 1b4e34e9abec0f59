/*
 * Works out what patients were charged, have paid, still owe and are overdue with, either for a
 * list of patients in one query or for one patient in a few. Both ways count issued invoices and
 * active installment plans and end in patient_balance_from, so a change to what counts has to be
 * made in both. Amounts are 64-bit integers, and a sum made here that overflows returns an error.
 */
#include "vx/db/billing/billing_balances.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "vx/db/store/column_read.hpp"
#include "vx/db/billing/installments.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// Paid is read in two halves, added here with a range check: SQLite turns an
// overflowing integer sum of two sub-queries into a real.
constexpr std::string_view kBalancesSql =
    "SELECT ids.value, "
    "coalesce((SELECT sum(n.total_pt) FROM invoices n WHERE n.patient_id = ids.value AND n.status = 'issued' AND "
    "n.deleted_at IS NULL), 0), "
    "coalesce((SELECT sum(p.amount_pt) FROM visits v JOIN payments p ON p.visit_id = v.id AND p.deleted_at IS NULL "
    "WHERE v.patient_id = ids.value), 0), "
    "coalesce((SELECT sum(p.amount_pt) FROM treatment_plans t JOIN payments p ON p.plan_id = t.id AND p.deleted_at "
    "IS NULL WHERE t.patient_id = ids.value), 0), "
    "coalesce((SELECT sum(max(i.amount_pt - max(coalesce((SELECT sum(x.amount_pt) FROM payments x WHERE "
    "x.installment_id = i.id AND x.deleted_at IS NULL), 0), 0), 0)) FROM installment_plans l JOIN installments i ON "
    "i.installment_plan_id = l.id AND i.deleted_at IS NULL WHERE l.patient_id = ids.value AND l.status = 'active' "
    "AND l.deleted_at IS NULL AND i.due_date < ?2), 0) "
    "FROM (SELECT DISTINCT value FROM json_each(?1)) ids";

// The IN terms reach the patient's payments through the visit and plan
// indexes; the coalesce keeps exactly the payments whose visit, else plan,
// names the patient.
constexpr std::string_view kPaidSql =
    "SELECT coalesce(sum(p.amount_pt), 0) FROM payments p LEFT JOIN visits v ON v.id = p.visit_id LEFT JOIN "
    "treatment_plans t ON t.id = p.plan_id\n"
    "WHERE (p.visit_id IN (SELECT id FROM visits WHERE patient_id = ?1) OR p.plan_id IN (SELECT id FROM "
    "treatment_plans WHERE patient_id = ?1)) AND coalesce(v.patient_id, t.patient_id) = ?1 AND p.deleted_at IS NULL";

}  // namespace

// The views point at constants, so they stay valid for the whole run.
std::string_view patient_balances_sql() { return kBalancesSql; }
std::string_view patient_paid_sql() { return kPaidSql; }

DbResult<PatientBalance> patient_balance_from(std::int64_t charged, std::int64_t paid, std::int64_t overdue) {
  std::int64_t owed = 0;
  if (__builtin_sub_overflow(charged, paid, &owed)) return std::unexpected(DbError::validation("amount_too_large"));
  // Debt is cut off at zero, so an overpayment does not show as negative. Charged 500 and paid 700
  // gives owed 0 and a last member of true; charged 0 and paid 0 also gives owed 0 but false, as
  // there was nothing to settle.
  return PatientBalance{charged, paid, owed > 0 ? owed : 0, overdue, charged > 0 && owed <= 0};
}

DbResult<std::vector<PatientBalanceRow>> patient_balances(Connection& conn, const std::vector<std::string>& ids,
                                                          std::string_view today) {
  std::vector<PatientBalanceRow> out;
  if (ids.empty()) return out;
  // The limit counts places in the list before repeats are dropped, so repeated ids use it up. Ids
  // past it get no row in the answer.
  const std::size_t considered = std::min(ids.size(), kMaxBalanceIds);
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < considered; ++i) list.push_back(ids[i]);
  // All ids travel as one JSON array that json_each splits, so the SQL text is the same for any
  // number of ids and the cached statement can be reused.
  const std::string bound = list.dump();  // compact, standard escaping

  auto st = conn.cached(kBalancesSql);
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, bound));
  // Due dates are compared with this as text, so it has to be written the same way as they are. An
  // installment due today is not yet overdue.
  VX_DB_TRY(st->bind_text(2, today));
  // The query promises no order, so rows are collected by id and put in the caller's order
  // afterwards.
  std::map<std::string, PatientBalance, std::less<>> rows;
  for (;;) {
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    // Holds charged, paid through visits, paid through plans, and overdue, in that order.
    std::int64_t v[4] = {};
    for (int col = 1; col <= 4; ++col) {
      auto n = required_int(*st, col);
      if (!n) return std::unexpected(n.error());
      v[col - 1] = *n;
    }
    std::int64_t paid = 0;
    if (__builtin_add_overflow(v[1], v[2], &paid)) return std::unexpected(DbError::validation("amount_too_large"));
    auto balance = patient_balance_from(v[0], paid, v[3]);
    if (!balance) return std::unexpected(balance.error());
    rows.emplace(std::move(*id), *balance);
  }
  // Gives one row per id in order of first appearance: b, a, b gives b, a. The views point into
  // `ids`, which outlives the set. An id without invoices or payments still gets a row of zeros,
  // because the query coalesces each sum.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < considered; ++i) {
    if (!seen.insert(ids[i]).second) continue;
    auto it = rows.find(ids[i]);
    if (it != rows.end()) out.push_back({ids[i], it->second});
  }
  return out;
}

DbResult<PatientBalance> patient_balance(Connection& conn, std::string_view patient_id, std::string_view today) {
  auto charged = query_int(
      conn, "SELECT coalesce(sum(total_pt), 0) FROM invoices WHERE patient_id = ?1 AND status = 'issued' AND deleted_at IS NULL",
      {patient_id});
  if (!charged) return std::unexpected(charged.error());
  // One query covers visits and plans here, so unlike in patient_balances no halves have to be
  // added.
  auto paid = query_int(conn, kPaidSql, {patient_id});
  if (!paid) return std::unexpected(paid.error());
  auto plans = installment_plans_for_patient(conn, patient_id, today);
  if (!plans) return std::unexpected(plans.error());
  std::int64_t overdue = 0;
  // The addition is part of the condition, so it runs for active plans alone, and the body is
  // reached when it overflows.
  for (const auto& plan : *plans)
    if (plan.active && __builtin_add_overflow(overdue, plan.overdue_pt, &overdue))
      return std::unexpected(DbError::validation("amount_too_large"));
  return patient_balance_from(*charged, *paid, overdue);
}

}  // namespace vx::db
