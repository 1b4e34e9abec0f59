/*
 * Picks and creates the data folder, then carries older data into it by two independent routes.
 * The nested route works in stages: copy to staging, compare, check for name clashes, rename
 * upwards, set the old folder aside, write the marker. The old folder is not renamed until every
 * staged entry has moved, so a failure before that leaves its data in place. The per-user route
 * only copies, and gives way to a database already there. File-system errors come back as codes or
 * are dropped, not thrown on purpose.
 */
#include "lifecycle/data_folder.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "vx/db/store/atomic_file.hpp"
#include "vx/db/store/legacy.hpp"
#include "vx/platform/data_paths.hpp"

namespace fs = std::filesystem;

namespace vx::app {

namespace {

// A file-system call that fails counts as "no".
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as an entry and blocks
  // a move onto its name.
  return fs::exists(fs::symlink_status(p, ec));
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

MigrationOutcome failed(std::string code) {
  MigrationOutcome out;
  out.kind = MigrationOutcome::Kind::Failed;
  out.code = std::move(code);
  return out;
}

// True when the folder can be listed and the listing yields anything,
// an unreadable entry included.
bool lists_something(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return !ec && it != fs::directory_iterator();
}

std::optional<fs::path> per_user_data_folder() {
  // A relative or empty value is passed over, so the result does not depend on the current folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return fs::path(home) / ".local" / "share";
  }
  return std::nullopt;
}

}  // namespace

std::optional<DataFolderProblem> make_data_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The creation error alone decides nothing. The path is looked at afterwards, so a folder that
  // was already there, or a link to one, is accepted whatever `ec` says.
  std::error_code kind_ec;
  const fs::file_status status = fs::status(folder, kind_ec);
  if (fs::is_directory(status)) return std::nullopt;
  const std::string named = "the data folder " + folder.string();
  if (fs::exists(status))
    return DataFolderProblem{DataFolderProblem::Kind::NotAFolder, folder, named + " is a file, not a folder"};
  // The creation error is the more telling reason; the status error is used only when creation
  // reported none.
  return DataFolderProblem{DataFolderProblem::Kind::CannotBeMade, folder,
                           named + " cannot be made: " + (ec ? ec : kind_ec).message()};
}

fs::path resolve_data_folder() {
  if (auto base = vx::platform::program_data_dir()) return *base / "Quillora";
  std::error_code ec;
  return fs::absolute("Quillora", ec);
}

