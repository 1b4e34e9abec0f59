/*
 * Creates, cancels and reads installment plans, which spread an open amount over dated parts.
 * Creation checks the target and its limit, builds the schedule, validates it and only then writes
 * the plan row and its parts. Paid amounts and states are not stored by this code: each read
 * derives them from the payments and from the date text passed as today. Reading goes from the
 * patient to the plans and from each plan to its installments, and overdue money is summed on the
 * way back up.
 */
#include "vx/db/billing/installments.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "vx/db/store/column_read.hpp"
#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/installments.hpp"
#include "vx/db/billing/invoices.hpp"
#include "vx/db/patients/patients.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/settings.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

using namespace column_read;

DbError invalid(std::string_view code) { return DbError::validation(code); }

// What the plan is for, checked: the trimmed id, the patient and the most it may spread.
struct Target {
  std::string id;
  std::string patient_id;
  // The upper bound for the plan's total, and also the total used when the input gives none.
  std::int64_t limit = 0;
};

// Reads only the id that fits the target kind. An invoice must be issued, and its patient is taken
// from the invoice; for a visit or plan the patient comes from that row.
DbResult<Target> check_target(Connection& conn, const InstallmentInput& in) {
  if (in.applies_to == InstallmentTarget::Invoice) {
    auto id = trimmed_or_none(in.invoice_id);
    if (!id) return std::unexpected(invalid("invoice_required"));
    auto inv = invoice_load(conn, *id);
    if (!inv) return std::unexpected(inv.error());
    if (inv->status != InvoiceStatus::Issued) return std::unexpected(invalid("invoice_not_issued"));
    // Payments are booked to the bucket, not split by invoice, so the limit is the smaller of the
    // invoice total and what the bucket still owes. For an invoice of 8000 in a bucket that owes
    // 5000 the limit is 5000; if the bucket owes 11000 it is 8000.
    auto balance = bucket_balance(conn, inv->applies_to, invoice_bucket_key(*inv));
    if (!balance) return std::unexpected(balance.error());
    return Target{std::move(*id), inv->patient_id, std::min(inv->total_pt, balance->remaining_pt)};
  }
  const bool plan = in.applies_to == InstallmentTarget::Plan;
  auto id = trimmed_or_none(plan ? in.plan_id : in.visit_id);
  if (!id) return std::unexpected(invalid(plan ? "plan_required" : "visit_required"));
  const AppliesTo kind = plan ? AppliesTo::Plan : AppliesTo::Visit;
  auto patient = bucket_patient_id(conn, kind, *id);
  if (!patient) return std::unexpected(patient.error());
  auto balance = bucket_balance(conn, kind, *id);
  if (!balance) return std::unexpected(balance.error());
  return Target{std::move(*id), std::move(*patient), balance->remaining_pt};
}

// Turns the input into dated parts. Explicit parts take precedence, and count, first_due and
// every_months are then ignored. Explicit amounts are passed on unchecked, since the caller runs
// check_installment_parts on either kind of schedule.
DbResult<std::vector<vx::core::InstallmentPart>> schedule(const InstallmentInput& in, std::int64_t total) {
  std::vector<vx::core::InstallmentPart> out;
  if (in.parts) {
    for (const auto& p : *in.parts) {
      auto date = vx::core::parse_date_text(p.due_date);
      if (!date) return std::unexpected(invalid("invalid_date"));
      out.push_back({*date, p.amount_pt});
    }
    return out;
  }
  // A computed schedule needs 2 to 60 parts; a missing count is refused like one out of range.
  if (!in.count || *in.count < 2 || *in.count > 60) return std::unexpected(invalid("invalid_installment_count"));
  // A missing first date is turned into the same error value as an unreadable one, so the single
  // check below handles both.
  auto first = in.first_due ? vx::core::parse_date_text(*in.first_due)
                            : std::expected<vx::core::CivilDate, vx::core::TimeError>(
                                  std::unexpected(vx::core::TimeError::InvalidDate));
  if (!first) return std::unexpected(invalid("invalid_date"));
  // Without an interval the parts fall due monthly; 1 to 12 months are accepted.
  const std::uint32_t every = in.every_months.value_or(1);
  if (every < 1 || every > 12) return std::unexpected(invalid("invalid_installment_count"));
  // The cast to unsigned relies on the caller having refused totals below 1 already.
  const auto amounts = vx::core::split_installment_amount(static_cast<std::uint64_t>(total), *in.count);
  auto dates = vx::core::installment_due_dates(*first, *in.count, static_cast<std::int32_t>(every));
  if (!dates) return std::unexpected(invalid("invalid_date"));
  // Amounts and dates were requested with the same count and are paired by position.
  for (std::size_t i = 0; i < amounts.size(); ++i) out.push_back({(*dates)[i], amounts[i]});
  return out;
}

}  // namespace

