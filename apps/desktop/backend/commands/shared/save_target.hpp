#pragma once
// Saving a file the user named in the save dialog: the suggested name's time
// stamp, the extension the file must carry, the refusal to replace a file
// nobody chose, and a write that replaces the file whole or not at all.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/app_error.hpp"

namespace vx::app {

// "YYYYMMDD-HHMMSS" of `now_ms` in Cairo time, whatever the clinic's zone.
std::string report_time_stamp(std::int64_t now_ms);

// `chosen` with the extension `ext`: kept when its last one is `ext` (ASCII
// case ignored), else replaced, else added. A leading dot starts no extension.
std::filesystem::path with_extension(const std::filesystem::path& chosen, std::string_view ext);

// Where a save writes: `chosen` with the extension fixed. "file_exists" when
// the fix changed the name and something stands at the new one, which the
// dialog never asked about.
std::expected<std::filesystem::path, AppError> save_target(const std::filesystem::path& chosen, std::string_view ext);

// `failure_code` when a save could not put its file at `path` (something
// that is no file stands there, or the folder is not there); for a command
// that says so before long work, as write_saved_file checks again.
std::expected<void, AppError> check_saved_file_target(const std::filesystem::path& path, std::string_view failure_code);

// Writes `bytes` over `path` through a held working sibling renamed into
// place, after removing the working files killed writers left in that folder;
// while it writes, the folder is noted in `notes_folder`
// (working_notes_folder), so the next start sweeps it after a kill. On
// failure the path is as it was. A folder, a device, a FIFO or a socket at
// `path`, or a folder that is not there, is the saving command's
// `failure_code`, told before anything is written; any other failure is
// internal.
std::expected<void, AppError> write_saved_file(const std::filesystem::path& path, std::string_view bytes,
                                               std::string_view failure_code,
                                               const std::filesystem::path& notes_folder);
std::expected<void, AppError> write_saved_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                               std::string_view failure_code,
                                               const std::filesystem::path& notes_folder);

}  // namespace vx::app
