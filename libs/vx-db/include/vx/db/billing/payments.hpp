#pragma once
// Payments: money received against one billing bucket, optionally against one
// instalment, each with the next receipt number of this device. Rows are never
// edited: a wrong entry is corrected by a reversal row carrying the negated
// amount. The two writes run inside the caller's write transaction; the reads
// on the connection the caller holds.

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

// One amount a user enters is at most this many piastres.
inline constexpr std::int64_t kMaxEnteredAmountPt = 10'000'000'000;

struct PaymentInput {
  std::string method_id;  // taken exactly as given
  AppliesTo applies_to = AppliesTo::Visit;
  std::optional<std::string> visit_id;
  std::optional<std::string> plan_id;
  std::optional<std::string> installment_id;
  std::optional<std::string> reference;
  std::optional<std::string> notes;
  std::int64_t amount_pt = 0;
};

// One payment as read; every optional text reads NULL and the empty text as absent.
struct PaymentView {
  std::string id;
  std::optional<std::string> receipt_number;
  std::string patient_id;  // the visit's patient, else the plan's; empty when neither
  AppliesTo applies_to = AppliesTo::Visit;
  std::optional<std::string> visit_id;
  std::optional<std::string> visit_date;
  std::optional<std::string> plan_id;
  std::optional<std::string> plan_title;
  std::optional<std::string> installment_id;
  std::int64_t amount_pt = 0;
  std::string method_id;  // empty for NULL
  std::optional<std::string> method_name_ar;
  std::optional<std::string> method_name_en;
  std::int64_t received_at = 0;
  std::optional<std::string> reference;
  std::optional<std::string> notes;
  std::optional<std::string> reverses_id;
  bool reversed = false;
  std::optional<std::string> received_by;
};

// The payment view query, nineteen columns in PaymentView's order and no
// WHERE clause: readers append their own condition right after it. The joins
// ignore deleted_at, so payments of deleted visits, plans and methods still
// show their names.
std::string_view payment_view_select();

// The current row of the payment view query.
DbResult<PaymentView> decode_payment_view(const Statement& st);

// Checks bucket, patient, method, the upper bound, the balance, the amount and
// the instalment in that order, then takes a receipt number and inserts the
// payment; its id.
DbResult<std::string> record_payment(WriteTx& tx, const PaymentInput& input);

// Inserts the reversal of a standing payment with the reason as its notes;
// the reversal's id. NotFound, cannot_reverse_a_reversal, already_reversed,
// reason_required, text_too_long.
DbResult<std::string> reverse_payment(WriteTx& tx, std::string_view payment_id, std::string_view reason);

// One live payment; a failed prepare passes on, every later failure is NotFound.
DbResult<PaymentView> payment_load(Connection& conn, std::string_view payment_id);

// The text of the patient's payment query, for the benchmark's query plan.
std::string payments_for_patient_sql();

// The patient's live payments and reversals, newest first (ties by id descending).
DbResult<std::vector<PaymentView>> payments_for_patient(Connection& conn, std::string_view patient_id);

// The bucket an instalment pays into, through its plan (an invoice plan's
// through its invoice), and whether the plan is active. NotFound for an
// unknown or deleted instalment or plan, and for any failure of the read.
struct InstallmentBucket {
  AppliesTo kind = AppliesTo::Visit;
  std::string id;
  bool active = false;
};
DbResult<InstallmentBucket> installment_bucket(Connection& conn, std::string_view installment_id);

}  // namespace vx::db
