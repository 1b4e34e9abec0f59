// The patient file: search, get, create, update, delete, file-number status,
// duplicates, merge, attachments and the medical history.

#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> patients_commands() { return {}; }

}  // namespace vx::app
