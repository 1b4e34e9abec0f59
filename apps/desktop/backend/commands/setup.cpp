// First-run setup, the recovery sheet, bootstrap, interface language, owner
// reset, vault recovery and onboarding.

#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> setup_commands() { return {}; }

}  // namespace vx::app
