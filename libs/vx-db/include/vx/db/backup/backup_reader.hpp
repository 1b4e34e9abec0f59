#pragma once
// Reading and verifying a backup file. `read_backup_header` checks the head
// and the trailer without any key; `read_backup_file` also opens the sealed
// manifest with the organisation data key and walks every data record once,
// checking each against the manifest, optionally taking out the database
// image and the stored blobs. Failures are Validation codes
// (`backup_unreadable`, `backup_not_vxbak`, `backup_corrupt`,
// `backup_wrong_code`) or Io. The backup file is never written. No shared
// state: calls may run on any number of threads at once; each takes the
// database digest on a helper thread of its own, done before it returns.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "vx/db/backup/backup_container.hpp"
#include "vx/db/store/error.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::db {

struct BackupHead {
  Header header;
  std::uint64_t data_start = 0;       // 12 + header length
  std::uint64_t manifest_offset = 0;  // from the trailer
  std::uint64_t file_size = 0;
};

// What a caller wants taken out of a backup while it is verified.
struct ExtractTargets {
  // Receives the database image, replacing a file there (created only once
  // the manifest has opened, so a wrong key leaves it untouched).
  std::optional<std::filesystem::path> db_path;
  // Receives the stored blobs in the blob store's layout; a blob already
  // there is left as it is.
  std::optional<std::filesystem::path> blob_dir;
};

struct ReadBackup {
  Manifest manifest;
  BackupHead head;
};

// The backup file at `path` opened for reading: `backup_not_vxbak` for what is
// no regular file (a FIFO, a socket or a device is never opened, so a pick of
// one answers at once), `backup_unreadable` when it cannot be opened.
DbResult<vx::platform::UniqueFd> open_backup_file(const std::filesystem::path& path);

// The head of the open file `fd` (read from offset 0 whatever its position);
// `backup_not_vxbak`, `backup_corrupt`, or Io when the length or a seek fails.
DbResult<BackupHead> read_backup_header(int fd);

// Verifies the whole file at `path` with the organisation data key and writes
// what `targets` asks; the manifest and head, or the first check that failed.
// A manifest that does not open is `backup_wrong_code` only when the key does
// not open the first database chunk either; else it is `backup_corrupt`.
DbResult<ReadBackup> read_backup_file(const std::filesystem::path& path, std::span<const std::uint8_t, 32> odk,
                                      const ExtractTargets& targets);

// The same for the open file `fd` (read from offset 0, its position left
// wherever the reading ends): a writer's read-back of the file it holds.
DbResult<ReadBackup> read_backup_fd(int fd, std::span<const std::uint8_t, 32> odk, const ExtractTargets& targets);

}  // namespace vx::db
