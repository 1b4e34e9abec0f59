#pragma once
// The command groups: each returns the table entries of the commands it holds.

#include <vector>

#include "dispatcher.hpp"

namespace vx::app {

// app_restart.
std::vector<CommandEntry> restart_commands();

}  // namespace vx::app
