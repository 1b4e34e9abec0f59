#pragma once
// Every money figure of one invoice, recomputed from its live lines, its
// invoice-level discount and the clinic's VAT setting, and stored in the
// invoice's and its lines' rows. The arithmetic is vx-core's; this module
// reads the inputs and writes the results through the generic row update, so
// a recomputation that changes nothing writes nothing. Runs inside the
// caller's write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

// The live setting's stored text; none for no row, a NULL value or any failure.
std::optional<std::string> read_org_setting(Connection& conn, std::string_view key);

// The VAT rate in basis points while VAT is on (the setting is the JSON value
// true), else 0. The rate is the setting's JSON integer, 1400 when it is
// missing or not one; a negative setting comes back above 10,000.
std::uint64_t vat_rate_in_force(Connection& conn);

// Recomputes and stores the totals of the live invoice; NotFound for none,
// the arithmetic's code (invalid_rate, invalid_amount, discount_too_large,
// amount_too_large) or the store's refusal of a frozen invoice's change.
DbResult<void> invoice_totals(WriteTx& tx, std::string_view invoice_id);

}  // namespace vx::db
