// Patient categories, the trash, the audit log and clinic administration.

#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> data_commands() { return {}; }

}  // namespace vx::app
