// Support and updates.

#include "commands/groups.hpp"
#include "commands/support/support_group.hpp"

namespace vx::app {

std::vector<CommandEntry> support_commands() {
  std::vector<CommandEntry> table = update_commands();
  for (const CommandEntry& e : diag_report_commands()) table.push_back(e);
  for (const CommandEntry& e : crash_help_commands()) table.push_back(e);
  return table;
}

}  // namespace vx::app
