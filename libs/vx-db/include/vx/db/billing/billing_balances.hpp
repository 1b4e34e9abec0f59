#pragma once
// What patients owe: charged (issued, live invoices), paid (live payments
// through the patient's visits and plans, reversals netted), remaining and
// overdue (the unpaid parts of active instalment plans due before today),
// for many patients in one statement or for one patient. Read only, on the
// connection the caller holds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// At most this many requested ids are answered by one call of patient_balances.
inline constexpr std::size_t kMaxBalanceIds = 1000;

struct PatientBalance {
  std::int64_t charged_pt = 0;
  std::int64_t paid_pt = 0;
  std::int64_t remaining_pt = 0;  // charged - paid, never below 0
  std::int64_t overdue_pt = 0;    // not capped by remaining
  bool fully_paid = false;        // charged above 0 and nothing remaining
};

struct PatientBalanceRow {
  std::string patient_id;
  PatientBalance balance;
};

// The figures from charged, paid and overdue; amount_too_large when charged -
// paid leaves the 64-bit range.
DbResult<PatientBalance> patient_balance_from(std::int64_t charged, std::int64_t paid, std::int64_t overdue);

// One row per distinct id among the first kMaxBalanceIds entries, in the order
// of first occurrence; ids naming no patient get zeros. The ids are bound as
// one JSON text (never spliced into the statement), today as a date text.
DbResult<std::vector<PatientBalanceRow>> patient_balances(Connection& conn, const std::vector<std::string>& ids,
                                                          std::string_view today);

// One patient's figures, overdue from its active plans as read with `today`.
DbResult<PatientBalance> patient_balance(Connection& conn, std::string_view patient_id, std::string_view today);

// The texts of the many-patient statement and the one-patient paid sum, for
// the benchmark's query plans.
std::string_view patient_balances_sql();
std::string_view patient_paid_sql();

}  // namespace vx::db
