#pragma once
// Merge-restore: the rows of a backup of this clinic brought into the live
// data in one write transaction, column by column by the two databases'
// clocks, so that nothing newer here is overwritten; counters only go up;
// the attachments the blob store lacks are copied. The merge takes one
// origin sequence of this device, so that the merged values travel to the
// other computers like any local change, and the clock learns the greatest
// merged value. Runs on the caller's thread; holds the writing connection
// for the whole transaction. Callers run one merge at a time (the temporary
// file is shared).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/backup/restore_inspection.hpp"

namespace vx::db {

inline constexpr std::string_view RESTORE_MERGE_TEMP_NAME = "restore-merge.tmp";

struct MergeSummary {
  std::uint64_t added = 0;
  std::uint64_t updated = 0;
  std::uint64_t kept = 0;
  std::uint64_t conflicts = 0;
  std::uint64_t blobs_copied = 0;
  std::map<std::string, std::uint64_t> added_by_table;  // ordered by name

  friend bool operator==(const MergeSummary&, const MergeSummary&) = default;
};

// Called before each table with (index, total) and once after the commit
// with (total, total).
using MergeProgress = std::function<void(std::uint32_t done, std::uint32_t total)>;

// The names of the registry's tables, in registry order.
std::vector<std::string> registry_table_names();

// The temporary database of a merge into the blob store at `blob_dir`.
std::filesystem::path merge_temp_path(const std::filesystem::path& blob_dir);

// Merges `backup` into `db`; Validation `backup_other_org` (nothing touched),
// `backup_corrupt`, the extraction's errors, Forbidden, Hlc, or the SQLite
// error of a statement or of the commit (then nothing is merged).
DbResult<MergeSummary> merge_restore(Db& db, const OpenedBackup& backup, const std::filesystem::path& blob_dir,
                                     const MergeProgress& progress);

}  // namespace vx::db
