// Payment, balance and instalment commands.

#include "commands/billing_group.hpp"

namespace vx::app {

std::vector<CommandEntry> payment_commands() { return {}; }

}  // namespace vx::app
