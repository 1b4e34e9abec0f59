// Patient categories, the trash and the audit log.

#include "commands/admin/data_group.hpp"
#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> data_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {categories_commands, audit_trash_commands}) {
    for (const CommandEntry& e : part()) table.push_back(e);
  }
  return table;
}

}  // namespace vx::app
