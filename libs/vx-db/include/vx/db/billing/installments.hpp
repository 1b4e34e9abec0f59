#pragma once
// Instalment plans: an amount a patient owes spread over dated instalments,
// for one billing bucket or one issued invoice. A plan is a schedule only:
// each instalment's paid amount and state are worked out from the payments
// that name it on every reading and never stored. Writes run inside the
// caller's write transaction; reads on the connection the caller holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/billing/billing_buckets.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// What a plan schedules: a visit's or treatment plan's bucket, or one invoice.
enum class InstallmentTarget { Visit, Plan, Invoice };

// "visit", "plan" or "invoice".
std::string_view installment_target_text(InstallmentTarget target);

enum class InstallmentState { Paid, Partial, Overdue, Upcoming };

// "paid", "partial", "overdue" or "upcoming".
std::string_view installment_state_text(InstallmentState state);

struct InstallmentPartInput {
  std::string due_date;  // ISO date text, not trimmed
  std::int64_t amount_pt = 0;
};

struct InstallmentInput {
  InstallmentTarget applies_to = InstallmentTarget::Visit;
  std::optional<std::string> visit_id;
  std::optional<std::string> plan_id;
  std::optional<std::string> invoice_id;
  std::optional<std::int64_t> total_pt;  // default: the target's limit
  std::optional<std::uint32_t> count;
  std::optional<std::string> first_due;
  std::optional<std::uint32_t> every_months;         // default 1
  std::optional<std::vector<InstallmentPartInput>> parts;  // present (even empty): explicit parts
  std::optional<std::string> notes;
};

struct InstallmentRecord {
  std::string id;
  std::int64_t seq = 0;
  std::string due_date;
  std::int64_t amount_pt = 0;
  std::int64_t paid_pt = 0;  // live payments naming it, clipped to 0 ... amount
  InstallmentState state = InstallmentState::Upcoming;
};

struct InstallmentPlanRecord {
  std::string id;
  std::string patient_id;  // empty for NULL
  InstallmentTarget applies_to = InstallmentTarget::Visit;
  std::optional<std::string> visit_id;
  std::optional<std::string> plan_id;
  std::optional<std::string> invoice_id;
  std::optional<std::string> invoice_number;
  std::int64_t total_pt = 0;
  bool active = false;  // "active" exactly; anything else reads as cancelled
  std::optional<std::string> notes;
  std::vector<InstallmentRecord> installments;  // live ones, by seq
  std::int64_t paid_pt = 0;
  std::int64_t overdue_pt = 0;  // unpaid parts of overdue instalments
};

// Today in the clinic's zone, from the computer's clock without any offset.
std::string clinic_today(Connection& conn);
// The clinic-local date of the instant `now_ms` (below 0 counts as 0).
std::string clinic_date_at(Connection& conn, std::int64_t now_ms);

// Checks the target, the patient, the total, the one active plan per target
// and the instalments (codes in that order), then writes the plan and its
// instalments; the new plan's id.
DbResult<std::string> create_installment_plan(WriteTx& tx, const InstallmentInput& input);

// Sets the live plan cancelled; NotFound for none.
DbResult<void> cancel_installment_plan(WriteTx& tx, std::string_view plan_id);

// One instalment with its paid amount and its state against `today`.
DbResult<InstallmentRecord> load_installment(Connection& conn, std::string_view installment_id, std::string_view today);
// One plan with its instalments and sums; amount_too_large when a sum overflows.
DbResult<InstallmentPlanRecord> load_installment_plan(Connection& conn, std::string_view plan_id, std::string_view today);
// The patient's live plans, newest first; the first failing plan fails the list.
DbResult<std::vector<InstallmentPlanRecord>> installment_plans_for_patient(Connection& conn,
                                                                           std::string_view patient_id,
                                                                           std::string_view today);
// Active plans first, each group in the order it had.
void sort_installment_rows(std::vector<InstallmentPlanRecord>& plans);

// The patient of the live visit or treatment plan; NotFound for none.
DbResult<std::string> bucket_patient_id(Connection& conn, AppliesTo kind, std::string_view id);

}  // namespace vx::db
