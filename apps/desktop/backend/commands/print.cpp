// Printers, the print run and its pages, print settings, preferences and logo.

#include "commands/groups.hpp"

namespace vx::app {

std::vector<CommandEntry> print_commands() { return {}; }

}  // namespace vx::app