// Gives the text stored in applies_to, which load_installment_plan reads back. A new kind needs a
// branch in both places, because unknown text is read there as a visit.
std::string_view installment_target_text(InstallmentTarget target) {
  switch (target) {
    case InstallmentTarget::Plan: return "plan";
    case InstallmentTarget::Invoice: return "invoice";
    case InstallmentTarget::Visit: break;
  }
  return "visit";
}

// The last case leaves the switch and shares the final return, so the function also returns a text
// for a value outside the listed ones.
std::string_view installment_state_text(InstallmentState state) {
  switch (state) {
    case InstallmentState::Paid: return "paid";
    case InstallmentState::Partial: return "partial";
    case InstallmentState::Overdue: return "overdue";
    case InstallmentState::Upcoming: break;
  }
  return "upcoming";
}

// Gives the calendar date in the clinic's time zone, not in UTC: 22:30 UTC is already the next day
// in a zone three hours ahead. Times before the epoch are raised to 0 first.
std::string clinic_date_at(Connection& conn, std::int64_t now_ms) {
  const auto zone = clinic_time_zone(conn);
  return vx::core::date_to_text(vx::core::utc_ms_to_local_date_minute(zone, std::max<std::int64_t>(now_ms, 0)).date);
}

// Reads the system clock and leaves the zone handling to clinic_date_at, so both give dates in the
// same form. Work that needs one consistent date should call this once and pass the text on, as
// the loaders here expect.
std::string clinic_today(Connection& conn) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return clinic_date_at(conn, static_cast<std::int64_t>(now));
}

