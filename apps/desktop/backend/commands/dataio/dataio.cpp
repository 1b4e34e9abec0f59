// The data import and export commands' table.

#include "commands/dataio/dataio_group.hpp"
#include "commands/groups.hpp"

namespace vx::app {

vx::db::MigrationSession* migration_in(std::unique_ptr<ImportSession>& slot) {
  auto* migration = dynamic_cast<MigrationImport*>(slot.get());
  return migration ? &migration->session : nullptr;
}

AppError import_not_analyzed() { return AppError(vx::db::DbError::validation("import_not_analyzed")); }

vx::db::MigrationProgress migration_progress(const JobProgress& progress) {
  return [&progress](std::uint32_t done, std::uint32_t total) { progress(done, total); };
}

std::vector<CommandEntry> dataio_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {migrate_session_commands, migrate_review_commands, migrate_report_commands})
    for (const CommandEntry& e : part()) table.push_back(e);
  return table;
}

}  // namespace vx::app
