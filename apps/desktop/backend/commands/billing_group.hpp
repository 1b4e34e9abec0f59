#pragma once
// The billing commands, by file; the group's table, billing_commands(), joins
// them.

#include <vector>

#include "dispatcher.hpp"

namespace vx::app {

// Invoice views and lists, unbilled work, drafts and their lines, discounts,
// notes, deletion and moving a draft.
std::vector<CommandEntry> invoice_commands();
// Issuing, voiding, correcting and reissuing; numbering; payment methods.
std::vector<CommandEntry> issuing_commands();
// Payments and reversals, payment views, buckets, balances and instalment plans.
std::vector<CommandEntry> payment_commands();
// The account statement and cancelling an instalment plan.
std::vector<CommandEntry> statement_commands();

}  // namespace vx::app
