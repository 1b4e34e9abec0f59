// A new recovery code: the key wrapped with it goes to the owner's account
// first, and only once the service holds it does this computer replace its
// own wrap. The code is answered once and never stored here.

#include <nlohmann/json.hpp>

#include "cloud/cloud_errors.hpp"
#include "commands/escrow/escrow_group.hpp"
#include "state/key_recovery_file.hpp"
#include "vx/cloud/escrow.hpp"
#include "vx/cloud/escrow_answers.hpp"
#include "vx/core/kdf_costs.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/db/clinic/app_kv.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/diag/log.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Wipes the code's text however the command ends.
struct HeldCode {
  vx::db::WrappedRecoveryCode code;
  ~HeldCode() { vx::core::secure_zero(code.recovery_code.data(), code.recovery_code.size()); }
};

void warn(const char* what, const vx::db::DbError& error) {
  vx::diag::log_write(vx::diag::LogLevel::Warn, "escrow",
                      std::string(what) + " after the new recovery wrap was stored: " + vx::db::db_error_display(error));
}

Result regenerate(App& app, const OwnerLogin& login) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  // The owner's sign-in and the signer come before the code: a refused
  // sign-in costs no key derivation.
  auto escrow = owner_escrow_call(*state, login);
  if (!escrow) return std::unexpected(std::move(escrow.error()));
  auto made = vx::db::new_wrapped_recovery_code(*escrow->db, vx::core::code_wrap_costs());
  if (!made) return std::unexpected(AppError(std::move(made.error())));
  HeldCode held{std::move(*made)};

  auto answer = vx::cloud::escrow_set_recovery_call(*state->cloud, escrow->token_text(), escrow->signer,
                                                    held.code.wrapped_odk);
  if (!answer) return std::unexpected(map_cloud_error(answer.error()));
  if (auto stored = vx::db::set_recovery_wrapped_odk(*escrow->db, held.code.wrapped_odk); !stored)
    return std::unexpected(AppError(std::move(stored.error())));

  // From here the service and this computer hold the new wrap: withholding
  // the code would leave a wrap nobody can open. Later failures are logged,
  // and every start writes the recovery file again.
  if (auto gen = vx::cloud::read_recovery_gen(*answer)) {
    if (auto saved = vx::db::save_recovery_gen(*escrow->db, *gen); !saved) warn("recovery.gen not saved", saved.error());
  }
  if (auto refreshed = refresh_key_recovery_file(*state); !refreshed)
    warn("recovery file not rewritten", refreshed.error());
  return Json(held.code.recovery_code);
}

}  // namespace

std::vector<CommandEntry> recovery_code_commands() {
  return {{"recovery_regenerate", CommandMode::Async, with_owner_login<regenerate>}};
}

}  // namespace vx::app
