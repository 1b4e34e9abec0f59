#pragma once
// Where the clinic's data lives on this computer: the folder "Quillora" in the
// machine's program-data folder ($PROGRAMDATA, else $XDG_DATA_HOME, else
// ~/.local/share). Reads the environment; safe from any thread.

#include <filesystem>

namespace vx::app {

// Returns the data folder's absolute path. Never fails: without any home
// folder it falls back to "Quillora" in the current folder.
std::filesystem::path resolve_data_folder();

}  // namespace vx::app
