#pragma once
// Saving a workbook the user asked for: the suggested name's time stamp, the
// extension fix-up of the chosen path, the refusal to replace a file nobody
// chose, and the write that replaces a file whole or not at all.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/app_error.hpp"

namespace vx::app {

// "YYYYMMDD-HHMM" of `now_ms` in Cairo time, whatever the clinic's zone.
std::string report_time_stamp(std::int64_t now_ms);

// The chosen path with the extension `ext`: kept when the name has it (ASCII
// case ignored), else replaced or added. A leading dot is no extension.
std::filesystem::path with_extension_fixed(const std::filesystem::path& chosen, std::string_view ext);

// The path to write for a chosen one: with the extension fixed, and
// "file_exists" when the fix-up names a file that exists (the user chose
// another name, so it is not replaced).
std::expected<std::filesystem::path, AppError> save_target(const std::filesystem::path& chosen, std::string_view ext);

// Writes `bytes` to a unique sibling, syncs and renames it over `path`: the
// earlier file stays whole when anything fails. Internal with the system's text.
std::expected<void, AppError> save_file_whole(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vx::app
