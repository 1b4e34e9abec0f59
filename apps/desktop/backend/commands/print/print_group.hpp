#pragma once
// The print commands by file; the group's table, print_commands(), joins them.

#include <functional>
#include <string>
#include <vector>

#include "shell/dialogs.hpp"
#include "dispatch/dispatcher.hpp"

namespace vx::app {

// print_settings_get, print_settings_save, print_logo_pick, print_logo_get,
// print_logo_clear: what the letterhead of printed documents shows.
std::vector<CommandEntry> print_settings_commands();

// The logo commands (print_logo.cpp).
void print_logo_pick(App& app, Invocation& call);
void print_logo_get(App& app, Invocation& call);
void print_logo_clear(App& app, Invocation& call);

// The open-file dialog of the logo pick, as ask_open_path shows it; tests
// pass a double that acts while the dialog would be open.
using OpenPathDialog = std::function<void(App& app, std::string title, FileFilter filter, PathAnswer done)>;
void pick_print_logo_with(App& app, Invocation& call, OpenPathDialog ask);

}  // namespace vx::app
