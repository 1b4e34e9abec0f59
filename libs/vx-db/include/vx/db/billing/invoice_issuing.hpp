#pragma once
// The rest of an invoice's life after drafting: issuing a draft with the next
// number of the device's invoice series, voiding an issued invoice with a
// reason, correcting one (void and a new draft at once) and reissuing a void
// one as a new draft. The checks keep a bucket from showing more paid than
// charged and one piece of work from being charged on two live invoices.
// Runs inside the caller's write transaction.

#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/billing/invoices.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// Recomputes the totals, checks them, then takes the number last; the number.
// NotFound, invoice_not_draft, invoice_empty, zero_price_lines,
// items_already_billed, not_billable (work undone since it was put on the
// draft), issue_below_paid, or the totals' codes.
DbResult<std::string> issue_invoice(WriteTx& tx, std::string_view invoice_id, bool confirm_zero_price);

// NotFound, invoice_not_issued, void_reason_required, text_too_long,
// void_leaves_credit.
DbResult<void> void_invoice(WriteTx& tx, std::string_view invoice_id, std::string_view reason);

// Sets the loaded invoice void with the trimmed reason and cancels its active
// instalment plans.
DbResult<void> mark_invoice_void(WriteTx& tx, const Invoice& invoice, std::string_view reason);

// Voids the issued invoice without the credit check and reissues it; the new draft's id.
DbResult<std::string> correct_invoice(WriteTx& tx, std::string_view invoice_id, std::string_view reason);

// A new draft copying the void invoice; every check runs before anything is
// written. NotFound, invoice_not_void, already_reissued, items_already_billed.
DbResult<std::string> reissue_invoice(WriteTx& tx, std::string_view invoice_id);

}  // namespace vx::db
