// Backups and restore.

#include "commands/backup/backup_group.hpp"
#include "commands/groups.hpp"

namespace vx::app {

// Keeps the settings entries ahead of the run and save entries, copying each into one table.
std::vector<CommandEntry> backup_commands() {
  std::vector<CommandEntry> out = backup_settings_commands();
  for (const CommandEntry& e : backup_now_commands()) out.push_back(e);
  return out;
}

}  // namespace vx::app
