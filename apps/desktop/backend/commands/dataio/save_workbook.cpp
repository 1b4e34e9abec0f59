/*
 * Settles where a workbook is written and puts its bytes there. save_target applies the extension
 * fix-up to the chosen path and looks for an existing file only if that changed the path.
 * save_file_whole then takes the path and the finished bytes. Neither calls the other, so the
 * caller has to run them in that order.
 */
#include "commands/dataio/save_workbook.hpp"

#include <cstdio>
#include <span>
#include <system_error>

#include "vx/core/clinic_time.hpp"
#include "vx/db/atomic_file.hpp"

namespace vx::app {

namespace fs = std::filesystem;

namespace {

// Gives "xlsx" for "a.b.xlsx", and an empty view for "report" and for ".xlsx".
std::string_view extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds only A to Z, so the result does not depend on the locale; other bytes must match
    // exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string report_time_stamp(std::int64_t now_ms) {
  auto zone = vx::core::find_time_zone("Africa/Cairo");
  const auto local = vx::core::utc_ms_to_local_date_minute(zone ? *zone : vx::core::TimeZone::utc(), now_ms);
  char buf[32];
  // `local.minute` counts from midnight: 870 gives 870 / 60 = 14 and 870 % 60 = 30, printed as
  // "1430".
  std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02u%02u", static_cast<int>(local.date.year),
                static_cast<unsigned>(local.date.month), static_cast<unsigned>(local.date.day), local.minute / 60,
                local.minute % 60);
  return buf;
}

fs::path with_extension_fixed(const fs::path& chosen, std::string_view ext) {
  const std::string name = chosen.filename().string();
  const auto dot = name.rfind('.');
  // A name whose only dot leads it, and "..", have no extension.
  const bool has_dot = dot != std::string::npos && dot != 0 && name != "..";
  if (has_dot && ascii_iequals(extension_of(name), ext)) return chosen;
  // With "xlsx", "report.xls" becomes "report.xlsx", "report" becomes "report.xlsx", and ".xlsx"
  // becomes ".xlsx.xlsx".
  const std::string fixed = has_dot ? name.substr(0, dot + 1) + std::string(ext) : name + "." + std::string(ext);
  return chosen.parent_path() / fixed;
}

std::expected<fs::path, AppError> save_target(const fs::path& chosen, std::string_view ext) {
  fs::path target = with_extension_fixed(chosen, ext);
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as an
  // existing file.
  if (target != chosen && fs::exists(fs::symlink_status(target, ec))) return std::unexpected(AppError::code("file_exists"));
  return target;
}

std::expected<void, AppError> save_file_whole(const fs::path& path, std::string_view bytes) {
  auto written = vx::db::write_file_atomically(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (!written) return std::unexpected(AppError::internal("writing the workbook failed: " +
                                                          vx::db::db_error_display(written.error())));
  return {};
}

}  // namespace vx::app
