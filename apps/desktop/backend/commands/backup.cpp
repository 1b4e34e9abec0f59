// Backups and restore.

#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> backup_commands() { return {}; }

}  // namespace vx::app
