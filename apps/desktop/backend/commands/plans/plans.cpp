// The treatment plan commands' table.

#include "commands/groups.hpp"
#include "commands/plans/plans_group.hpp"

namespace vx::app {

// Joins the tables of the four plan parts into one, in the order listed, without looking for
// repeated names.
std::vector<CommandEntry> plans_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {plan_read_commands, plan_write_commands, plan_item_commands, plan_work_commands})
    for (const CommandEntry& e : part()) table.push_back(e);
  return table;
}

}  // namespace vx::app