// Finds the owner of a visit or plan that is not deleted. Failures at any step, from preparing the
// statement to reading the column, are reported as not_found.
DbResult<std::string> bucket_patient_id(Connection& conn, AppliesTo kind, std::string_view id) {
  auto st = conn.cached(kind == AppliesTo::Plan
                            ? "SELECT patient_id FROM treatment_plans WHERE id = ?1 AND deleted_at IS NULL"
                            : "SELECT patient_id FROM visits WHERE id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(DbError::not_found());
  if (!st->bind_text(1, id)) return std::unexpected(DbError::not_found());
  auto row = st->step();
  if (!row || !*row) return std::unexpected(DbError::not_found());
  auto patient = required_text(*st, 0);
  if (!patient) return std::unexpected(DbError::not_found());
  return std::move(*patient);
}

// Returns the id of the new plan. The checks come before the first insert, so refused input writes
// nothing. If a later insert fails, earlier rows have already been written in the caller's
// transaction; this function neither commits nor rolls back.
DbResult<std::string> create_installment_plan(WriteTx& tx, const InstallmentInput& in) {
  auto target = check_target(tx.conn, in);
  if (!target) return std::unexpected(target.error());
  if (auto r = require_unmerged_patient(tx.conn, target->patient_id); !r) return std::unexpected(r.error());
  // Without a given total the whole open amount is spread. A bucket that is fully paid has limit
  // 0, so the total is below 1 and the plan is refused.
  const std::int64_t total = in.total_pt.value_or(target->limit);
  if (total < 1 || total > target->limit) return std::unexpected(invalid("invalid_installment_total"));

  const std::string_view kind = installment_target_text(in.applies_to);
  // A column name cannot be bound as a parameter, so each target kind has its own text. The check
  // is per target: an active plan on a visit does not block one on an invoice of that visit.
  const std::string_view active_sql =
      in.applies_to == InstallmentTarget::Invoice
          ? "SELECT count(*) FROM installment_plans WHERE applies_to = ?1 AND invoice_id = ?2 AND status = 'active' "
            "AND deleted_at IS NULL"
      : in.applies_to == InstallmentTarget::Plan
          ? "SELECT count(*) FROM installment_plans WHERE applies_to = ?1 AND plan_id = ?2 AND status = 'active' AND "
            "deleted_at IS NULL"
          : "SELECT count(*) FROM installment_plans WHERE applies_to = ?1 AND visit_id = ?2 AND status = 'active' AND "
            "deleted_at IS NULL";
  // Only active plans count, so a new plan can be made after the old one is cancelled.
  auto existing = query_int(tx.conn, active_sql, {kind, target->id});
  if (!existing) return std::unexpected(existing.error());
  if (*existing > 0) return std::unexpected(invalid("installments_exist"));

  // The schedule is built only now because splitting needs the final total.
  auto parts = schedule(in, total);
  if (!parts) return std::unexpected(parts.error());
  if (auto check = vx::core::check_installment_parts(*parts, total); check != vx::core::InstallmentCheck::Ok)
    return std::unexpected(invalid(vx::core::installment_check_code(check)));

  const std::string plan_id = vx::core::new_uuid7_text();
  // Fills the id column that fits the target and leaves the other two empty, so a plan row points
  // at exactly one thing.
  auto only = [&](InstallmentTarget t) { return in.applies_to == t ? SqlValue{target->id} : SqlValue{}; };
  if (auto r = insert_row(tx, "installment_plans", plan_id,
                          {{"patient_id", target->patient_id},
                           {"applies_to", std::string(kind)},
                           {"visit_id", only(InstallmentTarget::Visit)},
                           {"plan_id", only(InstallmentTarget::Plan)},
                           {"invoice_id", only(InstallmentTarget::Invoice)},
                           {"total_pt", total},
                           {"status", std::string("active")},
                           {"notes", trimmed_or_null(in.notes)}});
      !r)
    return std::unexpected(r.error());
  // Numbering starts at 1 and follows the schedule's order; load_installment_plan sorts by it to
  // get the parts back in that order.
  for (std::size_t i = 0; i < parts->size(); ++i) {
    const auto& p = (*parts)[i];
    if (auto r = insert_row(tx, "installments", vx::core::new_uuid7_text(),
                            {{"installment_plan_id", plan_id},
                             {"seq", static_cast<std::int64_t>(i + 1)},
                             {"due_date", vx::core::date_to_text(p.due_date)},
                             {"amount_pt", p.amount_pt}});
        !r)
      return std::unexpected(r.error());
  }
  return plan_id;
}

// Changes the status only. The installments and the payments linked to them stay, and the plan is
// still loaded, but with active false, so it no longer covers a billing bucket. The plan's current
// status is not checked here.
DbResult<void> cancel_installment_plan(WriteTx& tx, std::string_view plan_id) {
  auto r = update_row(tx, "installment_plans", plan_id, {{"status", std::string("cancelled")}});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Reads one part and works out its paid amount and state. Failures in reading the part itself
// become not_found, while failures in summing its payments keep their own error.
DbResult<InstallmentRecord> load_installment(Connection& conn, std::string_view installment_id,
                                             std::string_view today) {
  InstallmentRecord rec;
  rec.id = std::string(installment_id);
  {
    auto st = conn.cached("SELECT seq, due_date, amount_pt FROM installments WHERE id = ?1 AND deleted_at IS NULL");
    if (!st || !st->bind_text(1, installment_id)) return std::unexpected(DbError::not_found());
    auto row = st->step();
    if (!row || !*row) return std::unexpected(DbError::not_found());
    auto seq = required_int(*st, 0);
    auto due = required_text(*st, 1);
    auto amount = required_int(*st, 2);
    if (!seq || !due || !amount) return std::unexpected(DbError::not_found());
    rec.seq = *seq;
    rec.due_date = std::move(*due);
    rec.amount_pt = *amount;
  }
  auto st = conn.cached("SELECT coalesce(sum(amount_pt), 0) FROM payments WHERE installment_id = ?1 AND deleted_at IS NULL");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, installment_id));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  auto sum = *row ? required_int(*st, 0) : DbResult<std::int64_t>{0};
  if (!sum) return std::unexpected(sum.error());
  // A negative payment sum counts as nothing paid, and the cap below keeps paid_pt from exceeding
  // the part: 6000 paid on a part of 5000 shows 5000.
  const std::int64_t clipped = std::max<std::int64_t>(*sum, 0);
  rec.paid_pt = std::min(rec.amount_pt, clipped);
  // The order of the tests sets the priority. Full payment wins even after the due date, and a
  // late part is overdue even if partly paid. With 2000 of 5000 paid, a part due yesterday is
  // overdue, while one due today is still partial because the date comparison is strict.
  if (clipped >= rec.amount_pt)
    rec.state = InstallmentState::Paid;
  else if (rec.due_date < today)  // ISO date texts: byte order is date order
    rec.state = InstallmentState::Overdue;
  else if (*sum <= 0)
    rec.state = InstallmentState::Upcoming;
  else
    rec.state = InstallmentState::Partial;
  return rec;
}

