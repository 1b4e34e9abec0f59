#pragma once
// Writing one complete, verified backup file of the live store: a snapshot of
// the database taken through SQLite's online backup while the program keeps
// writing, sealed in 4 MiB chunks with the organisation data key, every stored
// blob file, and a sealed manifest. The file is written under a working name
// of its own, read back in full, its database opened with the key in its own
// manifest and counted, and only then moved onto the destination; a failure
// leaves the destination as it was. The working file in the chosen folder is
// written and read back through the one descriptor made with it and moved
// only while its name is still that file; the snapshot, which SQLite opens
// by name, is made in a folder of the program's own. Runs on the caller's thread, which
// returns only once the helper threads of the call (the digest, the record
// writes) are done; callers serialise backups themselves (the reading
// connection is locked only for the key read and the snapshot).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/backup/backup_container.hpp"
#include "vx/db/store/buffered_file.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/platform/clock.hpp"

namespace vx::db {

struct BackupWriteOptions {
  // The wall clock of `createdAt` and the trace times; the system clock when
  // null.
  const vx::platform::Clock* clock = nullptr;
  // Called at "temporary file created" and "verification" (after the
  // read-back, before the count); an error ends the call as that failure.
  std::function<DbResult<void>(std::string_view point)> checkpoint;
  // Where the destination's folder and the call's working files are noted
  // while they exist (vx::platform::WorkingFolderNote), so that a start
  // after a kill, or the next backup into the folder, removes them and
  // nothing else; none when empty (a kill's leftovers then stay).
  std::filesystem::path notes_folder;
  // A folder of the program's own that no one else can write, where the
  // database snapshot and the files SQLite makes beside it are made (they
  // are opened by name, so never in the chosen folder): before anything is
  // written it must have room for the store's database file and its
  // write-ahead log, else the call fails at once with Io (ENOSPC). Created
  // owner-only when missing. When empty, the live database file's folder.
  std::filesystem::path scratch_folder;
  // Told how long the checkpoint under the writer's lock held the clinic's
  // writes, and after how many checkpoints beside them (benchmarks read it).
  std::function<void(std::chrono::steady_clock::duration held, int unlocked_checkpoints)> writer_held;
};

// Writes the backup of `db` (whose file is encrypted with `db_key`) with the
// blob store at `blob_root` to `destination`; the summary of the manifest
// written and the file's length. Forbidden without an organisation or key
// row, KeyStore for a bad key, the SQLite error, WrongKey, Io, Crypto, Json,
// or the read-back's error (`backup_corrupt` when its database or counts
// do not match).
DbResult<BackupInfo> write_backup_file(Db& db, std::span<const std::uint8_t, 32> db_key,
                                       const std::filesystem::path& blob_root,
                                       const std::filesystem::path& destination, std::string_view app_version,
                                       const BackupWriteOptions& options = {});

// The working file of `destination` for one call: its name up to the last dot,
// then ".<unique>." and `extension` ("snap.tmp", "qlbak.tmp").
std::filesystem::path backup_working_path(const std::filesystem::path& destination, std::string_view unique,
                                          std::string_view extension);

// Whether a file name has the form of a backup writer's working file.
bool is_backup_working_file_name(std::string_view name);

// The names of the working files one call may make beside `destination`
// (its temporary backup), as its note of the folder names them.
std::vector<std::string> backup_working_names(const std::filesystem::path& destination, std::string_view unique);

// The names of the snapshot one call of `destination` makes in its scratch
// folder, with SQLite's companions of it.
std::vector<std::string> backup_snapshot_names(const std::filesystem::path& destination, std::string_view unique);

// Sets the connection's journal mode to DELETE; the SQLite error when it
// fails or the mode stays another.
DbResult<void> set_journal_mode_delete(Connection& conn);

// The row count of every registry table that exists on `conn`, soft-deleted
// rows included; the SQLite error.
DbResult<std::map<std::string, std::int64_t>> count_registry_rows(Connection& conn);

struct StoredBlobFile {
  std::string name;
  std::filesystem::path path;
};

// The blob store's files at blobs/<x>/<y>/<64 lower-case hex digits>, sorted
// by name then path; folders that cannot be listed are skipped.
std::vector<StoredBlobFile> list_stored_blobs(const std::filesystem::path& root);

struct SealedImage {
  std::uint64_t bytes = 0;
  std::uint32_t chunks = 0;
  std::string sha256;
};

// Appends the database image at `image` as sealed chunk records of at most
// 4 MiB; the totals, Io or Crypto.
DbResult<SealedImage> write_database_chunks(BufferedFileWriter& out, const std::filesystem::path& image,
                                            std::span<const std::uint8_t, 32> odk, std::string_view org_id);

// Reads the backup open as `temp_backup` back in full, as any reader does
// (through the descriptor that wrote it, never by its name), then
// opens its database with the manifest's key and compares its counts. The
// database opened is `image`, the file its chunks were sealed from (`sealed`
// their totals): the read-back proves the chunks carry exactly those bytes,
// so no second copy is written out. The manifest read back, the reader's
// error, or `backup_corrupt`.
DbResult<Manifest> verify_written_backup(
    int temp_backup, const std::filesystem::path& image, const SealedImage& sealed,
    std::span<const std::uint8_t, 32> odk,
    const std::function<DbResult<void>(std::string_view point)>& checkpoint = {});

}  // namespace vx::db
