#pragma once
// The program's own switches, read before anything opens: a technician
// asking for `--help`, or mistyping a switch, must not open or create a
// clinic folder.

#include <string>
#include <string_view>

namespace vx::app {

// The exit status of a command line the program does not understand.
inline constexpr int kExitUsage = 2;

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  bool headless = false;
  // The first switch not understood, for Refuse.
  std::string refused;
};

// Reads the switches; words without a leading '-' are left alone (a second
// launch hands its command line over and they have no effect).
CommandLine read_command_line(int argc, const char* const* argv);

std::string_view usage_text();

}  // namespace vx::app
