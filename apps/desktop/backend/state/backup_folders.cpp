#include "state/backup_folders.hpp"

#include "state/app_state.hpp"

namespace vx::app {

vx::db::BackupWriteOptions backup_write_options(const std::filesystem::path& data_dir) {
  vx::db::BackupWriteOptions options;
  // The folder may be changed before the next start: noted, it is swept then.
  options.notes_folder = working_notes_folder(data_dir);
  // The snapshot in the notes' folder too: its own note sits beside it, and
  // nothing but a note is ever read there.
  options.scratch_folder = options.notes_folder;
  return options;
}

}  // namespace vx::app
