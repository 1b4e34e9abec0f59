// The file-number issuer commands: the overview of the role, which every
// issuer command answers once its own change has committed, and the owner's
// hand-off of the role (begin, accept on the target, cancel on the issuer)
// and its takeover. Each change is one local write that the next sync
// carries to the others.

#include <nlohmann/json.hpp>

#include "commands/shared/issuer_json.hpp"
#include "commands/sync/device_json.hpp"
#include "commands/sync/sync_group.hpp"
#include "dispatch/gate.hpp"
#include "app/optional_json.hpp"
#include "dispatch/owner_gate.hpp"
#include "state/data_changes.hpp"
#include "sync/sync_cycle.hpp"
#include "sync/sync_error_code.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/sync/cloud_pull.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/clinic/file_number.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using optional_json::or_null;
using Result = std::expected<Json, AppError>;

void issuer_overview(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result { return load_issuer_overview(g.state); });
}

// The signed-in owner and the open store, as every change of the role needs.
struct OwnerAtStore {
  AppState& state;
  vx::db::User owner;
  vx::db::Db& db;
};

std::expected<OwnerAtStore, AppError> owner_at_store(App& app) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  auto owner = require_owner(*state);
  if (!owner) return std::unexpected(std::move(owner.error()));
  auto db = db_or_unavailable(*state);
  if (!db) return std::unexpected(std::move(db.error()));
  return OwnerAtStore{*state, std::move(*owner), **db};
}

