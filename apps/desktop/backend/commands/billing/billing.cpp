// The billing commands' table.

#include "commands/billing/billing_group.hpp"
#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> billing_commands() {
  std::vector<CommandEntry> table;
  // The parts share one signature, so the braced list deduces function pointers; each is called
  // once and its entries copied.
  for (auto part : {invoice_commands, issuing_commands, payment_commands, statement_commands})
    for (const CommandEntry& e : part()) table.push_back(e);
  return table;
}

}  // namespace vx::app
