// Restore from a backup: choosing, opening and applying it.

#include "commands/groups.hpp"
#include "commands/backup/restore_group.hpp"

namespace vx::app {

std::vector<CommandEntry> restore_commands() {
  std::vector<CommandEntry> out = restore_inspect_commands();
  for (const CommandEntry& e : restore_apply_commands()) out.push_back(e);
  return out;
}

}  // namespace vx::app