// One owner's change of the issuer role or of a computer's row in one write
// transaction, then the overview; `change` returns nothing or the database
// error of its check.
template <typename Change>
Result change_issuer_role(App& app, Change change) {
  auto at = owner_at_store(app);
  if (!at) return std::unexpected(std::move(at.error()));
  auto written = vx::db::with_write_tx(at->db, vx::db::Actor{at->owner.id, vx::db::WriteSource::Ui}, change);
  VX_APP_CHECK(written);
  return load_issuer_overview(at->state);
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

// The owner's name for a computer of the clinic, synced as any change of
// its row is; the overview answers.
void device_rename(App& app, Invocation& call) {
  auto device = read_arg<std::string>(call, "deviceId");
  if (!device) return;
  auto name = read_arg<std::string>(call, "name");
  if (!name) return;
  answer_from_blocking(app, std::move(call.reply),
                       [&app, device = std::move(*device), name = std::move(*name)]() -> Result {
                         return change_issuer_role(app, [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
                           auto renamed = vx::db::rename_device(tx, device, name);
                           if (!renamed) return std::unexpected(std::move(renamed.error()));
                           return {};
                         });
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

AppError refused(std::string_view code) { return AppError(vx::db::DbError::validation(code)); }

// The optional `confirmUnchecked`: true once the owner has been told that
// both computers may give the same numbers; absent or null is false.
std::optional<bool> confirm_unchecked_arg(Invocation& call) {
  auto it = call.args.find("confirmUnchecked");
  if (it == call.args.end() || it->is_null()) return false;
  if (it->is_boolean()) return it->get<bool>();
  call.reply.reject_bridge(invalid_args_text(call.command, "confirmUnchecked", "invalid type: expected a boolean"));
  return std::nullopt;
}

// Before a pending hand-off is withdrawn, the relay is asked once for what
// the other computers sent: an acceptance that has arrived means the target
// gives out numbers already, and cancelling would let both give the same
// ones. Without that answer (no cloud, or the relay not reached) only the
// owner's word, given after being told so, lets the cancel go on.
std::expected<void, AppError> check_handoff_not_accepted(App& app, bool confirmed) {
  auto at = owner_at_store(app);
  if (!at) return std::unexpected(std::move(at.error()));
  auto before = vx::db::read_issuer_state(at->db);
  VX_APP_CHECK(before);
  if (before->issuer_device_id != at->db.device_id() || !before->handoff_to_device_id) return {};
  bool pulled = false;
  if (auto relay = relay_client_for_device(at->state)) {
    vx::sync::CloudSyncSettings settings;
    settings.run_at_ms = at->state.clocks.wall_ms();
    ApplyingSyncScope applying;
    pulled = vx::sync::cloud_pull_once(at->db, *relay, settings).has_value();
  }
  if (!pulled) {
    if (confirmed) return {};
    return std::unexpected(refused("handoff_cancel_unchecked"));
  }
  auto after = vx::db::read_issuer_state(at->db);
  VX_APP_CHECK(after);
  if (after->issuer_device_id != at->db.device_id()) return std::unexpected(refused("handoff_accepted"));
  return {};
}

void issuer_handoff_cancel(App& app, Invocation& call) {
  auto confirmed = confirm_unchecked_arg(call);
  if (!confirmed) return;
  answer_from_blocking(app, std::move(call.reply), [&app, confirmed = *confirmed]() -> Result {
    if (auto checked = check_handoff_not_accepted(app, confirmed); !checked) return std::unexpected(std::move(checked.error()));
    return change_issuer_role(app, [](vx::db::WriteTx& tx) { return vx::db::cancel_issuer_handoff(tx); });
  });
}

// A pull that did not go through: the service's own word where it named
// what this computer must do (it does not know or no longer serves it),
// else that the cloud could not be reached.
AppError pull_refusal(const vx::sync::SyncError& error) {
  const std::string_view code = error.code_text();
  if (code == "cloud_device_not_introduced" || code == "cloud_device_revoked") return refused(code);
  return refused("takeover_needs_online");
}

// The takeover: the owner's secret again, this device brought up to date
// from the relay, the role claimed there, then the role taken in one write.
Result take_over(App& app, const std::string& secret, bool without_cloud) {
  auto at = owner_at_store(app);
  if (!at) return std::unexpected(std::move(at.error()));
  AppState& state = at->state;
  vx::db::Db& db = at->db;
  // The owner is signed in already: no throttle slot, any failure the same.
  if (auto checked = vx::db::verify_login(db, at->owner.username, secret); !checked || checked->id != at->owner.id)
    return std::unexpected(refused("bad_credentials"));

  if (auto relay = relay_client_for_device(state)) {
    vx::sync::CloudSyncSettings settings;
    settings.run_at_ms = state.clocks.wall_ms();
    std::optional<vx::sync::SyncError> failed;
    {
      ApplyingSyncScope applying;
      auto pulled = vx::sync::cloud_pull_once(db, *relay, settings);
      if (!pulled) failed = std::move(pulled.error());
    }
    if (failed) return std::unexpected(pull_refusal(*failed));
    // The cloud took this computer: a restored one has done that step.
    (void)vx::db::note_former_identity_connected(db, state.clocks.wall_ms());
  } else if (!without_cloud) {
    return std::unexpected(refused("takeover_needs_online"));
  }

  if (auto relay = relay_client_for_device(state)) {
    auto status = vx::db::read_issuer_state(db);
    VX_APP_CHECK(status);
    // A claim the issuer itself made would spend the next epoch on nothing,
    // and every later takeover would ask for that epoch and be refused.
    if (status->issuer_device_id == db.device_id()) return std::unexpected(refused("already_issuer"));
    auto claim = relay->relay_issuer_claim(status->epoch + 1, true);
    if (!claim) return std::unexpected(sync_error_code(std::move(claim.error())));
    if (!claim->granted) return std::unexpected(refused("takeover_taken"));
  }

  auto written = vx::db::with_write_tx(db, vx::db::Actor{at->owner.id, vx::db::WriteSource::Ui},
                                       [](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
                                         auto next = vx::db::take_over_issuer(tx);
                                         if (!next) return std::unexpected(std::move(next.error()));
                                         return {};
                                       });
  VX_APP_CHECK(written);
  note_local_change(*state.sync_scheduler, state.clocks.wall_ms());
  return load_issuer_overview(state);
}

void issuer_takeover(App& app, Invocation& call) {
  auto secret = read_arg<std::string>(call, "secret");
  if (!secret) return;
  auto without_cloud = read_arg<bool>(call, "withoutCloud");
  if (!without_cloud) return;
  auto typed = std::make_shared<std::string>(std::move(*secret));
  answer_from_blocking(app, std::move(call.reply), [&app, typed, without = *without_cloud]() -> Result {
    auto answer = take_over(app, *typed, without);
    vx::core::secure_zero(typed->data(), typed->size());
    return answer;
  });
}

}  // namespace

std::expected<nlohmann::ordered_json, AppError> load_issuer_overview(AppState& state) {
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto status = vx::db::read_issuer_state(**db);
  VX_APP_CHECK(status);
  auto devices = vx::db::list_devices(**db);
  VX_APP_CHECK(devices);
  const bool cloud = relay_kind(state) != "none";
  auto highest = vx::db::highest_file_number(**db);
  VX_APP_CHECK(highest);
  auto restored = restored_from_json(**db);
  VX_APP_CHECK(restored);

  Json out = Json::object();
  out["status"] = issuer_state_to_json(*status);
  Json list = Json::array();
  for (const vx::db::DeviceRow& device : *devices) list.push_back(device_row_to_json(device));
  out["devices"] = std::move(list);
  out["takeoverGap"] = vx::db::TAKEOVER_GAP;
  out["cloudAvailable"] = cloud;
  out["highestNumberSeen"] = or_null(*highest);
  out["restoredFrom"] = std::move(*restored);
  return out;
}

std::vector<CommandEntry> issuer_commands() {
  return {
      {"issuer_overview", CommandMode::Async, issuer_overview},
      {"issuer_handoff_begin", CommandMode::Async, issuer_handoff_begin},
      {"issuer_handoff_accept", CommandMode::Async, issuer_handoff_accept},
      {"issuer_handoff_cancel", CommandMode::Async, issuer_handoff_cancel},
      {"issuer_takeover", CommandMode::Async, issuer_takeover},
      {"device_rename", CommandMode::Async, device_rename},
  };
}

}  // namespace vx::app
