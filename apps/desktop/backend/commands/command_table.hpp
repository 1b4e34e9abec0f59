#pragma once
// The program's command table: the fixed list of every command name the
// interface and the print pages may call, and the entries built so far by the
// command groups. Constant; safe to read from any thread.

#include <span>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.hpp"

namespace vx::app {

inline constexpr std::size_t kCommandCount = 296;

// Every command name of the program, grouped by owning area.
std::span<const std::string_view> known_command_names();

// The entries of the program's command groups; each name is one of
// known_command_names().
std::vector<CommandEntry> program_commands();

}  // namespace vx::app
