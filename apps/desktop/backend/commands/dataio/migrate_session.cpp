// The first steps of a migration of another program's workbook: picking the
// file, choosing its sheet and header row, analysing the mapped rows and
// confirming far-off kept file numbers; and ending any import. Every command
// but import_cancel passes the session gate first, then takes the import
// session's lock, then the store's connections, never the other way round.

#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "commands/dataio/dataio_group.hpp"
#include "commands/dataio/migrate_json.hpp"
#include "commands/shared/job_progress.hpp"
#include "dispatch/gate.hpp"
#include "shell/dialogs.hpp"
#include "state/state_clock.hpp"
#include "vx/dataio/mapping.hpp"
#include "vx/dataio/migrate_analysis.hpp"
#include "vx/dataio/migrate_review.hpp"
#include "vx/xlsx/workbook_reader.hpp"

namespace vx::app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

constexpr const char* kAnalyzeJob = "migrate-analyze";

std::expected<std::shared_ptr<AppState>, AppError> gated_state(App& app) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  if (auto session = require_session(*state); !session) return std::unexpected(std::move(session.error()));
  return state;
}

Json pick_source_json(const vx::dataio::MigrationSession& session) {
  Json sheets = Json::array();
  for (std::size_t i = 0; i < session.sheets.size(); ++i) {
    const auto& s = session.sheets[i];
    Json o = Json::object();
    o["index"] = i;
    o["name"] = s.name;
    o["rows"] = s.rows.size();
    o["hidden"] = s.hidden;
    sheets.push_back(std::move(o));
  }
  Json source = Json::object();
  source["fileName"] = session.file_name;
  source["sheets"] = std::move(sheets);
  return source;
}

// Reads the file and prepares its session outside the lock; only the swap
// happens under it, so a failure leaves the import session as it was.
Result pick_workbook(App& app, const fs::path& path) {
  auto state = gated_state(app);
  if (!state) return std::unexpected(std::move(state.error()));
  auto book = vx::xlsx::read_workbook(path);
  // The reader's codes answer with the code itself as their message.
  if (!book) return std::unexpected(AppError::code(std::string(vx::xlsx::xl_error_code(book.error()))));
  auto fresh = std::make_unique<MigrationImport>();
  vx::dataio::MigrationSession& session = fresh->session;
  session.file_name = std::move(book->file_name);
  session.sheets = std::move(book->sheets);
  auto preview = vx::dataio::sheet_preview_with_guess(session, vx::dataio::migration_start_sheet(session.sheets), std::nullopt);
  VX_APP_CHECK(preview);
  Json answer = Json::object();
  answer["source"] = pick_source_json(session);
  answer["view"] = sheet_preview_to_json(*preview);
  {
    std::lock_guard lock((*state)->import_session_mutex);
    (*state)->import_session = std::move(fresh);
  }
  return answer;
}

void migrate_pick(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  // A cancelled pick keeps the import in progress.
  answer_after_dialog<fs::path>(app, call, open_path_dialog(std::move(*title), dialog_filters::kSpreadsheetOrCsv),
                                DialogPolicy::gate_before(),
                                [&app](DialogChoice<fs::path>& c) -> Result { return pick_workbook(app, c.chosen); });
}

void import_cancel(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    auto state = try_app_state(app);
    if (!state) return std::unexpected(state_not_registered());
    state->import_cancel_requests.fetch_add(1);
    std::unique_ptr<ImportSession> dropped;
    {
      std::lock_guard lock(state->import_session_mutex);
      dropped = std::move(state->import_session);
    }
    return Json(nullptr);
  });
}

void migrate_select_sheet(App& app, Invocation& call) {
  auto sheet = read_arg<std::uint32_t>(call, "sheet");
  if (!sheet) return;
  auto header_row = read_optional_arg<std::uint32_t>(call, "headerRow");
  if (!header_row) return;
  answer_gated(app, std::move(call.reply), [sheet = *sheet, header_row = *header_row](Gated& g) -> Result {
    std::lock_guard lock(g.state.import_session_mutex);
    vx::dataio::MigrationSession* session = migration_in(g.state.import_session);
    if (!session) return std::unexpected(import_not_analyzed());
    auto preview = vx::dataio::sheet_preview_with_guess(*session, sheet, header_row);
    VX_APP_CHECK(preview);
    return sheet_preview_to_json(*preview);
  });
}

void migrate_analyze(App& app, Invocation& call) {
  auto mapping = read_mapping_arg(call, "mapping");
  if (!mapping) return;
  answer_gated(app, std::move(call.reply),
               [mapping = std::move(*mapping), progress = job_progress(app, kAnalyzeJob)](Gated& g) -> Result {
                 std::lock_guard lock(g.state.import_session_mutex);
                 vx::dataio::MigrationSession* session = migration_in(g.state.import_session);
                 if (!session) return std::unexpected(import_not_analyzed());
                 const StateClock clock(g.state);
                 auto summary =
                     vx::dataio::analyze_migration_sheet(*session, g.db, mapping, migration_progress(progress), clock);
                 VX_APP_CHECK(summary);
                 return migration_summary_to_json(*summary);
               });
}

void migrate_confirm_numbers(App& app, Invocation& call) {
  auto confirmed = read_arg<bool>(call, "confirmed");
  if (!confirmed) return;
  // The screen asks again with the same answer when the numbering moved.
  answer_gated(app, std::move(call.reply), [confirmed = *confirmed](Gated& g) {
    return change_and_summarize(g, [&](vx::dataio::MigrationSession& s) { s.numbers_confirmed = confirmed; });
  });
}

}  // namespace

std::vector<CommandEntry> migrate_session_commands() {
  return {
      {"import_cancel", CommandMode::Async, import_cancel},
      {"migrate_pick", CommandMode::Async, migrate_pick},
      {"migrate_select_sheet", CommandMode::Async, migrate_select_sheet},
      {"migrate_analyze", CommandMode::Async, migrate_analyze},
      {"migrate_confirm_numbers", CommandMode::Async, migrate_confirm_numbers},
  };
}

}  // namespace vx::app
