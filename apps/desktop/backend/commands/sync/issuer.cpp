// The file-number issuer commands: the overview of the role, which every
// issuer command answers once its own change has committed, and the owner's
// hand-off of the role (begin, accept on the target, cancel on the issuer).
// Each change is one local write that the next sync carries to the others.

#include <nlohmann/json.hpp>

#include "commands/sync/sync_group.hpp"
#include "dispatch/gate.hpp"
#include "dispatch/owner_gate.hpp"
#include "state/data_changes.hpp"
#include "sync/sync_cycle.hpp"
#include "vx/db/modules/devices.hpp"
#include "vx/db/modules/file_number.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// The largest file number of every patient row, deleted ones included.
std::expected<std::optional<std::int64_t>, AppError> highest_number_seen(vx::db::Db& db) {
  vx::db::ConnGuard conn = db.lock_reader();
  auto st = conn->cached("SELECT max(file_number) FROM patients");
  if (!st) return std::unexpected(AppError(vx::db::db_error_from_sqlite(st.error())));
  auto row = st->step();
  if (!row) return std::unexpected(AppError(vx::db::db_error_from_sqlite(row.error())));
  if (!*row || st->column_is_null(0)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{st->column_int64(0)};
}

void issuer_overview(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result { return load_issuer_overview(g.state); });
}

// One owner's change of the issuer role in one write transaction, then the
// overview; `change` returns nothing or the database error of its check.
template <typename Change>
Result change_issuer_role(App& app, Change change) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(AppError::internal("the application state is not registered"));
  auto owner = require_owner(*state);
  if (!owner) return std::unexpected(std::move(owner.error()));
  auto db = db_or_unavailable(*state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto written = vx::db::with_write_tx(**db, vx::db::Actor{owner->id, vx::db::WriteSource::Ui}, change);
  if (!written) return std::unexpected(AppError(std::move(written.error())));
  return load_issuer_overview(*state);
}

void issuer_handoff_begin(App& app, Invocation& call) {
  auto target = read_arg<std::string>(call, "targetDeviceId");
  if (!target) return;
  answer_from_blocking(app, std::move(call.reply), [&app, target = std::move(*target)]() -> Result {
    auto answer = change_issuer_role(app, [&](vx::db::WriteTx& tx) { return vx::db::begin_issuer_handoff(tx, target); });
    // The listener has told of the change already; the screens also hear it
    // from the command itself.
    if (answer) emit_data_changed(app, {"file_number_state"});
    return answer;
  });
}

void issuer_handoff_accept(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    return change_issuer_role(app, [](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
      auto next = vx::db::accept_issuer_handoff(tx);
      if (!next) return std::unexpected(std::move(next.error()));
      return {};
    });
  });
}

void issuer_handoff_cancel(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    return change_issuer_role(app, [](vx::db::WriteTx& tx) { return vx::db::cancel_issuer_handoff(tx); });
  });
}

}  // namespace

std::expected<nlohmann::ordered_json, AppError> load_issuer_overview(AppState& state) {
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto status = vx::db::read_issuer_state(**db);
  if (!status) return std::unexpected(AppError(std::move(status.error())));
  auto devices = vx::db::list_devices(**db);
  if (!devices) return std::unexpected(AppError(std::move(devices.error())));
  const bool cloud = relay_kind(state) != "none";
  auto highest = highest_number_seen(**db);
  if (!highest) return std::unexpected(std::move(highest.error()));

  Json out = Json::object();
  out["status"] = vx::db::issuer_state_to_json(*status);
  Json list = Json::array();
  for (const vx::db::DeviceRow& device : *devices) list.push_back(vx::db::device_row_to_json(device));
  out["devices"] = std::move(list);
  out["takeoverGap"] = vx::db::TAKEOVER_GAP;
  out["cloudAvailable"] = cloud;
  out["highestNumberSeen"] = *highest ? Json(**highest) : Json(nullptr);
  return out;
}

std::vector<CommandEntry> issuer_commands() {
  return {
      {"issuer_overview", CommandMode::Async, issuer_overview},
      {"issuer_handoff_begin", CommandMode::Async, issuer_handoff_begin},
      {"issuer_handoff_accept", CommandMode::Async, issuer_handoff_accept},
      {"issuer_handoff_cancel", CommandMode::Async, issuer_handoff_cancel},
  };
}

}  // namespace vx::app
