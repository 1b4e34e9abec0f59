// Sign-in, lock and unlock, session touch, log-out and leaving the clinic.

#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> auth_commands() { return {}; }

}  // namespace vx::app
