// The sync commands' table.

#include "commands/groups.hpp"
#include "commands/sync/sync_group.hpp"

namespace vx::app {

// Calls each part's function and appends its entries in list order; join_commands already includes
// join_cloud_commands, so adding that here would duplicate entries.
std::vector<CommandEntry> sync_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {sync_file_commands, sync_status_commands, sync_run_commands, join_commands, issuer_commands})
    for (const CommandEntry& e : part()) table.push_back(e);
  return table;
}

}  // namespace vx::app
