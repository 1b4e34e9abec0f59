#pragma once
// The replace restore, staged: the backup's database is taken out into the
// folder "restore-pending" of the data folder, given this device's identity
// and its backup settings cleared, forced to the disk, and only then given
// its key file, so that the next start puts a whole database in place. The
// stored blobs go straight into the live blob store (present ones stay).
// Runs on the caller's thread; touches nothing of the live database.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/backup/restore_inspection.hpp"

namespace vx::db {

inline constexpr std::string_view RESTORE_PENDING_FOLDER = "restore-pending";

// <data folder>/restore-pending
std::filesystem::path restore_pending_dir(const std::filesystem::path& data_dir);

// Forces a file or a folder to stable storage; tests replace it to see the order.
using FileSync = std::function<DbResult<void>(const std::filesystem::path&)>;
DbResult<void> sync_path_to_disk(const std::filesystem::path& path);

// Writes the backup's database to `db_path` and its missing blobs into
// `blob_dir`, upgrading a database of an older schema; the reader's error,
// `backup_corrupt` for a bad database key, WrongKey, Sqlite, MigrationFailed.
DbResult<void> extract_backup_database(const OpenedBackup& backup, const std::filesystem::path& db_path,
                                       const std::filesystem::path& blob_dir);

// The computer a replace restore runs on, as the staged database needs it.
struct RestoreTarget {
  // Its device id; none on a fresh installation (see renew_device_identity).
  std::optional<std::string> device_id;
  // The name its new identity takes (kRestoredNameKey); none leaves the
  // choice to the next start.
  std::optional<std::string> device_name;
  // This data folder's app_kv rows "backup.config" and "backup.status":
  // a backup made under this computer's own id keeps them, its folder and
  // schedule being this computer's; any other starts from the defaults.
  std::optional<std::string> backup_config;
  std::optional<std::string> backup_status;
};

// Builds the staging folder from `backup`; on failure the folder is gone
// (blobs already written stay).
DbResult<void> stage_replace_restore(const std::filesystem::path& data_dir, const OpenedBackup& backup,
                                     const FileSync& sync = sync_path_to_disk, const RestoreTarget& target = {});

}  // namespace vx::db
