// The review and import of an analysed migration: the filtered pages of
// rows, the user's decision for one row and the default for duplicates, each
// answering the recomputed summary, and the import itself in one write
// transaction, after which the session ends.

#include <mutex>

#include <nlohmann/json.hpp>

#include "commands/dataio/dataio_group.hpp"
#include "commands/dataio/migrate_json.hpp"
#include "commands/shared/job_progress.hpp"
#include "dispatch/gate.hpp"
#include "state/state_clock.hpp"
#include "vx/dataio/migrate_analysis.hpp"
#include "vx/dataio/migrate_apply.hpp"
#include "vx/dataio/migrate_review.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

constexpr const char* kApplyJob = "migrate-apply";

// The `action` argument: "create", "skip" or "merge"; anything else is the
// bridge's refusal naming the value and the three words.
std::optional<vx::dataio::ImportAction> read_action(Invocation& call) {
  auto word = read_arg<std::string>(call, "action");
  if (!word) return std::nullopt;
  auto action = vx::dataio::import_action_from_word(*word);
  if (!action)
    call.reply.reject_bridge(invalid_args_text(
        call.command, "action", "unknown variant `" + *word + "`, expected one of `create`, `skip`, `merge`"));
  return action;
}

void migrate_rows(App& app, Invocation& call) {
  auto filter = read_arg<std::string>(call, "filter");
  if (!filter) return;
  auto offset = read_arg<std::uint32_t>(call, "offset");
  if (!offset) return;
  auto limit = read_arg<std::uint32_t>(call, "limit");
  if (!limit) return;
  answer_gated(app, std::move(call.reply),
               [filter = std::move(*filter), offset = *offset, limit = *limit](Gated& g) -> Result {
                 std::lock_guard lock(g.state.import_session_mutex);
                 const vx::dataio::MigrationSession* session = migration_in(g.state.import_session);
                 if (!session) return std::unexpected(import_not_analyzed());
                 return rows_page_to_json(vx::dataio::rows_page(*session, filter, offset, limit));
               });
}

void migrate_set_row(App& app, Invocation& call) {
  auto row = read_arg<std::uint32_t>(call, "row");
  if (!row) return;
  auto action = read_action(call);
  if (!action) return;
  answer_gated(app, std::move(call.reply), [row = *row, action = *action](Gated& g) {
    return change_and_summarize(g, [&](vx::dataio::MigrationSession& s) { s.overrides[row] = action; });
  });
}

void migrate_set_default(App& app, Invocation& call) {
  auto action = read_action(call);
  if (!action) return;
  answer_gated(app, std::move(call.reply), [action = *action](Gated& g) {
    return change_and_summarize(g, [&](vx::dataio::MigrationSession& s) {
      s.default_action = action;
      s.overrides.clear();
    });
  });
}

void migrate_apply(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [progress = job_progress(app, kApplyJob)](Gated& g) -> Result {
    std::lock_guard lock(g.state.import_session_mutex);
    vx::dataio::MigrationSession* session = migration_in(g.state.import_session);
    if (!session) return std::unexpected(import_not_analyzed());
    // The numbering may have moved since the analysis (a takeover, a hand-over).
    auto numbering = vx::dataio::refresh_migration_numbering(*session, g.db);
    VX_APP_CHECK(numbering);
    const StateClock clock(g.state);
    auto result = vx::dataio::run_migration_import(
        *session, g.db, g.user.id, migration_progress(progress), clock);
    VX_APP_CHECK(result);
    // Done: picking a file starts over.
    g.state.import_session.reset();
    return import_result_to_json(*result);
  });
}

}  // namespace

std::vector<CommandEntry> migrate_review_commands() {
  return {
      {"migrate_rows", CommandMode::Async, migrate_rows},
      {"migrate_set_row", CommandMode::Async, migrate_set_row},
      {"migrate_set_default", CommandMode::Async, migrate_set_default},
      {"migrate_apply", CommandMode::Async, migrate_apply},
  };
}

}  // namespace vx::app