// Loads the plan row, then the invoice number if the plan is on an invoice, then the parts, adding
// up their paid and overdue amounts. Cancelled plans load as well.
DbResult<InstallmentPlanRecord> load_installment_plan(Connection& conn, std::string_view plan_id,
                                                      std::string_view today) {
  InstallmentPlanRecord rec;
  rec.id = std::string(plan_id);
  {
    auto st = conn.cached(
        "SELECT patient_id, applies_to, visit_id, plan_id, invoice_id, total_pt, status, notes FROM "
        "installment_plans WHERE id = ?1 AND deleted_at IS NULL");
    if (!st || !st->bind_text(1, plan_id)) return std::unexpected(DbError::not_found());
    auto row = st->step();
    if (!row || !*row) return std::unexpected(DbError::not_found());
    auto patient = optional_text(*st, 0);
    auto kind = optional_text(*st, 1);
    auto visit = nonempty_text(*st, 2);
    auto plan = nonempty_text(*st, 3);
    auto invoice = nonempty_text(*st, 4);
    auto total = required_int(*st, 5);
    auto status = optional_text(*st, 6);
    auto notes = nonempty_text(*st, 7);
    if (!patient || !kind || !visit || !plan || !invoice || !total || !status || !notes)
      return std::unexpected(DbError::not_found());
    rec.patient_id = patient->value_or("");
    // Stored text that is neither "plan" nor "invoice", NULL included, is read as a visit;
    // likewise only the exact text "active" makes a plan active.
    rec.applies_to = *kind == std::optional<std::string>("plan")      ? InstallmentTarget::Plan
                     : *kind == std::optional<std::string>("invoice") ? InstallmentTarget::Invoice
                                                                      : InstallmentTarget::Visit;
    rec.visit_id = std::move(*visit);
    rec.plan_id = std::move(*plan);
    rec.invoice_id = std::move(*invoice);
    rec.total_pt = *total;
    rec.active = *status == std::optional<std::string>("active");
    rec.notes = std::move(*notes);
  }
  if (rec.invoice_id) {
    // There is no deleted_at filter, so the number still shows after the invoice is deleted. If
    // the invoice row is gone, the number is just left unset.
    auto st = conn.cached("SELECT invoice_number FROM invoices WHERE id = ?1");
    VX_DB_CHECK(st);
    VX_DB_TRY(st->bind_text(1, *rec.invoice_id));
    auto row = step(*st);
    if (!row) return std::unexpected(row.error());
    if (*row) {
      auto number = optional_text(*st, 0);
      if (!number) return std::unexpected(number.error());
      rec.invoice_number = std::move(*number);
    }
  }
  auto ids = query_texts(
      conn, "SELECT id FROM installments WHERE installment_plan_id = ?1 AND deleted_at IS NULL ORDER BY seq", plan_id);
  if (!ids) return std::unexpected(ids.error());
  for (const auto& id : *ids) {
    auto item = load_installment(conn, id, today);
    if (!item) return std::unexpected(item.error());
    // Adds amounts already capped per part, so an overpaid part does not make up for an unpaid one
    // in the plan's total.
    if (__builtin_add_overflow(rec.paid_pt, item->paid_pt, &rec.paid_pt))
      return std::unexpected(invalid("amount_too_large"));
    // Only the unpaid rest of a late part is overdue: 5000 with 2000 paid adds 3000.
    if (item->state == InstallmentState::Overdue) {
      std::int64_t rest = 0;
      if (__builtin_sub_overflow(item->amount_pt, item->paid_pt, &rest) ||
          __builtin_add_overflow(rec.overdue_pt, rest, &rec.overdue_pt))
        return std::unexpected(invalid("amount_too_large"));
    }
    rec.installments.push_back(std::move(*item));
  }
  return rec;
}

// Returns active and inactive plans, newest first, with the id as a tie-breaker so the order is
// repeatable. One plan that fails to load fails the whole call.
DbResult<std::vector<InstallmentPlanRecord>> installment_plans_for_patient(Connection& conn,
                                                                           std::string_view patient_id,
                                                                           std::string_view today) {
  auto ids = query_texts(
      conn, "SELECT id FROM installment_plans WHERE patient_id = ?1 AND deleted_at IS NULL ORDER BY created_at DESC, id",
      patient_id);
  if (!ids) return std::unexpected(ids.error());
  std::vector<InstallmentPlanRecord> out;
  for (const auto& id : *ids) {
    auto plan = load_installment_plan(conn, id, today);
    if (!plan) return std::unexpected(plan.error());
    out.push_back(std::move(*plan));
  }
  return out;
}

// Moves active plans to the front and keeps the order within both groups, so a list that came
// newest first stays so among the active and among the rest.
void sort_installment_rows(std::vector<InstallmentPlanRecord>& plans) {
  std::stable_partition(plans.begin(), plans.end(), [](const InstallmentPlanRecord& p) { return p.active; });
}

}  // namespace vx::db
