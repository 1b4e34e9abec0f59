#pragma once
// The escrow group by file: the key escrow's overview, deposit and release
// log (escrow.cpp), the new recovery code (recovery_code.cpp), two-step
// sign-in of the owner's account (mfa.cpp). The owner's sign-in that the
// escrow commands start with lives here too.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "state/app_state.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/core/secret_bytes.hpp"

namespace vx::app {

std::vector<CommandEntry> escrow_key_commands();
std::vector<CommandEntry> recovery_code_commands();
std::vector<CommandEntry> mfa_commands();
// auth_reset_owner_secret_account, vault_recover_owner, restore_inspect_owner.
std::vector<CommandEntry> escrow_recovery_commands();

// What the owner typed into the account dialog; lives for one call.
struct OwnerLogin {
  std::string email;
  std::string password;
  std::optional<std::string> totp;  // absent and null both mean none
  ~OwnerLogin();
};

// `email`, `password` and the optional `totp`; none after the dispatcher's
// argument error has been answered.
std::optional<OwnerLogin> read_owner_login(Invocation& call);

// The owner's fresh token with this device's signer, for one escrow request.
struct OwnerEscrowCall {
  vx::core::SecretBytes token;
  vx::cloud::DeviceSigner signer;
  vx::db::Db* db = nullptr;
  std::string_view token_text() const { return token.view(); }
};

// The owner gate, the cloud client (cloud_not_configured), the owner's
// sign-in before the store is touched, the open store and the signer.
std::expected<OwnerEscrowCall, AppError> owner_escrow_call(AppState& state, const OwnerLogin& login);

// The command body of an escrow command: the login read from the call, then
// `Work` on the blocking pool; what was typed is wiped when the work ends.
template <std::expected<nlohmann::ordered_json, AppError> (*Work)(App&, const OwnerLogin&)>
void with_owner_login(App& app, Invocation& call) {
  auto login = read_owner_login(call);
  if (!login) return;
  auto held = std::make_shared<OwnerLogin>(std::move(*login));
  answer_from_blocking(app, std::move(call.reply), [&app, held]() { return Work(app, *held); });
}

}  // namespace vx::app
