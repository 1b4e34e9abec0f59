#pragma once
// The backup commands by file; the group's table, backup_commands(), joins them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch/dispatcher.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"

namespace vx::app {

// With no successful backup for longer than this the interface warns.
inline constexpr std::int64_t kBackupWarnAgeMs = 259'200'000;

// The answer of the settings and folder commands: {config, status, folder,
// folderAvailable, warn}. May create the backup folder (the default one with
// its parents, a configured one's last level).
vx::db::DbResult<nlohmann::ordered_json> build_backup_overview(vx::db::Db& db, const std::filesystem::path& data_dir,
                                                               std::int64_t now_ms);

// backup_overview, backup_config_save, backup_pick_folder, backup_reset_folder.
std::vector<CommandEntry> backup_settings_commands();
// backup_run_now, backup_save_as.
std::vector<CommandEntry> backup_now_commands();

// The path with the extension qlbak: kept when it has exactly that one,
// otherwise its extension replaced or ".qlbak" appended.
std::filesystem::path with_backup_extension(const std::filesystem::path& chosen);

// quillora-YYYYMMDD-HHMM.qlbak of `now_ms` in Africa/Cairo.
std::string saved_copy_default_name(std::int64_t now_ms);

}  // namespace vx::app
