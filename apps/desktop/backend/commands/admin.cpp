// The clinic profile, clinic settings and the users.

#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> admin_commands() { return {}; }

}  // namespace vx::app
