// Invoice reading and draft commands.

#include "commands/billing_group.hpp"

namespace vx::app {

std::vector<CommandEntry> invoice_commands() { return {}; }

}  // namespace vx::app
