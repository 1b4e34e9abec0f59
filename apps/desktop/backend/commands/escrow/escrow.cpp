// Key escrow: whether the service holds the clinic's key and whether it
// knows this computer at all (asked without any sign-in), leaving the key
// with the owner's account, and the service's log of who received it. This
// device keeps nothing about the escrow: every overview asks the service again.

#include <nlohmann/json.hpp>

#include "cloud/device_signer.hpp"
#include "cloud/cloud_errors.hpp"
#include "commands/shared/owner_account.hpp"
#include "commands/escrow/escrow_group.hpp"
#include "commands/groups.hpp"
#include "app/optional_json.hpp"
#include "dispatch/owner_gate.hpp"
#include "state/data_changes.hpp"
#include "sync/sync_error_code.hpp"
#include "vx/cloud/escrow.hpp"
#include "vx/cloud/answer.hpp"
#include "vx/cloud/escrow_answers.hpp"
#include "vx/db/clinic/devices.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/sync/file.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using optional_json::or_null;
using Result = std::expected<Json, AppError>;

Result overview(App& app) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  if (auto owner = require_owner(*state); !owner) return std::unexpected(std::move(owner.error()));
  auto db = db_or_unavailable(*state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto skipped = vx::db::app_kv_get_bool(**db, "setup.recovery_skipped");
  VX_APP_CHECK(skipped);

  bool registered = false;
  bool offline = false;
  bool unknown_device = false;
  bool revoked = false;
  vx::cloud::EscrowStatus status;
  if (state->cloud) {
    auto signer = load_cloud_signer(**db);
    if (!signer) return std::unexpected(std::move(signer.error()));
    auto answer = vx::cloud::escrow_status_call(*state->cloud, *signer);
    if (answer) {
      registered = true;
      status = vx::cloud::read_escrow_status(*answer);
    } else {
      // Only an unreachable service is "offline"; a refusal or an odd answer
      // means this computer is not known there.
      offline = answer.error().kind == vx::cloud::CloudError::Kind::Offline;
      // A computer the service has not met (a clinic's first, or one joined
      // by file) is introduced by the owner's deposit, so the card offers it.
      unknown_device =
          answer.error().kind == vx::cloud::CloudError::Kind::Service && answer.error().code == "unknown_device";
      revoked = answer.error().kind == vx::cloud::CloudError::Kind::Service && answer.error().code == "device_revoked";
    }
  }
  Json out;
  out["cloudConfigured"] = state->cloud.has_value();
  out["registered"] = registered;
  out["offline"] = offline;
  out["serverHasKey"] = registered && status.present;
  out["releases"] = registered ? status.releases : 0;
  out["setAt"] = or_null(registered ? status.set_at : std::nullopt);
  out["recoverySkipped"] = *skipped;
  out["unknownDevice"] = unknown_device;
  out["revoked"] = revoked;
  return out;
}

void escrow_overview(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() { return overview(app); });
}

// The owner's calls of the security card introduce this computer and its
// clinic, which the service may not know yet (the clinic's first computer).
struct ThisComputer {
  std::optional<std::string> org = std::nullopt;
  // The clinic's name for this computer; the host's only before it has a row.
  std::string name;

  explicit ThisComputer(const OwnerEscrowCall& escrow)
      : org(vx::db::db_org_id(*escrow.db)), name(vx::db::local_device_name(*escrow.db).value_or(local_device_name())) {}
  std::optional<vx::cloud::EscrowIntroduction> introduction() const {
    if (!org) return std::nullopt;
    return vx::cloud::EscrowIntroduction{*org, name};
  }
};

// The owner's call introduced this computer to the service: its sync stops
// waiting for that.
void introduced(AppState& state) {
  if (state.sync_scheduler) note_computer_introduced(*state.sync_scheduler, state.clocks.wall_ms());
}

Result enable(App& app, const OwnerLogin& login) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  auto escrow = owner_escrow_call(*state, login);
  if (!escrow) return std::unexpected(std::move(escrow.error()));
  auto keys = vx::sync::load_org_key(*escrow->db);
  if (!keys) return std::unexpected(sync_error_to_app_error(std::move(keys.error())));
  const ThisComputer computer(*escrow);
  auto deposited = vx::cloud::escrow_deposit_call(*state->cloud, escrow->token_text(), escrow->signer,
                                                  std::span<const std::uint8_t, 32>(keys->odk.data(), 32),
                                                  computer.introduction(), keys->wrapped_odk);
  if (!deposited) return std::unexpected(map_cloud_error(deposited.error()));
  vx::cloud::wipe_json(*deposited);
  // The service knows this computer now: a restored one has done that step.
  (void)vx::db::note_former_identity_connected(*escrow->db, state->clocks.wall_ms());
  introduced(*state);
  return Json(nullptr);
}

