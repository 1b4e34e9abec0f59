// Appointments, the queue, walk-ins, reminders and the calendar.

#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> appointments_commands() { return {}; }

}  // namespace vx::app
