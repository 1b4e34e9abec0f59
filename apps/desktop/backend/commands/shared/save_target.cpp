/*
 * Settles where a save goes and writes the file there. A command gets its path from save_target,
 * which corrects the extension through with_extension and looks for a file in the way; the bytes
 * then go through write_saved_file. A command with long work ahead can call
 * check_saved_file_target first. Both the check and the write turn platform failures into replies
 * through saved_file_error.
 */
#include "commands/shared/save_target.hpp"

#include <cstdio>
#include <span>
#include <system_error>

#include "vx/core/clinic_time.hpp"
#include "vx/db/store/atomic_file.hpp"
#include "vx/db/store/error.hpp"
#include "vx/platform/working_file.hpp"

namespace vx::app {

namespace {

namespace fs = std::filesystem;

// The text after the last dot: "a.tar.gz" gives "gz", while ".pdf" and "report." both give an
// empty view. The result points into the caller's name, which must outlive it.
std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Falls back to UTC when the zone cannot be found, so a stamp is still produced. The minute counts
// from midnight: 845 prints as 1405, from 845 / 60 = 14 and 845 % 60 = 5.
std::string report_time_stamp(std::int64_t now_ms) {
  auto zone = vx::core::find_time_zone("Africa/Cairo");
  const auto local = vx::core::utc_ms_to_local_date_minute(zone ? *zone : vx::core::TimeZone::utc(), now_ms);
  char buf[32];
  // With the seconds: two saves in one minute do not propose the same name.
  const auto second = static_cast<unsigned>(((now_ms / 1000) % 60 + 60) % 60);
  std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02u%02u%02u", static_cast<int>(local.date.year),
                static_cast<unsigned>(local.date.month), static_cast<unsigned>(local.date.day), local.minute / 60,
                local.minute % 60, second);
  return buf;
}

// Expects `ext` without its dot. For "pdf", "report.PDF" stays as typed, "report.txt" loses its
// last three characters and becomes "report.pdf", "report." becomes "report.pdf", and ".pdf"
// becomes ".pdf.pdf".
fs::path with_extension(const fs::path& chosen, std::string_view ext) {
  const std::string name = chosen.filename().string();
  const std::string_view current = extension_of(name);
  if (ascii_iequals(current, ext)) return chosen;
  // A name ending in a dot has an empty extension to fill, not a second dot to add.
  const bool trailing_dot = name.size() > 1 && name.back() == '.';
  std::string fixed = !current.empty() || trailing_dot ? name.substr(0, name.size() - current.size()) + std::string(ext)
                                                       : name + "." + std::string(ext);
  return chosen.parent_path() / fixed;
}

std::expected<fs::path, AppError> save_target(const fs::path& chosen, std::string_view ext) {
  fs::path target = with_extension(chosen, ext);
  std::error_code ec;
  // symlink_status does not follow links, so even a link to nothing counts as standing there. `ec`
  // must be tested last, because the lookup before it fills it.
  if (target != chosen && fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec)
    return std::unexpected(AppError(vx::db::DbError::validation("file_exists")));
  return target;
}

namespace {

// An I/O failure keeps its errno, so its cause is not lost behind the command's code; other kinds
// become `failure_code`.
AppError saved_file_error(const vx::platform::SaveError& e, std::string_view failure_code) {
  if (e.kind == vx::platform::SaveFailure::Io) return AppError(vx::db::DbError::io(e.errno_value));
  return AppError(vx::db::DbError::validation(failure_code));
}

}  // namespace

std::expected<void, AppError> check_saved_file_target(const fs::path& path, std::string_view failure_code) {
  if (auto usable = vx::platform::check_save_target(path); !usable)
    return std::unexpected(saved_file_error(usable.error(), failure_code));
  return {};
}

std::expected<void, AppError> write_saved_file(const fs::path& path, std::span<const std::uint8_t> contents,
                                               std::string_view failure_code, const fs::path& notes_folder) {
  if (auto w = vx::platform::save_file_replacing(path, contents, notes_folder); !w)
    return std::unexpected(saved_file_error(w.error(), failure_code));
  return {};
}

std::expected<void, AppError> write_saved_file(const fs::path& path, std::string_view bytes,
                                               std::string_view failure_code, const fs::path& notes_folder) {
  // Views the same characters as bytes without copying them, so both overloads share one write
  // path.
  return write_saved_file(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      failure_code, notes_folder);
}

}  // namespace vx::app
