#pragma once
// Where the clinic's data lives on this computer, and the two migrations that
// bring data of older layouts into it at every start, before anything else
// opens a file there: the nested-folder migration (the older sub-folder
// "Tallowmere", copied to a staging folder, verified and moved up, once per
// data folder) and the takeover of an older per-user folder's database and
// key files while the data folder has no database. Both are best effort and
// never fail. They run on the main thread before any other part of the
// program touches the data folder; nothing guards against another process.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vx::app {

// Entries of the data folder these migrations use.
inline constexpr const char* kLegacyNestedFolder = "Tallowmere";
inline constexpr const char* kStagingFolder = ".migrating";
inline constexpr const char* kOldDataBackupFolder = "old-data-backup";
inline constexpr const char* kMigratedMarker = "migrated.json";

// Returns the data folder: "Quillora" in the machine's program-data folder
// ($PROGRAMDATA, else $XDG_DATA_HOME, else ~/.local/share). Never fails:
// without any home folder it falls back to "Quillora" in the current folder.
std::filesystem::path resolve_data_folder();

// Why the data folder cannot be used: what stands at its place (a file, or
// anything else that is no folder), or that it could not be made; `message`
// names it for standard error and support: "the data folder <path> is a file,
// not a folder" or "the data folder <path> cannot be made: <reason>".
struct DataFolderProblem {
  enum class Kind { NotAFolder, CannotBeMade };
  Kind kind = Kind::CannotBeMade;
  std::filesystem::path folder;
  std::string message;
};

// Makes the data folder (with its parents) when it is missing; why it
// cannot be used when so.
std::optional<DataFolderProblem> make_data_folder(const std::filesystem::path& folder);

struct MigrationOutcome {
  enum class Kind { NotRun, Done, Failed };
  Kind kind = Kind::NotRun;
  std::uint64_t files = 0;  // Done: as the copy counted them
  std::uint64_t bytes = 0;
  std::string code;  // Failed: "staging_not_cleared", "copy_failed", "verify_failed",
                     // "target_not_empty" or "move_failed"
};

// Called between the copy and the verification (tests change the tree there).
struct MigrationHooks {
  std::function<void()> after_copy;
};

// Runs the nested-folder migration of `data_folder` when the older folder holds
// something, the data folder has no "db" and no "migrated.json"; returns what
// happened. Never fails otherwise.
MigrationOutcome migrate_data_folder(const std::filesystem::path& data_folder, const MigrationHooks& hooks = {});

// The older per-user folders, in the order the takeover considers them: the
// per-user application-data folder joined with "com.quillora.app", then
// $LOCALAPPDATA joined with "com.quillora.tallowmere" when that variable is set.
std::vector<std::filesystem::path> user_folder_candidates();

// While the data folder has no db/dental.db, copies db/ and then keys/ (flat)
// from the first candidate that has a db/dental.db. Every error is dropped.
void migrate_user_folders(const std::filesystem::path& data_folder);
void migrate_user_folders(const std::filesystem::path& data_folder,
                          const std::vector<std::filesystem::path>& candidates);

// Copies the plain files directly in `source` to `target` (created with its
// parents), replacing files of the same name; folders and links are skipped.
// Returns the first error; what was copied before it stays.
std::error_code copy_folder_flat(const std::filesystem::path& source, const std::filesystem::path& target);

// The log line of a migration outcome, or nothing for NotRun.
struct MigrationLogLine {
  bool error = false;
  std::string target;
  std::string message;
};
std::optional<MigrationLogLine> migration_log_line(const MigrationOutcome& outcome);

}  // namespace vx::app
