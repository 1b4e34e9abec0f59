#pragma once
// The names a killed backup noted in the folder it wrote into, as an earlier
// version noted them: its temporary backup and, beside it, its snapshot with
// SQLite's companions. The notes such a kill left are still taken up.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/backup/backup_writer.hpp"

namespace vx::db::testing {

inline std::vector<std::string> killed_backup_names(const std::filesystem::path& destination, std::string_view unique) {
  std::vector<std::string> names = backup_working_names(destination, unique);
  for (std::string& name : backup_snapshot_names(destination, unique)) names.push_back(std::move(name));
  return names;
}

}  // namespace vx::db::testing
