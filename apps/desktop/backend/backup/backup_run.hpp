#pragma once
// The one backup run into the backup folder, for the scheduler, the backup at
// close and "back up now": at most one at a time (a second is refused at once
// with backup_busy), holding the database key's mutex for the whole write.
// It records the attempt in the backup status, prunes after an automatic
// backup, writes an audit row and, at the end of every run it started, emits
// "backup-status" with a null payload. Runs on the caller's thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/app_error.hpp"
#include "state/app_state.hpp"
#include "vx/db/backup/backup_container.hpp"
#include "vx/db/backup/backup_names.hpp"
#include "vx/db/backup/backup_writer.hpp"

namespace vx::app {

inline constexpr const char* kBackupStatusEvent = "backup-status";

// The folder of the program's own, owner-only, where a backup's snapshot is
// made: a backup needs room there for the store's database and its log.
std::filesystem::path backup_scratch_folder(const std::filesystem::path& data_dir);

// The writer's folders for every backup of this program: its working files
// noted in the data folder's notes (so a kill leaves nothing after the next
// start), its snapshot in the scratch folder, never in the chosen folder.
vx::db::BackupWriteOptions backup_write_options(const std::filesystem::path& data_dir);

// `user_id` is the signed-in user who asked; none for background runs.
std::expected<vx::db::BackupInfo, AppError> run_backup(App& app, AppState& state, vx::db::BackupKind kind,
                                                       std::optional<std::string> user_id);

// As above with the registered state (its absence ends the program).
std::expected<vx::db::BackupInfo, AppError> run_backup(App& app, vx::db::BackupKind kind,
                                                       std::optional<std::string> user_id);

}  // namespace vx::app
