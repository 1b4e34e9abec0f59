// The patient file: search, get, create, update, delete, file-number status,
// duplicates, merge, attachments and the medical history.

#include "commands/groups.hpp"
#include "commands/patients/patients_group.hpp"

namespace vx::app {

std::vector<CommandEntry> patients_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {patient_file_commands, patient_write_commands, duplicate_commands, merge_commands,
                    attachment_commands, medical_commands, alert_commands}) {
    for (const CommandEntry& e : part()) table.push_back(e);
  }
  return table;
}

}  // namespace vx::app
