// The sync conflict commands: counts, number and schedule conflicts, and the
// values a sync overwrote. Lists read on the reading connection; closing a
// conflict writes only its row, as the signed-in user from the interface.

#include <nlohmann/json.hpp>

#include "commands/groups.hpp"
#include "commands/sync/conflicts_json.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/admin/conflict_reviews.hpp"
#include "commands/shared/user_write.hpp"
#include "vx/db/admin/conflicts.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

void conflicts_counts(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto counts = vx::db::conflict_counts(g.db);
    VX_APP_CHECK(counts);
    return conflict_counts_to_json(*counts);
  });
}

void conflicts_overwritten(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto values = vx::db::list_overwritten_values(*conn);
    VX_APP_CHECK(values);
    Json reply = Json::array();
    for (const auto& v : *values) reply.push_back(overwritten_value_to_json(v));
    return reply;
  });
}

void conflicts_schedule(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto list = vx::db::list_schedule_conflicts(g.db);
    VX_APP_CHECK(list);
    Json reply = Json::array();
    for (const auto& c : *list) reply.push_back(schedule_conflict_to_json(c));
    return reply;
  });
}

void conflicts_schedule_resolve(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto ignored = read_arg<bool>(call, "ignored");
  if (!ignored) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), ignored = *ignored](Gated& g) -> Result {
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::close_schedule_conflict(tx, id, ignored); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

void conflicts_numbers(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto list = vx::db::list_number_conflicts(*conn);
    VX_APP_CHECK(list);
    Json reply = Json::array();
    for (const auto& c : *list) reply.push_back(number_conflict_to_json(c));
    return reply;
  });
}

void conflicts_number_resolve(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto resolution = read_arg<std::string>(call, "resolution");
  if (!resolution) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), resolution = std::move(*resolution)](Gated& g) -> Result {
                 // Checked before the write transaction begins: a refused note writes nothing.
                 auto note = vx::db::check_resolution_note(resolution);
                 VX_APP_CHECK(note);
                 auto done = write_as_user(
                     g, [&](vx::db::WriteTx& tx) { return vx::db::resolve_number_conflict(tx, id, *note); });
                 VX_APP_CHECK(done);
                 return nullptr;
               });
}

}  // namespace

std::vector<CommandEntry> conflicts_commands() {
  return {
      {"conflicts_counts", CommandMode::Async, conflicts_counts},
      {"conflicts_overwritten", CommandMode::Async, conflicts_overwritten},
      {"conflicts_schedule", CommandMode::Async, conflicts_schedule},
      {"conflicts_schedule_resolve", CommandMode::Async, conflicts_schedule_resolve},
      {"conflicts_numbers", CommandMode::Async, conflicts_numbers},
      {"conflicts_number_resolve", CommandMode::Async, conflicts_number_resolve},
  };
}

}  // namespace vx::app