// The purpose of this computer's own calls that the service logs with none.
std::optional<std::string_view> own_purpose(const Json& kind) {
  if (kind == "deposit") return "account_recovery";
  if (kind == "recovery_code_changed") return "new_recovery_code";
  return std::nullopt;
}

bool has_text(const Json& event, const char* key) {
  auto it = event.find(key);
  return it != event.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// The service logs the calls of the card itself (keeping the key, a new
// code) by this computer's bare id and with no purpose: they are named here
// as the rows of the other computers are. Everything else is left as sent.
void name_own_rows(Json& answer, const std::string& device_id, const std::string& name) {
  auto events = answer.find("events");
  if (events == answer.end() || !events->is_array()) return;
  for (Json& event : *events) {
    if (!event.is_object()) continue;
    auto id = event.find("device_id");
    if (id == event.end() || *id != device_id) continue;
    if (!has_text(event, "device_name")) event["device_name"] = name;
    if (has_text(event, "purpose")) continue;
    auto kind = event.find("kind");
    if (kind == event.end()) continue;
    if (auto purpose = own_purpose(*kind)) event["purpose"] = *purpose;
  }
}

Result log(App& app, const OwnerLogin& login) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  auto escrow = owner_escrow_call(*state, login);
  if (!escrow) return std::unexpected(std::move(escrow.error()));
  const ThisComputer computer(*escrow);
  auto answer = vx::cloud::escrow_log_call(*state->cloud, escrow->token_text(), escrow->signer, computer.introduction());
  if (!answer) return std::unexpected(map_cloud_error(answer.error()));
  introduced(*state);
  Json out = Json::parse(answer->dump());
  // The clinic's name for this computer, as its other screens show it.
  name_own_rows(out, escrow->signer.device_id, computer.name);
  return out;
}

}  // namespace

OwnerLogin::~OwnerLogin() {
  vx::core::secure_zero(password.data(), password.size());
  if (totp) vx::core::secure_zero(totp->data(), totp->size());
}

std::optional<OwnerLogin> read_owner_login(Invocation& call) {
  auto email = read_arg<std::string>(call, "email");
  if (!email) return std::nullopt;
  auto password = read_arg<std::string>(call, "password");
  if (!password) return std::nullopt;
  auto totp = read_optional_arg<std::string>(call, "totp");
  if (!totp) return std::nullopt;
  std::optional<OwnerLogin> login(std::in_place);
  login->email = std::move(*email);
  login->password = std::move(*password);
  login->totp = std::move(*totp);
  return login;
}

std::expected<OwnerEscrowCall, AppError> owner_escrow_call(AppState& state, const OwnerLogin& login) {
  if (auto owner = require_owner(state); !owner) return std::unexpected(std::move(owner.error()));
  if (!state.cloud) return std::unexpected(AppError::code("cloud_not_configured"));
  std::optional<std::string_view> code;
  if (login.totp) code = *login.totp;
  auto token = owner_cloud_sign_in(*state.cloud, login.email, login.password, code);
  if (!token) return std::unexpected(std::move(token.error()));
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto signer = load_cloud_signer(**db);
  if (!signer) return std::unexpected(std::move(signer.error()));
  return OwnerEscrowCall{std::move(*token), std::move(*signer), *db};
}

std::vector<CommandEntry> escrow_key_commands() {
  return {
      {"escrow_overview", CommandMode::Async, escrow_overview},
      {"escrow_enable", CommandMode::Async, with_owner_login<enable>},
      {"escrow_log", CommandMode::Async, with_owner_login<log>},
  };
}

std::vector<CommandEntry> escrow_commands() {
  std::vector<CommandEntry> table;
  for (auto part : {escrow_key_commands, recovery_code_commands, mfa_commands,
                    escrow_recovery_commands}) {
    for (const CommandEntry& e : part()) table.push_back(e);
  }
  return table;
}

}  // namespace vx::app
