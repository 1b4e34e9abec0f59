#pragma once
// The spreadsheet commands of migration and re-import, by file; the group's
// table, dataio_commands(), joins them. And the kind of import session that
// the migration keeps in the application state.

#include <vector>

#include "app/app_error.hpp"
#include "commands/shared/job_progress.hpp"
#include "dispatch/dispatcher.hpp"
#include "state/app_state.hpp"
#include "vx/db/modules/xl_migrate_analysis.hpp"
#include "vx/db/modules/xl_migrate_session.hpp"

namespace vx::app {

// import_cancel, migrate_pick, migrate_select_sheet, migrate_analyze and
// migrate_confirm_numbers.
std::vector<CommandEntry> migrate_session_commands();

// migrate_rows, migrate_set_row, migrate_set_default and migrate_apply.
std::vector<CommandEntry> migrate_review_commands();

// The migration of another program's workbook between its commands.
class MigrationImport final : public ImportSession {
 public:
  vx::db::MigrationSession session;
};

// The sheet a picked workbook starts on: the first shown sheet with rows,
// else the first sheet with rows, else the first.
std::size_t migration_start_sheet(const std::vector<vx::xlsx::ReadSheet>& sheets);

// "import_not_analyzed": no migration to work on.
AppError import_not_analyzed();

// A job's progress sink as the migration's data functions take it.
vx::db::MigrationProgress migration_progress(const JobProgress& progress);

// The migration held in `slot`, or null when it holds none or a re-import.
// The caller holds the import session's lock.
vx::db::MigrationSession* migration_in(std::unique_ptr<ImportSession>& slot);

}  // namespace vx::app
