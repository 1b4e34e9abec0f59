#pragma once
// The spreadsheet commands of migration and re-import, by file; the group's
// table, dataio_commands(), joins them. And the kind of import session that
// the migration keeps in the application state.

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app_error.hpp"
#include "commands/shared/job_progress.hpp"
#include "dispatch/dispatcher.hpp"
#include "state/app_state.hpp"
#include "vx/dataio/migrate_analysis.hpp"
#include "vx/dataio/migrate_session.hpp"
#include "vx/xlsx/workbook_writer.hpp"

namespace vx::app {

// migrate_preview_date.
std::vector<CommandEntry> preview_date_commands();

// export_run.
std::vector<CommandEntry> export_commands();

// reimport_pick, reimport_apply.
std::vector<CommandEntry> reimport_commands();

// import_cancel, migrate_pick, migrate_select_sheet, migrate_analyze and
// migrate_confirm_numbers.
std::vector<CommandEntry> migrate_session_commands();

// migrate_rows, migrate_set_row, migrate_set_default and migrate_apply.
std::vector<CommandEntry> migrate_review_commands();

// migrate_report.
std::vector<CommandEntry> migrate_report_commands();

// migrate_templates, migrate_template_save, migrate_template_delete and migrate_template_apply.
std::vector<CommandEntry> migrate_template_commands();

// Reads the mapping argument `key`; a member given twice in the request text,
// a missing key or a malformed mapping answers the call with the bridge's text.
std::optional<vx::dataio::Mapping> read_mapping_arg(Invocation& call, const char* key);

// The report's display texts by label key.
using ReportLabels = std::unordered_map<std::string, std::string>;

// The problem report of the session's analysed rows: one sheet, right to
// left when `rtl`, texts from `labels` or their built-in stand-ins.
vx::xlsx::OutputWorkbook build_migration_report(const vx::dataio::MigrationSession& session, const ReportLabels& labels,
                                                bool rtl);

// The migration of another program's workbook between its commands.
class MigrationImport final : public ImportSession {
 public:
  vx::dataio::MigrationSession session;
};

// "import_not_analyzed": no migration to work on.
AppError import_not_analyzed();

// A job's progress sink as the migration's data functions take it.
vx::dataio::MigrationProgress migration_progress(const JobProgress& progress);

// The migration held in `slot`, or null when it holds none or a re-import.
// The caller holds the import session's lock.
vx::dataio::MigrationSession* migration_in(std::unique_ptr<ImportSession>& slot);

struct Gated;

// Runs `change` on the migration under the session's lock and answers the
// summary after it, with the numbering as it stands now.
std::expected<nlohmann::ordered_json, AppError> change_and_summarize(
    Gated& g, const std::function<void(vx::dataio::MigrationSession&)>& change);

}  // namespace vx::app
