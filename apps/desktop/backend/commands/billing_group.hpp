#pragma once
// The billing commands, by file; the group's table, billing_commands(), joins
// them.

#include <utility>
#include <vector>

#include "dispatcher.hpp"
#include "gate.hpp"
#include "vx/db/write_tx.hpp"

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

// The draft-editing part of invoice_commands(): work, lines, discount, notes,
// deletion and the bucket.
std::vector<CommandEntry> invoice_edit_commands();

// Runs `work(WriteTx&)` in one write transaction of the signed-in user from
// the interface; the touched tables are announced after the commit.
template <class F>
auto billing_write(Gated& g, F&& work) {
  return vx::db::with_write_tx(g.db, vx::db::Actor{g.user.id, vx::db::WriteSource::Ui}, std::forward<F>(work));
}

}  // namespace vx::app
