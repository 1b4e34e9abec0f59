// Visits, their queries, the dental chart and tooth findings.

#include "commands/clinical/clinical_group.hpp"
#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> clinical_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {visit_write_commands, visit_query_commands, chart_commands, finding_commands, image_commands,
                    performed_commands}) {
    for (const CommandEntry& e : part()) table.push_back(e);
  }
  return table;
}

}  // namespace vx::app
