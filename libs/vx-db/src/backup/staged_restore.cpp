/*
 * Prepares a restore that replaces the whole database by building a new database file and its key
 * file in a pending folder under the data folder. The entry point clears the folder, then extracts
 * the database, migrates it if its schema is older, settles the rows that belong to one computer,
 * renews the device identity, syncs, and writes the key file. Blobs are aimed at the data folder's
 * own blobs folder, not at the pending one. Errors travel up as results, and the outermost
 * function removes the folder when a step fails.
 */
#include "vx/db/backup/staged_restore.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "vx/core/hex.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/backup/backup_config.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/backup/device_renewal.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/store/migrations.hpp"
#include "vx/db/store/sql_functions.hpp"
#include "vx/platform/unique_fd.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace fs = std::filesystem;

namespace vx::db {

namespace {

// The manifest's database key, wiped with the buffer.
DbResult<vx::core::SecretBytes> manifest_db_key(const Manifest& manifest) {
  auto raw = vx::core::from_hex(manifest.db_key_hex.view());
  // The key has to be 32 bytes, so 64 hex digits; bad hex and a wrong length give the same error.
  if (!raw || raw->size() != 32) {
    if (raw) std::fill(raw->begin(), raw->end(), std::uint8_t{0});
    return std::unexpected(DbError::validation("backup_corrupt"));
  }
  vx::core::SecretBytes key(*raw);
  std::fill(raw->begin(), raw->end(), std::uint8_t{0});
  return key;
}

DbResult<std::optional<std::string>> staged_device_id(Connection& conn) {
  auto st = conn.prepare("SELECT device_id FROM local_device");
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  // An absent row and a device_id that is not text both mean "maker unknown" rather than an error.
  if (!*row || st->column_storage(0) != StorageClass::Text) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

DbResult<void> put_kv(Connection& conn, std::string_view key, const std::optional<std::string>& value) {
  // Without a value nothing is written, so a key deleted beforehand stays absent.
  if (!value) return {};
  return app_kv_upsert(conn, key, *value);
}

// The backup rows of the device that made the backup go; this computer's
// come back when the backup was its own.
DbResult<void> settle_local_rows(Connection& conn, const RestoreTarget& target) {
  // Reads the maker's id from the staged rows, so this has to run before the device identity is
  // renewed.
  auto made_by = staged_device_id(conn);
  if (!made_by) return std::unexpected(made_by.error());
  VX_DB_TRY(conn.exec("DELETE FROM app_kv WHERE key IN ('backup.status', 'backup.config')"));
  // The first test keeps two absent ids from counting as a match: with no id on this computer, the
  // rows stay deleted even if the backup names no maker.
  if (target.device_id && *made_by == target.device_id) {
    if (auto r = put_kv(conn, BACKUP_CONFIG_KEY, target.backup_config); !r) return r;
    if (auto r = put_kv(conn, BACKUP_STATUS_KEY, target.backup_status); !r) return r;
  }
  // The name is stored as JSON text, so Desk is kept with its quotation marks as "Desk".
  if (!target.device_name) return {};
  return app_kv_upsert(conn, kRestoredNameKey, nlohmann::json(*target.device_name).dump());
}

// Steps after the staging folder exists; the caller removes it on failure.
DbResult<void> build_stage(const fs::path& dir, const OpenedBackup& backup, const fs::path& blob_dir,
                           const FileSync& sync, const RestoreTarget& target) {
  const fs::path db_file = dir / "dental.db";
  if (auto r = extract_backup_database(backup, db_file, blob_dir); !r) return r;
  auto key = manifest_db_key(backup.manifest);
  if (!key) return std::unexpected(key.error());
  {
    // The inner scope closes the connection before the file is synced, so SQLite has finished with
    // it by then.
    auto conn = open_keyed_database_file(db_file.string(), key->span());
    if (!conn) return std::unexpected(conn.error());
    if (auto r = settle_local_rows(*conn, target); !r) return r;
    const std::optional<std::string_view> live =
        target.device_id ? std::optional<std::string_view>(*target.device_id) : std::nullopt;
    if (auto r = renew_device_identity(*conn, live); !r) return r;
    // In DELETE journal mode the content sits in the main file with no write-ahead log beside it,
    // so syncing that one file covers the database.
    if (auto r = set_journal_mode_delete(*conn); !r) return r;
  }
  // The key file makes the folder complete for the next start: the database
  // must be on the disk before it.
  if (auto r = sync(db_file); !r) return r;
  // Syncing the file does not promise that its name in the folder survives a power cut; syncing
  // the folder does.
  if (auto r = sync(dir); !r) return r;
  return write_db_key_file(dir / "db.key", key->span());
}

}  // namespace

fs::path restore_pending_dir(const fs::path& data_dir) { return data_dir / RESTORE_PENDING_FOLDER; }

DbResult<void> sync_path_to_disk(const fs::path& path) {
  // Read-only access is enough for fsync and also lets a folder be opened, which build_stage
  // relies on.
  vx::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return std::unexpected(DbError::io(errno));
  if (::fsync(fd.get()) != 0) return std::unexpected(DbError::io(errno));
  return {};
}

DbResult<void> extract_backup_database(const OpenedBackup& backup, const fs::path& db_path, const fs::path& blob_dir) {
  // The fixed-size span takes org_key as exactly 32 bytes without checking, so the opened backup
  // has to hold that many.
  auto read = read_backup_file(backup.path, std::span<const std::uint8_t, 32>(backup.org_key.data(), 32),
                               ExtractTargets{db_path, blob_dir});
  if (!read) return std::unexpected(read.error());
  auto key = manifest_db_key(backup.manifest);
  if (!key) return std::unexpected(key.error());
  // Migrations run for an older schema alone; a database at this version or above returns without
  // being opened.
  if (backup.manifest.schema_version >= static_cast<std::int64_t>(SCHEMA_VERSION)) return {};
  auto conn = open_keyed_database_file(db_path.string(), key->span());
  if (!conn) return std::unexpected(conn.error());
  // The migrations and the search-index upkeep call the store's own functions.
  if (auto r = register_sql_functions(*conn); !r) return r;
  return run_migrations(*conn);
}

DbResult<void> stage_replace_restore(const fs::path& data_dir, const OpenedBackup& backup, const FileSync& sync,
                                     const RestoreTarget& target) {
  const fs::path dir = restore_pending_dir(data_dir);
  std::error_code ec;
  // Leftovers of an earlier staging must not mix with this one, above all an old key file beside a
  // new database.
  fs::remove_all(dir, ec);
  ec.clear();
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(DbError::io(ec));
  auto built = build_stage(dir, backup, data_dir / "blobs", sync, target);
  // The result of this removal is ignored, so the caller gets the error that stopped the build.
  if (!built) fs::remove_all(dir, ec);
  return built;
}

}  // namespace vx::db
