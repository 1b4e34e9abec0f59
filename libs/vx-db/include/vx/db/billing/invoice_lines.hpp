#pragma once
// The lines of a draft invoice: free lines, lines made from performed work,
// their changes and removal, the invoice-level discount and deleting a whole
// draft. Every change of what a draft charges ends by recomputing its totals.
// Runs inside the caller's write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/billing.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/billing/billing_buckets.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// The editable part of a line.
struct LineInput {
  std::optional<std::string> description_ar;
  std::optional<std::string> description_en;
  std::int32_t qty = 1;
  std::int64_t unit_price_pt = 0;
  std::optional<vx::core::Discount> discount;
  std::optional<std::string> discount_reason;
  bool vat_exempt = false;
};

// The first failing check: description_required, invalid_quantity (1..999),
// invalid_price (0..10,000,000,000), invalid_discount.
DbResult<void> validate_line_input(const LineInput& input);

// The eight columns a line write takes, texts trimmed (blank ones NULL).
ColumnValues line_input_columns(const LineInput& input);

// The invoice of the live line; NotFound for none or any failure.
DbResult<std::string> line_invoice_id(Connection& conn, std::string_view line_id);

// A free line at the next sort number; its id.
DbResult<std::string> add_invoice_line(WriteTx& tx, std::string_view invoice_id, const LineInput& input);
DbResult<void> update_invoice_line(WriteTx& tx, std::string_view line_id, const LineInput& input);
DbResult<void> remove_invoice_line(WriteTx& tx, std::string_view line_id);

// Sets or (with none) clears the invoice-level discount; a reason is kept either way.
DbResult<void> set_invoice_discount(WriteTx& tx, std::string_view invoice_id,
                                    const std::optional<vx::core::Discount>& discount,
                                    const std::optional<std::string>& reason);

// Soft-deletes a draft, leaving its lines; the work on them is billable again.
DbResult<void> delete_invoice_draft(WriteTx& tx, std::string_view invoice_id);

// One line per item, sorts counting up from `first_sort`; totals not recomputed.
DbResult<void> insert_work_lines(WriteTx& tx, std::string_view invoice_id, const std::vector<BillableItem>& items,
                                 std::int64_t first_sort);

// correction_has_payments when the draft replaces a voided invoice and its
// bucket has been paid more than charged.
DbResult<void> ensure_no_payments_waiting(Connection& conn, std::string_view invoice_id);

// max(sort) + 1 over every line of the invoice, removed ones too; 0 for the first.
DbResult<std::int64_t> next_line_sort(Connection& conn, std::string_view invoice_id);

}  // namespace vx::db
