#pragma once
// The start-up routine that the shell runs once, after the main window exists
// and before any command or window event is delivered. It never fails.

#include <filesystem>

#include "app.hpp"

namespace vx::app {

// Opens the log in <data folder>/logs and writes the start line. A log that
// cannot be opened leaves the program without one.
void setup_app(App& app, const std::filesystem::path& data_folder);

}  // namespace vx::app
