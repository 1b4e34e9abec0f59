#pragma once
// The command groups: each returns the table entries of the commands it holds.

#include <vector>

#include "dispatcher.hpp"

namespace vx::app {

// app_restart.
std::vector<CommandEntry> restart_commands();

// Sign-in, lock and unlock, session touch, log-out and leaving the clinic.
std::vector<CommandEntry> auth_commands();

// First-run setup, the recovery sheet, bootstrap, interface language, owner
// reset, vault recovery and onboarding.
std::vector<CommandEntry> setup_commands();

}  // namespace vx::app
