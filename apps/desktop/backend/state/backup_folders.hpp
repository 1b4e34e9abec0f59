// Where every backup of this program keeps what is its own while it writes:
// its working notes and its snapshot, both in the owner-only data folder.
// Free functions of the data folder's path; safe from any thread.
#pragma once

#include <filesystem>

#include "vx/db/backup/backup_writer.hpp"

namespace vx::app {

// The writer's folders for every backup of this program: its working files
// noted in the data folder's notes (so a kill leaves nothing after the next
// start), its snapshot in that owner-only folder (which needs room for the
// store's database and its log), never in the chosen folder.
vx::db::BackupWriteOptions backup_write_options(const std::filesystem::path& data_dir);

}  // namespace vx::app
