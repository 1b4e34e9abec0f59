#pragma once
// Opening and shaping draft invoices: a new draft for a visit or plan of a
// patient, filled at once with unbilled work and given the patient category's
// default discount; moving a draft to another bucket; adding work; notes in
// every status. Runs inside the caller's write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/billing/billing_buckets.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct DraftInput {
  AppliesTo applies_to = AppliesTo::Visit;
  std::optional<std::string> visit_id;
  std::optional<std::string> plan_id;
  std::vector<std::string> performed_ids;
  std::optional<std::string> notes;
  // The category's default discount is not taken: an imported opening
  // balance is owed whole, and an amount discount on a draft with no lines
  // yet would be refused as larger than the work.
  bool without_category_discount = false;
};

// The new draft's id: patient_merged / NotFound, the bucket's codes, the
// work's codes, then the totals' codes (an amount category discount above the
// work gives discount_too_large).
DbResult<std::string> create_invoice_draft(WriteTx& tx, std::string_view patient_id, const DraftInput& input);

// The requested billable work in request order, a repeated id once:
// not_billable, visit_patient_mismatch, items_from_other_visit (visit bucket only).
DbResult<std::vector<BillableItem>> billable_items(Connection& conn, std::string_view patient_id, AppliesTo kind,
                                                   const std::optional<std::string>& visit_id,
                                                   const std::vector<std::string>& performed_ids);

// Moves a draft to another bucket of its patient; totals stay as they are.
DbResult<void> set_invoice_bucket(WriteTx& tx, std::string_view invoice_id, AppliesTo kind,
                                  const std::optional<std::string>& visit_id,
                                  const std::optional<std::string>& plan_id);

// The live lines of the invoice charging work of a visit other than `visit_id`.
DbResult<std::int64_t> count_lines_from_other_visits(Connection& conn, std::string_view invoice_id,
                                                     std::string_view visit_id);

// Adds work lines after the existing ones; an empty list changes nothing.
DbResult<void> add_work_to_invoice(WriteTx& tx, std::string_view invoice_id,
                                   const std::vector<std::string>& performed_ids);

// The trimmed notes (blank is NULL) of a live invoice in any status.
DbResult<void> set_invoice_notes(WriteTx& tx, std::string_view invoice_id, const std::optional<std::string>& notes);

}  // namespace vx::db
