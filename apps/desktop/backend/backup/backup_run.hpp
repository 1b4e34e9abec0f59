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
#include "state/backup_folders.hpp"
#include "vx/db/backup/backup_container.hpp"
#include "vx/db/backup/backup_names.hpp"
#include "vx/db/backup/backup_writer.hpp"

namespace vx::app {

inline constexpr const char* kBackupStatusEvent = "backup-status";

// `user_id` is the signed-in user who asked; none for background runs.
std::expected<vx::db::BackupInfo, AppError> run_backup(App& app, AppState& state, vx::db::BackupKind kind,
                                                       std::optional<std::string> user_id);

// As above with the registered state (its absence ends the program).
std::expected<vx::db::BackupInfo, AppError> run_backup(App& app, vx::db::BackupKind kind,
                                                       std::optional<std::string> user_id);

}  // namespace vx::app
