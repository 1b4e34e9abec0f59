#pragma once
// Performed work as billing sees it: the invoice that charges a piece of work,
// and which charged work on an invoice was undone since. Reads only, on any
// held connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

struct BillingInvoice {
  std::string id;
  std::optional<std::string> number;  // none on a draft
  std::string status;                 // "issued" or "draft"
};

// The live draft or issued invoice with a live line for `performed_id`: an
// issued one before a draft, then the oldest; none when the work is unbilled.
DbResult<std::optional<BillingInvoice>> invoice_billing_work(Connection& conn, std::string_view performed_id);

// The performed work on the live lines of `invoice_id` that a live correction
// row voids, in no particular order.
DbResult<std::vector<std::string>> undone_work_on_invoice(Connection& conn, std::string_view invoice_id);

}  // namespace vx::db
