// Back into the clinic with the owner's cloud account, each with the key
// released from escrow: a new PIN or password for an owner, this computer's
// database opened again, and another installation's backup opened for a
// restore. They run before anyone signs in (the backup on a fresh
// installation too), so the sign-in throttle guards them: a failed sign-in to
// the account counts as a failed attempt.

#include <nlohmann/json.hpp>

#include "cloud/device_signer.hpp"
#include "cloud/cloud_errors.hpp"
#include "commands/shared/owner_account.hpp"
#include "commands/backup/restore_group.hpp"
#include "commands/escrow/escrow_group.hpp"
#include "commands/shared/owner_reset_session.hpp"
#include "commands/shared/released_key.hpp"
#include "commands/shared/secret_kind_arg.hpp"
#include "commands/shared/state_access.hpp"
#include "state/data_changes.hpp"
#include "state/session.hpp"
#include "vx/cloud/escrow.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/clinic/owner_reset.hpp"
#include "vx/db/store/recovery_file.hpp"
#include "vx/db/backup/restore_inspection.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

std::optional<std::string_view> code_of(const OwnerLogin& login) {
  if (login.totp) return std::string_view(*login.totp);
  return std::nullopt;
}

// --- The owner's PIN or password ------------------------------------------------

struct AccountReset {
  std::string username;
  OwnerLogin login;
  vx::db::SecretKind kind = vx::db::SecretKind::Pin;
  std::string secret;
  ~AccountReset() { vx::core::secure_zero(secret.data(), secret.size()); }
};

