#pragma once
// Billing buckets: every charge and payment belongs to one visit or one whole
// treatment plan of a patient. A bucket's balance is worked out from its rows
// on every reading and never stored. Also the guards the invoice writes share
// and the query of performed work that can still be charged. Plain functions
// on the caller's connection; no locks of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

enum class AppliesTo { Visit, Plan };

// "visit" or "plan".
std::string_view applies_to_text(AppliesTo kind);
// Plan only for exactly "plan": any other stored text, NULL included, is a visit.
AppliesTo applies_to_from_stored(const std::optional<std::string>& text);

// A checked bucket: exactly one of the two ids, trimmed.
struct BucketIds {
  std::optional<std::string> visit_id;
  std::optional<std::string> plan_id;
};

// The bucket's trimmed id, the other kind's id dropped. visit_required or
// plan_required for a missing or blank id; visit_patient_mismatch when the
// visit or plan is unknown, deleted or another patient's; plan_closed for a
// cancelled plan.
DbResult<BucketIds> check_bucket(Connection& conn, std::string_view patient_id, AppliesTo kind,
                                 const std::optional<std::string>& visit_id,
                                 const std::optional<std::string>& plan_id);

struct BucketBalance {
  std::int64_t charged_pt = 0;    // issued, live invoices
  std::int64_t paid_pt = 0;       // live payments, reversals netted
  std::int64_t remaining_pt = 0;  // charged - paid, never below 0
};

// The balance of the bucket with that id (not trimmed); 0/0/0 for an unknown
// id. amount_too_large when charged - paid leaves the 64-bit range.
DbResult<BucketBalance> bucket_balance(Connection& conn, AppliesTo kind, std::string_view id);

// NotFound for no live invoice of that id; invoice_not_draft unless it is a draft.
DbResult<void> ensure_invoice_draft(Connection& conn, std::string_view invoice_id);

// One performed procedure that can still be charged.
struct BillableItem {
  std::string performed_id;
  std::string visit_id;
  std::string visit_date;              // NULL reads as the empty text
  std::optional<std::string> plan_id;  // this and the other optional texts: NULL or empty are absent
  std::optional<std::string> plan_title;
  std::string procedure_id;
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<std::uint8_t> tooth;  // low bits of the stored number
  std::optional<std::string> surfaces;
  std::optional<std::string> arch;
  std::uint32_t qty = 0;  // low bits of the stored number
  std::int64_t unit_price_pt = 0;  // NULL reads as 0
  std::int64_t amount_pt = 0;      // qty x unit price, saturating
  std::int64_t performed_at = 0;
  bool vat_exempt = false;
  bool recorded_after_close = false;  // done after its visit was closed
};

// The query of billable work, sixteen columns in BillableItem's order; callers
// append their own filter (" AND p.id = ?1", a patient filter and order).
std::string_view billable_work_sql();

// The current row of the billable-work query; a column-type error for a NULL
// required column or a value of another storage class.
DbResult<BillableItem> read_billable_item(const Statement& st);

}  // namespace vx::db
