// Issuing, numbering and payment method commands.

#include "commands/billing_group.hpp"

namespace vx::app {

std::vector<CommandEntry> issuing_commands() { return {}; }

}  // namespace vx::app
