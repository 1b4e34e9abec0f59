#pragma once
// The billing buckets of one patient: every visit or treatment plan with an
// issued invoice or a payment of the patient, with its balance, its issued
// invoice count and the overdue amount of the active instalment plans that
// cover it. Read only, on the connection the caller holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/billing/billing_buckets.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

struct BillingBucket {
  AppliesTo applies_to = AppliesTo::Visit;
  std::string id;
  std::optional<std::string> visit_date;  // visit buckets; NULL is absent
  std::optional<std::string> plan_title;  // plan buckets; an empty title stays
  std::int64_t charged_pt = 0;
  std::int64_t paid_pt = 0;
  std::int64_t remaining_pt = 0;
  bool fully_paid = false;
  std::uint32_t invoice_count = 0;
  std::int64_t overdue_pt = 0;
  bool has_installments = false;
};

// Dated visits newest first, then the rest by title (none first); NotFound
// when an active invoice plan's invoice is gone; a NULL kind or id is a
// database error.
DbResult<std::vector<BillingBucket>> list_billing_buckets(Connection& conn, std::string_view patient_id,
                                                          std::string_view today);

// The text of the bucket query, for the benchmark's query plan.
std::string_view billing_buckets_sql();

}  // namespace vx::db
