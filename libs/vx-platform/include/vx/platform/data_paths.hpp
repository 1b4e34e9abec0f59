#pragma once
// Where the machine-wide program data and the per-user runtime files live on
// this system, read from the environment at each call. Safe from any thread
// as long as nobody changes the environment meanwhile.

#include <filesystem>
#include <optional>

namespace vx::platform {

// The machine-wide program-data folder: $PROGRAMDATA when set (made absolute), else
// $XDG_DATA_HOME, else ~/.local/share. Fails (nothing) only without any home.
std::optional<std::filesystem::path> program_data_dir();

// The per-user runtime folder $XDG_RUNTIME_DIR, or nothing when it is unset or
// not an absolute path.
std::optional<std::filesystem::path> runtime_dir();

// The per-user cache folder: $XDG_CACHE_HOME when absolute, else ~/.cache.
// Fails (nothing) only without any home.
std::optional<std::filesystem::path> cache_dir();

}  // namespace vx::platform
