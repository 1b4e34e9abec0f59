// Export, re-import and migration of spreadsheet workbooks.

#include "commands/dataio/dataio_group.hpp"
#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> dataio_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {preview_date_commands, export_commands, reimport_commands}) {
    for (const CommandEntry& e : part()) table.push_back(e);
  }
  return table;
}

}  // namespace vx::app
