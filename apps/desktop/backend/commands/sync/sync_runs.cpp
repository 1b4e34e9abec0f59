// The owner's automatic-sync policy, "Sync now" and the list of recent runs.
// The policy save writes the stored row first and the scheduler's copy only
// once that write succeeded; "Sync now" leaves single flight to the run's own
// running flag, the early busy answer being only a courtesy.

#include "commands/groups.hpp"
#include "commands/shared/state_access.hpp"
#include "commands/sync/sync_group.hpp"
#include "dispatch/gate.hpp"
#include "dispatch/owner_gate.hpp"
#include "sync/sync_cycle.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/sync/run_history.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// The key of the stored row; the value under it is the text made by sync_policy_json_text, which
// sync_status.cpp also uses to show the policy.
constexpr const char* kPolicyKey = "sync.policy";

// Works in two stages: the shape of the argument is settled before the reply is handed over, and a
// bad one is rejected at the bridge. Ownership and the store are checked inside the blocking work,
// which answers with an AppError instead.
void sync_policy_save(App& app, Invocation& call) {
  auto it = call.args.find("policy");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "policy"));
  // The parsed arguments keep only the last copy of a repeated key.
  if (auto repeated = vx::core::first_repeated_key(call.body))
    return call.reply.reject_bridge(invalid_args_text(call.command, "policy", "duplicate field `" + *repeated + "`"));
  // A value that is no object and an object that does not parse both end as nullopt, so one
  // rejection below serves both.
  auto policy = it->is_object() ? parse_sync_policy(it->dump()) : std::nullopt;
  if (!policy) return call.reply.reject_bridge(invalid_args_text(call.command, "policy", "expected a sync policy"));
  // The policy is captured by value, already clamped, so the work does not depend on the call's
  // arguments.
  answer_from_blocking(app, std::move(call.reply), [&app, policy = clamp_sync_policy(*policy)]() -> Result {
    auto state = state_or_internal(app);
    if (!state) return std::unexpected(std::move(state.error()));
    if (auto owner = require_owner(**state); !owner) return std::unexpected(std::move(owner.error()));
    auto db = db_or_unavailable(**state);
    if (!db) return std::unexpected(std::move(db.error()));
    {
      // The writer is held for this block only, so it is released before the scheduler's lock is
      // taken.
      auto conn = (*db)->lock_writer();
      VX_APP_TRY(vx::db::app_kv_upsert(*conn, kPolicyKey, sync_policy_json_text(policy)));
    }
    {
      SyncScheduler& scheduler = *(*state)->sync_scheduler;
      std::lock_guard lock(scheduler.schedule_mutex);
      scheduler.schedule.policy = clamp_sync_policy(policy);
    }
    // This locks schedule_mutex itself, so the block above must have ended first.
    return build_sync_status(**state);
  });
}

void sync_run_now(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [&app](Gated& g) -> Result {
    // Tested before the busy flag: a device with no relay hears sync_not_configured even while a
    // run is under way.
    if (relay_kind(g.state) == "none") return std::unexpected(AppError(vx::db::DbError::validation("sync_not_configured")));
    SyncScheduler& scheduler = *g.state.sync_scheduler;
    if (scheduler.running.load()) return std::unexpected(AppError(vx::db::DbError::validation("sync_busy")));
    // The run happens inside this command, so the reply comes only after it ends.
    SyncCycleOutcome outcome = run_sync_cycle(app);
    if (auto* error = std::get_if<AppError>(&outcome)) return std::unexpected(std::move(*error));
    {
      // A cycle can return without an AppError and still have left an error in the status, which
      // then becomes the reply's code. The block ends before build_sync_status, which takes this
      // same mutex.
      std::lock_guard lock(scheduler.status_mutex);
      if (scheduler.status.last_error) return std::unexpected(AppError::code(*scheduler.status.last_error));
    }
    return build_sync_status(g.state);
  });
}

void sync_runs(App& app, Invocation& call) {
  auto limit = read_arg<std::uint32_t>(call, "limit");
  if (!limit) return;
  answer_gated(app, std::move(call.reply), [limit = *limit](Gated& g) -> Result {
    auto rows = vx::sync::list_sync_runs(g.db, limit);
    VX_APP_CHECK(rows);
    // Starting from an array makes an empty history answer [] and not null.
    Json out = Json::array();
    for (const vx::sync::SyncRunRow& row : *rows) out.push_back(vx::sync::sync_run_row_json(row));
    return out;
  });
}

}  // namespace

std::vector<CommandEntry> sync_run_commands() {
  return {
      {"sync_policy_save", CommandMode::Async, sync_policy_save},
      {"sync_run_now", CommandMode::Async, sync_run_now},
      {"sync_runs", CommandMode::Async, sync_runs},
  };
}

}  // namespace vx::app
