// Joining a clinic through the cloud: the owner signs in on this computer,
// the clinic's key comes from the owner's key escrow or from the relay's
// wrapped key opened with the recovery code, the download is estimated before
// anything is written, and the join runner fills the new member within the
// same call. An unfinished join can be continued, stopped or put aside for
// the next start. No session gate: a joining device has no users yet.

#include <nlohmann/json.hpp>

#include "cloud/device_signer.hpp"
#include "cloud/cloud_errors.hpp"
#include "commands/shared/owner_account.hpp"
#include "commands/sync/join/join_group.hpp"
#include "commands/setup/bootstrap.hpp"
#include "state/markers.hpp"
#include "sync/join_runner.hpp"
#include "sync/sync_cycle.hpp"
#include "sync/sync_error_code.hpp"
#include "vx/cloud/account.hpp"
#include "vx/cloud/escrow.hpp"
#include "vx/cloud/relay.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/db/store/atomic_file.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/sync/cloud_join.hpp"
#include "vx/sync/cloud_sync_run.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

AppError not_configured() { return AppError::code("cloud_not_configured"); }

struct CloudJoinInput {
  std::string email;
  std::string password;
  std::optional<std::string> recovery_code;
  std::optional<std::string> totp;
  std::string device_name;
  bool proceed_large = false;
};

// The escrow's answer as far as the join needs it; the key wipes itself.
struct ReleasedKey {
  std::string org_id;
  vx::core::SecretBytes odk;
  std::vector<std::uint8_t> wrapped_odk;
  std::int64_t recovery_gen = 1;
};

Result join_through_cloud(App& app, const CloudJoinInput& in) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  auto db = db_or_unavailable(*state);
  if (!db) return std::unexpected(std::move(db.error()));
  if (vx::db::db_org_id(**db))
    return std::unexpected(AppError(vx::db::DbError::forbidden("this device already belongs to an organization")));
  auto named = vx::db::validate_device_name(in.device_name);
  VX_APP_CHECK(named);
  const std::string name = std::move(*named);
  std::optional<std::string> code;
  if (in.recovery_code) {
    const std::string_view trimmed = vx::db::trim_white_space(*in.recovery_code);
    if (!trimmed.empty()) code = std::string(trimmed);
  }
  if (!state->cloud) return std::unexpected(not_configured());
  const vx::cloud::CloudClient& client = *state->cloud;

  auto signer = load_cloud_signer(**db);
  if (!signer) return std::unexpected(std::move(signer.error()));
  std::optional<ReleasedKey> released;
  {
    // The e-mail is only trimmed here: the account's own answer judges it.
    const std::string email(vx::db::trim_white_space(in.email));
    std::optional<std::string_view> totp;
    if (in.totp) totp = *in.totp;
    auto token = vx::cloud::cloud_sign_in(client, email, in.password, totp);
    if (!token) return std::unexpected(map_cloud_error(token.error()));
    if (!code) {
      const std::string_view token_text(reinterpret_cast<const char*>(token->data()), token->size());
      // The release introduces this computer: the service takes it into the clinic.
      auto release = vx::cloud::escrow_release_call(client, token_text, *signer, "join", std::nullopt,
                                                    std::string_view(name));
      if (!release) return std::unexpected(map_cloud_error(release.error()));
      // Without an organisation or a wrapped key nothing can be joined.
      if (release->org_id.empty() || !release->wrapped_odk) return std::unexpected(AppError::code("cloud_protocol"));
      released = ReleasedKey{std::move(release->org_id), std::move(release->odk), std::move(*release->wrapped_odk),
                             release->recovery_gen};
    }
    // The token is wiped here, before the first relay call.
  }

  auto shared_signer = std::make_shared<const vx::cloud::DeviceSigner>(std::move(*signer));
  const vx::cloud::CloudRelay relay(client, shared_signer);
  auto plan = vx::sync::cloud_join_plan(relay, {});
  if (!plan) return std::unexpected(sync_error_code(std::move(plan.error())));
  if (plan->recommend_file && !in.proceed_large) return join_outcome_json({JoinStatus::Large, *plan});

  const std::string waiting = join_state_text(false, state->clocks.wall_ms());
  if (released) {
    auto joined = vx::sync::join_org_with_key(**db, released->org_id, released->odk.span(), released->wrapped_odk,
                                              name, state->app_version, waiting);
    if (!joined) return std::unexpected(sync_error_code(std::move(joined.error())));
    (void)vx::db::save_recovery_gen(**db, released->recovery_gen);
  } else {
    auto joined = vx::sync::join_org_from_relay(**db, relay, *code, name, state->app_version, waiting);
    if (!joined) return std::unexpected(sync_error_code(std::move(joined.error())));
  }
  released.reset();
  auto member = db_or_unavailable(*state);
  if (!member) return std::unexpected(std::move(member.error()));
  write_join_state(**member, false, state->clocks.wall_ms());
  auto outcome = run_join(app, *state, relay);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return join_outcome_json(*outcome);
}

