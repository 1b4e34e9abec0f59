/*
 * Joins the account commands and the access commands, in that order, into one table for the group.
 */
#include "commands/doctors/doctors_group.hpp"
#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> doctors_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {doctor_account_commands, doctors_access_commands})
    for (const CommandEntry& e : part()) table.push_back(e);
  return table;
}

}  // namespace vx::app
