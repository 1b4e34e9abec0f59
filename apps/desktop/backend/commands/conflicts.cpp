// The sync conflict commands: counts, number and schedule conflicts, and the
// values a sync overwrote.

#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> conflicts_commands() { return {}; }

}  // namespace vx::app