Result reset_with_account(AppState& state, const AccountReset& args) {
  auto attempt = check_attempt_throttle(state, state.clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  if (!state.cloud) return std::unexpected(AppError::code("cloud_not_configured"));
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto token = owner_cloud_sign_in(*state.cloud, args.login.email, args.login.password, code_of(args.login));
  if (!token) {
    attempt->record_failed_attempt();
    return std::unexpected(std::move(token.error()));
  }
  std::optional<vx::cloud::EscrowRelease> released;
  {
    auto signer = load_cloud_signer(**db);
    if (!signer) return std::unexpected(std::move(signer.error()));
    auto release =
        vx::cloud::escrow_release_call(*state.cloud, token->view(), *signer, "pin_reset", std::nullopt, std::nullopt);
    if (!release) return std::unexpected(map_cloud_error(release.error()));
    released = std::move(*release);
  }
  token->clear();
  // The released key only proves the account's clinic; it is compared, never kept.
  const vx::db::RecoverySecret proof{std::move(released->odk)};
  auto reset = vx::db::reset_owner_secret(**db, args.username, proof, args.kind, args.secret);
  return session_after_owner_reset(state, std::move(*attempt), std::move(reset));
}

void auth_reset_owner_secret_account(App& app, Invocation& call) {
  auto username = read_arg<std::string>(call, "username");
  if (!username) return;
  auto login = read_owner_login(call);
  if (!login) return;
  auto kind = secret_kind_arg(call);
  if (!kind) return;
  auto secret = read_arg<std::string>(call, "secret");
  if (!secret) return;
  auto args = std::make_shared<AccountReset>();
  args->username = std::move(*username);
  args->login = std::move(*login);
  args->kind = *kind;
  args->secret = std::move(*secret);
  answer_from_blocking(app, std::move(call.reply), [&app, args]() -> Result {
    auto state = state_or_internal(app);
    if (!state) return std::unexpected(std::move(state.error()));
    return reset_with_account(**state, *args);
  });
}

// --- This computer's database key -----------------------------------------------

Result recover_with_account(App& app, const OwnerLogin& login) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  auto attempt = check_attempt_throttle(*state, state->clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  if (!state->cloud) return std::unexpected(AppError::code("cloud_not_configured"));
  // Only the organisation is read here; the key recovery reads the file again.
  std::string org_id;
  {
    auto file = vx::db::read_recovery_file(state->data_dir);
    VX_APP_CHECK(file);
    org_id = std::move(file->org_id);
  }
  auto token = owner_cloud_sign_in(*state->cloud, login.email, login.password, code_of(login));
  if (!token) {
    attempt->record_failed_attempt();
    return std::unexpected(std::move(token.error()));
  }
  std::optional<vx::cloud::EscrowRelease> released;
  {
    // Never this computer's own key: the store that holds it is the one that
    // cannot be opened, and the service learns a device that is gone next.
    auto signer = new_one_time_signer();
    if (!signer) return std::unexpected(std::move(signer.error()));
    const std::string name = local_device_name();
    auto release = vx::cloud::escrow_release_call(*state->cloud, token->view(), *signer, "db_recovery",
                                                  std::string_view(org_id), std::string_view(name));
    if (!release) return std::unexpected(map_cloud_error(release.error()));
    released = std::move(*release);
  }
  auto opened = open_db_with_released_key(*state, vx::db::RecoverySecret{std::move(released->odk)});
  if (!opened) return std::unexpected(std::move(opened.error()));
  return Json(nullptr);
}

// --- Another installation's backup ----------------------------------------------

// The key text in the escrow form; wiped when dropped.
struct EscrowKeyText {
  std::optional<std::string> text;
  ~EscrowKeyText() {
    if (text) vx::core::secure_zero(text->data(), text->size());
  }
};

Result inspect_with_account(App& app, const OwnerLogin& login) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  auto has_org = restore_session_gate(*state, false);
  if (!has_org) return std::unexpected(std::move(has_org.error()));
  auto attempt = check_attempt_throttle(*state, state->clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  if (!state->cloud) return std::unexpected(AppError::code("cloud_not_configured"));
  auto picked = copy_choice(*state);
  if (!picked) return std::unexpected(std::move(picked.error()));
  const std::filesystem::path file = picked->file;
  picked->key.clear();
  auto db = db_or_unavailable(*state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto origin = vx::db::inspect_backup_file(file, *db);
  VX_APP_CHECK(origin);

  auto token = owner_cloud_sign_in(*state->cloud, login.email, login.password, code_of(login));
  if (!token) {
    attempt->record_failed_attempt();
    return std::unexpected(std::move(token.error()));
  }
  EscrowKeyText key_text;
  {
    auto signer = load_cloud_signer(**db);
    if (!signer) return std::unexpected(std::move(signer.error()));
    const std::string name = local_device_name();
    const std::optional<std::string> own = vx::db::db_org_id(**db);
    // The service knows this clinic's own computers; any other is introduced.
    std::optional<std::string_view> device_name;
    if (!own || *own != origin->org_id) device_name = name;
    auto release = vx::cloud::escrow_release_call(*state->cloud, token->view(), *signer, "restore",
                                                  std::string_view(origin->org_id), device_name);
    if (!release) return std::unexpected(map_cloud_error(release.error()));
    std::string encoded =
        vx::core::base64_encode_with_alphabet(release->odk.span(), vx::core::Base64Alphabet::Standard, true);
    key_text.text.emplace();
    key_text.text->reserve(vx::db::ESCROW_CODE_PREFIX.size() + encoded.size());
    key_text.text->append(vx::db::ESCROW_CODE_PREFIX).append(encoded);
    vx::core::secure_zero(encoded.data(), encoded.size());
  }
  // The pick changes only when the key opens the backup.
  return inspect_picked_backup(*state, key_text.text);
}

}  // namespace

std::vector<CommandEntry> escrow_recovery_commands() {
  return {
      {"auth_reset_owner_secret_account", CommandMode::Async, auth_reset_owner_secret_account},
      {"vault_recover_owner", CommandMode::Async, with_owner_login<recover_with_account>},
      {"restore_inspect_owner", CommandMode::Async, with_owner_login<inspect_with_account>},
  };
}

}  // namespace vx::app