MigrationOutcome migrate_data_folder(const fs::path& data_folder, const MigrationHooks& hooks) {
  const fs::path legacy = data_folder / kLegacyNestedFolder;
  const fs::path staging = data_folder / kStagingFolder;
  std::error_code ec;
  // All four conditions must hold. A "db" entry means the data folder already has data of its own,
  // and the marker means an earlier run finished; either one ends the matter before anything is
  // written.
  if (!fs::is_directory(legacy, ec) || !lists_something(legacy) || entry_exists(data_folder / "db") ||
      entry_exists(data_folder / kMigratedMarker)) {
    return {};
  }

  // Leftovers of an interrupted run would mix with the new copy and spoil the comparison, so they
  // go first. The old folder is still there to copy from again.
  if (entry_exists(staging)) {
    fs::remove_all(staging, ec);
    if (ec) return failed("staging_not_cleared");
  }

  auto counts = vx::db::copy_legacy_tree(legacy, staging);
  if (!counts) {
    remove_tree(staging);
    return failed("copy_failed");
  }
  if (hooks.after_copy) hooks.after_copy();

  auto legacy_manifest = vx::db::tree_manifest(legacy);
  auto staged_manifest = vx::db::tree_manifest(staging);
  // Comparing the two trees after the copy also catches a source that changed meanwhile, not just
  // a bad copy. A manifest that cannot be read counts as a mismatch.
  if (!legacy_manifest || !staged_manifest || *legacy_manifest != *staged_manifest) {
    remove_tree(staging);
    return failed("verify_failed");
  }

  fs::directory_iterator listing(staging, ec);
  if (ec) return failed("move_failed");
  // The names are collected before any rename, because moving entries out of a folder while
  // iterating over it gives unreliable listings.
  const std::vector<fs::path> names = vx::db::list_entry_names(std::move(listing));
  // Every name is checked before the first move, so a clash on the last one still leaves the data
  // folder as it was.
  if (vx::db::any_entry_exists(names, data_folder)) {
    remove_tree(staging);
    return failed("target_not_empty");
  }
  for (const fs::path& name : names) {
    fs::rename(staging / name, data_folder / name, ec);
    // The staging folder stays with what it still holds.
    if (ec) return failed("move_failed");
  }
  remove_tree(staging);

  // An existing backup is not replaced; the old folder then keeps its name, and the marker written
  // next is what stops another run.
  if (!entry_exists(data_folder / kOldDataBackupFolder)) fs::rename(legacy, data_folder / kOldDataBackupFolder, ec);

  // Three files of 120 bytes in total give {"files":3,"bytes":120}.
  const std::string marker =
      "{\"files\":" + std::to_string(counts->files) + ",\"bytes\":" + std::to_string(counts->bytes) + "}";
  (void)vx::db::write_file_atomically(
      data_folder / kMigratedMarker,
      std::span(reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size()));

  MigrationOutcome done;
  done.kind = MigrationOutcome::Kind::Done;
  done.files = counts->files;
  done.bytes = counts->bytes;
  return done;
}

std::vector<fs::path> user_folder_candidates() {
  std::vector<fs::path> out;
  if (auto base = per_user_data_folder()) out.push_back(*base / "com.quillora.app");
  if (const char* local = std::getenv("LOCALAPPDATA")) out.push_back(fs::path(local) / "com.quillora.tallowmere");
  return out;
}

std::error_code copy_folder_flat(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return ec;
  fs::directory_iterator it(source, ec);
  if (ec) return ec;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return ec;
    // The type is read without following links, so a link to a plain file is skipped too.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return ec;
    // Sub-folders and links are not taken; neither is anything but a plain
    // file (a FIFO would block the copy).
    if (!fs::is_regular_file(status)) continue;
    fs::copy_file(it->path(), target / it->path().filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) return ec;
  }
  // A failed increment turns the iterator into the end one, so the loop stops and its error is
  // returned here.
  return ec;
}

void migrate_user_folders(const fs::path& data_folder) { migrate_user_folders(data_folder, user_folder_candidates()); }

void migrate_user_folders(const fs::path& data_folder, const std::vector<fs::path>& candidates) {
  // Points into `candidates`, which outlives it; the first match wins, so the order of the list
  // matters.
  const fs::path* source = nullptr;
  for (const fs::path& c : candidates) {
    if (entry_exists(c / "db" / "dental.db")) {
      source = &c;
      break;
    }
  }
  if (source == nullptr || entry_exists(data_folder / "db" / "dental.db")) return;
  // An error code converts to true, so a failed database copy ends the takeover before the keys
  // are tried.
  if (copy_folder_flat(*source / "db", data_folder / "db")) return;
  (void)copy_folder_flat(*source / "keys", data_folder / "keys");
}

std::optional<MigrationLogLine> migration_log_line(const MigrationOutcome& outcome) {
  switch (outcome.kind) {
    case MigrationOutcome::Kind::Done:
      return MigrationLogLine{false, "data_folder_migrated",
                              "files=" + std::to_string(outcome.files) + " bytes=" + std::to_string(outcome.bytes)};
    case MigrationOutcome::Kind::Failed:
      return MigrationLogLine{true, "data_folder_migration", "code=" + outcome.code};
    case MigrationOutcome::Kind::NotRun:
      break;
  }
  return std::nullopt;
}

}  // namespace vx::app
