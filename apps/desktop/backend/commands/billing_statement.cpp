// The account statement and instalment cancelling.

#include "commands/billing_group.hpp"

namespace vx::app {

std::vector<CommandEntry> statement_commands() { return {}; }

}  // namespace vx::app
