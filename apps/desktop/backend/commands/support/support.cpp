// Support and updates.

#include "commands/groups.hpp"
#include "commands/support/support_group.hpp"

namespace vx::app {

std::vector<CommandEntry> support_commands() { return update_commands(); }

}  // namespace vx::app
