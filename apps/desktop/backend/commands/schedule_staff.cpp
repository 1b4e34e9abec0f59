// Doctors, branches, chairs, weekly hours, schedule exceptions, procedures and
// message templates.

#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> schedule_staff_commands() { return {}; }

}  // namespace vx::app
