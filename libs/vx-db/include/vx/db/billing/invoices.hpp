#pragma once
// The reading side of invoices: one invoice with its live lines, a patient's
// invoice list and unbilled work, and the credit standing in an invoice's
// bucket. Read only, on whatever connection the caller holds (inside a write
// transaction they see its own writes).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/core/billing.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/billing/billing_buckets.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

enum class InvoiceStatus { Draft, Issued, Void };

// The longest reason of a void, a correction or a payment's reversal, in characters.
inline constexpr std::size_t kMaxReasonChars = 300;

// "draft", "issued" or "void".
std::string_view invoice_status_text(InvoiceStatus status);

// One live line. Optional texts marked so read NULL and the empty text as absent.
struct InvoiceLine {
  std::string id;
  std::optional<std::string> performed_procedure_id;
  std::optional<std::string> procedure_id;
  std::optional<std::string> description_ar;
  std::optional<std::string> description_en;
  std::optional<std::uint8_t> tooth;   // low bits of the stored number
  std::optional<std::string> surfaces;  // empty is absent
  std::optional<std::string> arch;      // empty is absent
  std::uint32_t qty = 0;                // low bits of the stored number
  std::int64_t unit_price_pt = 0;
  std::optional<vx::core::Discount> discount;  // exact kind and a value above 0
  std::optional<std::string> discount_reason;  // empty is absent
  std::int64_t discount_pt = 0;
  std::int64_t share_pt = 0;
  bool vat_exempt = false;
  std::int64_t vat_pt = 0;
  std::int64_t line_total_pt = 0;
};

// The full invoice record; texts that read the empty text as absent are the
// bucket, visit date, plan title, void reason, reissue links, reason and notes.
struct Invoice {
  std::string id;
  std::optional<std::string> number;
  std::string patient_id;
  AppliesTo applies_to = AppliesTo::Visit;
  std::optional<std::string> visit_id;
  std::optional<std::string> visit_date;
  std::optional<std::string> plan_id;
  std::optional<std::string> plan_title;
  InvoiceStatus status = InvoiceStatus::Draft;
  std::optional<std::int64_t> issued_at;
  std::optional<std::int64_t> voided_at;
  std::optional<std::string> void_reason;
  std::optional<std::string> reissue_of;
  std::optional<std::string> reissue_of_number;
  std::optional<std::string> reissued_as;
  std::int64_t subtotal_pt = 0;
  std::optional<vx::core::Discount> discount;
  std::optional<std::string> discount_reason;
  std::int64_t discount_pt = 0;
  std::int64_t invoice_discount_pt = 0;  // sum of the live lines' shares
  std::uint32_t vat_rate_bp = 0;         // low bits of the stored number
  std::int64_t vat_pt = 0;
  std::int64_t total_pt = 0;
  std::optional<std::string> notes;
  std::int64_t created_at = 0;
  std::vector<InvoiceLine> lines;  // by sort, created_at, id
  std::uint32_t zero_price_lines = 0;
};

// One row of a patient's invoice list.
struct InvoiceSummary {
  std::string id;
  std::optional<std::string> number;
  InvoiceStatus status = InvoiceStatus::Draft;
  AppliesTo applies_to = AppliesTo::Visit;
  std::optional<std::string> visit_id;
  std::optional<std::string> visit_date;
  std::optional<std::string> plan_id;
  std::optional<std::string> plan_title;
  std::int64_t total_pt = 0;
  std::optional<std::int64_t> issued_at;
  std::int64_t created_at = 0;
  std::uint32_t line_count = 0;
  std::optional<std::string> reissue_of;
  std::optional<std::string> reissue_of_number;
};

// The live invoice with its live lines. NotFound for no live row and for any
// failure to read it; a failed prepare or a line that does not read is a
// database error.
DbResult<Invoice> invoice_load(Connection& conn, std::string_view invoice_id);

// The patient's live invoices of every status, newest first, ties by id descending.
DbResult<std::vector<InvoiceSummary>> list_invoices(Connection& conn, std::string_view patient_id);

// The patient's work that no live draft or issued invoice charges, by time then id.
DbResult<std::vector<BillableItem>> list_unbilled_work(Connection& conn, std::string_view patient_id);

// The bucket (its visit id, else its plan id, else the empty text) of
// `invoice` and what its payments exceed its issued invoices by, 0 at least;
// amount_too_large when the difference leaves the 64-bit range.
DbResult<std::int64_t> bucket_credit(Connection& conn, const Invoice& invoice);

// The key of an invoice's bucket: the visit id, else the plan id, else "".
std::string invoice_bucket_key(const Invoice& invoice);

}  // namespace vx::db
