// Export, re-import and migration of spreadsheet workbooks: the group's table.

#include <mutex>

#include "commands/dataio/dataio_group.hpp"
#include "commands/dataio/mapping_input.hpp"
#include "commands/dataio/migrate_json.hpp"
#include "commands/groups.hpp"
#include "dispatch/gate.hpp"
#include "vx/core/strict_json.hpp"

namespace vx::app {

// dynamic_cast gives null for an empty slot as well as for another kind of session, so one test
// covers both. The pointer aims into the slot's object and is valid only until the slot is
// replaced.
vx::dataio::MigrationSession* migration_in(std::unique_ptr<ImportSession>& slot) {
  auto* migration = dynamic_cast<MigrationImport*>(slot.get());
  return migration ? &migration->session : nullptr;
}

std::expected<nlohmann::ordered_json, AppError> change_and_summarize(
    Gated& g, const std::function<void(vx::dataio::MigrationSession&)>& change) {
  // Held to the end of the function, so the session cannot be swapped between the change and its
  // summary.
  std::lock_guard lock(g.state.import_session_mutex);
  vx::dataio::MigrationSession* session = migration_in(g.state.import_session);
  if (!session) return std::unexpected(import_not_analyzed());
  // The change is made before the numbering is refreshed, because the refresh works on the changed
  // rows. It stays in the session even when the refresh then returns an error.
  change(*session);
  auto numbering = vx::dataio::refresh_migration_numbering(*session, g.db);
  VX_APP_CHECK(numbering);
  return migration_summary_to_json(vx::dataio::summarize_migration(*session));
}

AppError import_not_analyzed() { return AppError(vx::db::DbError::validation("import_not_analyzed")); }

// The returned function keeps a reference, so `progress` must outlive it; do not pass a temporary.
vx::dataio::MigrationProgress migration_progress(const JobProgress& progress) {
  return [&progress](std::uint32_t done, std::uint32_t total) { progress(done, total); };
}

// Each failure rejects the call before returning nullopt, so the caller just returns.
std::optional<vx::dataio::Mapping> read_mapping_arg(Invocation& call, const char* key) {
  const auto it = call.args.find(key);
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, key));
    return std::nullopt;
  }
  const std::vector<std::string> path = {key};
  // Repeats are looked up in the request text, since the parsed arguments no longer show a member
  // given twice.
  auto mapping = mapping_from_json(*it, vx::core::repeated_members(call.body), path);
  if (!mapping) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, mapping.error()));
    return std::nullopt;
  }
  return std::move(*mapping);
}

std::vector<CommandEntry> dataio_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {preview_date_commands, export_commands, reimport_commands, migrate_session_commands,
                    migrate_review_commands, migrate_report_commands, migrate_template_commands})
    for (const CommandEntry& e : part()) table.push_back(e);
  return table;
}

}  // namespace vx::app