void join_cloud(App& app, Invocation& call) {
  CloudJoinInput in;
  auto email = read_arg<std::string>(call, "email");
  if (!email) return;
  auto password = read_arg<std::string>(call, "password");
  if (!password) return;
  auto recovery_code = read_optional_arg<std::string>(call, "recoveryCode");
  if (!recovery_code) return;
  auto totp = read_optional_arg<std::string>(call, "totp");
  if (!totp) return;
  auto device_name = read_arg<std::string>(call, "deviceName");
  if (!device_name) return;
  auto proceed_large = read_arg<bool>(call, "proceedLarge");
  if (!proceed_large) return;
  auto input = std::make_shared<CloudJoinInput>(CloudJoinInput{std::move(*email), std::move(*password),
                                                               std::move(*recovery_code), std::move(*totp),
                                                               std::move(*device_name), *proceed_large});
  answer_from_blocking(app, std::move(call.reply), [&app, input]() {
    auto result = join_through_cloud(app, *input);
    // What was typed lives only for this call.
    vx::core::secure_zero(input->password.data(), input->password.size());
    return result;
  });
}

// The open store of a device whose cloud join is waiting, or `refusal`.
std::expected<vx::db::Db*, AppError> db_with_waiting_join(AppState& state, const char* refusal) {
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  if (!load_join_state(**db)) return std::unexpected(AppError(vx::db::DbError::forbidden(refusal)));
  return *db;
}

void join_resume(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    auto state = try_app_state(app);
    if (!state) return std::unexpected(state_not_registered());
    if (auto db = db_with_waiting_join(*state, "no join is waiting to continue"); !db)
      return std::unexpected(std::move(db.error()));
    auto relay = relay_client_for_device(*state);
    if (!relay) return std::unexpected(not_configured());
    auto outcome = run_join(app, *state, *relay);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return join_outcome_json(*outcome);
  });
}

// Served at once, whatever else runs: it only raises the flag the pull reads.
void join_cancel(App& app, Invocation& call) {
  auto state = try_app_state(app);
  if (!state) return call.reply.reject(state_not_registered());
  state->join_cancel_requested.store(true);
  call.reply.resolve(nullptr);
}

// Before its data is put aside, this computer's own row says so, and goes
// out at once where the cloud takes it: the others then neither list it as
// in use nor offer it the numbering. Neither step may keep the user from
// starting over; a mark that cannot be sent stays in the data put aside.
void tell_others_put_aside(AppState& state, vx::db::Db& db) {
  if (auto marked = vx::db::mark_device_discarded(db, db.device_id()); !marked || !*marked) return;
  auto relay = relay_client_for_device(state);
  if (!relay) return;
  vx::sync::CloudSyncSettings settings;
  settings.run_at_ms = state.clocks.wall_ms();
  (void)vx::sync::cloud_push_pending(db, *relay, settings);
}

void join_discard(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Result {
    auto state = try_app_state(app);
    if (!state) return std::unexpected(state_not_registered());
    auto db = db_with_waiting_join(*state, "no unfinished join");
    if (!db) return std::unexpected(std::move(db.error()));
    tell_others_put_aside(*state, **db);
    static constexpr std::uint8_t kMarked[] = {'1'};
    if (auto written = vx::db::write_file_atomically(state->data_dir / kDiscardJoinMarker, kMarked); !written)
      return std::unexpected(AppError::internal(vx::db::db_error_display(written.error())));
    return Json(nullptr);
  });
}

}  // namespace

std::vector<CommandEntry> join_cloud_commands() {
  return {
      {"join_cloud", CommandMode::Async, join_cloud},
      {"join_resume", CommandMode::Async, join_resume},
      {"join_cancel", CommandMode::Immediate, join_cancel},
      {"join_discard", CommandMode::Async, join_discard},
  };
}

}  // namespace vx::app
