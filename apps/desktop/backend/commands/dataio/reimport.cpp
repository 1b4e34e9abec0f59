// reimport_pick and reimport_apply: the analysis of a returned clinic export,
// kept as the import session, and its write; progress as the job "reimport".

#include <filesystem>

#include "commands/dataio/dataio_group.hpp"
#include "commands/dataio/reimport_session.hpp"
#include "commands/sync/sync_group.hpp"
#include "dispatch/gate.hpp"
#include "shell/dialogs.hpp"
#include "vx/dataio/reimport_apply.hpp"
#include "vx/platform/clock.hpp"
#include "vx/xlsx/workbook_reader.hpp"

namespace vx::app {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Both the pick and the apply report their progress under this one job name.
constexpr const char* kReimportJob = "reimport";

// Stops a run once import_cancel was sent after it began.
vx::dataio::ReimportCancel cancel_check(AppState& state) {
  // The counter is compared with its value at the start, so no flag has to be reset between runs.
  // If it stands at 4 when a run begins, the requests that brought it there are ignored, and a
  // change to 5 stops the run.
  const std::uint64_t at_start = state.import_cancel_requests.load();
  // The state is captured by reference, so the returned check must not outlive it.
  return [&state, at_start] { return state.import_cancel_requests.load() != at_start; };
}

vx::dataio::ReimportProgress progress_of(App& app) {
  auto sink = job_progress(app, kReimportJob);
  return [sink](std::uint32_t done, std::uint32_t total) { sink(done, total); };
}

// The session is checked before the file is read, and the import session is replaced only at the
// very end. A failure on the way, such as an unreadable workbook, therefore leaves the earlier
// import session in place.
Result pick_task(App& app, const fs::path& path) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  // Taken before the workbook is read, so a cancel sent during the reading is seen as soon as the
  // analysis asks.
  auto cancelled = cancel_check(*state);
  if (auto session = require_session(*state); !session) return std::unexpected(std::move(session.error()));
  auto book = vx::xlsx::read_workbook(path);
  if (!book) return std::unexpected(AppError::code(std::string(vx::xlsx::xl_error_code(book.error()))));
  auto db = db_or_unavailable(*state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto analysis = vx::dataio::analyze_reimport(**db, book->sheets, book->file_name, progress_of(app), cancelled,
                                           vx::platform::system_clock());
  VX_APP_CHECK(analysis);
  // Must come before the analysis is moved into the session below; afterwards `analysis` is a
  // moved-from object.
  Json preview = vx::dataio::reimport_analysis_json(*analysis);
  *book = vx::xlsx::ReadWorkbook{};  // the workbook is not kept
  {
    // Only the swap is locked, not the long analysis. The assignment destroys whatever import
    // session was there, of this kind or another.
    std::lock_guard lock(state->import_session_mutex);
    state->import_session = std::make_unique<ReimportSession>(std::move(*analysis));
  }
  return preview;
}

void reimport_pick(App& app, Invocation& call) {
  auto title = read_arg<std::string>(call, "title");
  if (!title) return;
  answer_after_dialog<fs::path>(app, call, open_path_dialog(std::move(*title), dialog_filters::kExcel),
                                DialogPolicy::gate_before(),
                                [&app](DialogChoice<fs::path>& c) { return pick_task(app, c.chosen); });
}

Result apply_task(App& app) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  // Taken before waiting for the session: a cancel sent meanwhile stops the write.
  auto cancelled = cancel_check(*state);
  auto user = require_session(*state);
  if (!user) return std::unexpected(std::move(user.error()));
  // Held through the whole write, because `session` points into the shared state. A pick that
  // finishes meanwhile waits at its swap and cannot destroy the analysis in use.
  std::lock_guard lock(state->import_session_mutex);
  // The slot is shared by several kinds of import. The cast gives null both for an empty slot and
  // for another kind, and both end as import_not_analyzed.
  auto* session = dynamic_cast<ReimportSession*>(state->import_session.get());
  if (!session) return std::unexpected(AppError(vx::db::DbError::validation("import_not_analyzed")));
  auto db = db_or_unavailable(*state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto counts = vx::dataio::apply_reimport(**db, session->analysis, user->id, progress_of(app), cancelled,
                                       vx::platform::system_clock());
  VX_APP_CHECK(counts);
  // Reached only on success, so an apply that returned an error keeps its analysis and can be
  // tried again without a new pick. `session` dangles from here on; `counts` does not depend on
  // it.
  state->import_session.reset();
  Json out;
  out["created"] = counts->created;
  out["updated"] = counts->updated;
  return out;
}

void reimport_apply(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() { return apply_task(app); });
}

}  // namespace

std::vector<CommandEntry> reimport_commands() {
  return {{"reimport_pick", CommandMode::Async, reimport_pick}, {"reimport_apply", CommandMode::Async, reimport_apply}};
}

}  // namespace vx::app
