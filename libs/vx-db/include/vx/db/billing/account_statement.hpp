#pragma once
// A patient's account statement: every issued invoice as a charge, every void
// as a negative charge, every payment and reversal, in time order with a
// running balance, optionally cut to a range of clinic-local dates with the
// balance brought forward. Computed afresh on every request; holds the
// database handle's reading connection while it reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::db {

// In the order lines of one millisecond are listed.
enum class StatementKind { Invoice, InvoiceVoid, Payment, PaymentReversal };

// "invoice", "invoice_void", "payment" or "payment_reversal".
std::string_view statement_kind_text(StatementKind kind);

struct StatementLine {
  std::int64_t at = 0;
  std::string date;  // clinic-local date of `at`
  StatementKind kind = StatementKind::Invoice;
  std::optional<std::string> number;
  bool plan = false;  // the bucket: a plan, else a visit
  std::optional<std::string> visit_date;
  std::optional<std::string> plan_title;
  std::int64_t charge_pt = 0;
  std::int64_t payment_pt = 0;
  std::int64_t balance_pt = 0;
  std::optional<std::string> method_name_ar;
  std::optional<std::string> method_name_en;
  std::optional<std::string> reference;
  std::optional<std::string> note;
};

// The patient's statement (named apart from the prepared SQL statement).
struct AccountStatement {
  std::string patient_id;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::int64_t opening_pt = 0;
  std::vector<StatementLine> lines;
  std::int64_t total_charged_pt = 0;
  std::int64_t total_paid_pt = 0;
  std::int64_t closing_pt = 0;
};

// The statement between the clinic-local days `from` and `to` (both
// included; blank is no bound). invalid_date for a date that is not one
// (`from` first); amount_too_large when a sum leaves the 64-bit range.
DbResult<AccountStatement> build_statement(Db& db, std::string_view patient_id, const std::optional<std::string>& from,
                                    const std::optional<std::string>& to);

}  // namespace vx::db
