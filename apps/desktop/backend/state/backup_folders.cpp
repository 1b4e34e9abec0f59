#include "state/backup_folders.hpp"

#include "state/app_state.hpp"

namespace vx::app {

std::filesystem::path backup_scratch_folder(const std::filesystem::path& data_dir) {
  // The notes' folder: the snapshot's own note sits beside it, and nothing
  // but a note is ever read there.
  return working_notes_folder(data_dir);
}

vx::db::BackupWriteOptions backup_write_options(const std::filesystem::path& data_dir) {
  vx::db::BackupWriteOptions options;
  // The folder may be changed before the next start: noted, it is swept then.
  options.notes_folder = working_notes_folder(data_dir);
  options.scratch_folder = backup_scratch_folder(data_dir);
  return options;
}

}  // namespace vx::app
