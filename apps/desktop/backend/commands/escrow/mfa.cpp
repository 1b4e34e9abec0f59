// Two-step sign-in of the owner's cloud account: whether it is on, the TOTP
// enrolment in two steps, and turning it off with a current code. These sign
// in with e-mail and password alone, so they work while two-step sign-in is
// on; nothing is kept on the device and every token is wiped.

#include <nlohmann/json.hpp>

#include "cloud/cloud_errors.hpp"
#include "commands/escrow/escrow_group.hpp"
#include "dispatch/owner_gate.hpp"
#include "state/data_changes.hpp"
#include "vx/cloud/account.hpp"
#include "vx/cloud/answer.hpp"
#include "vx/cloud/factor_enrolment.hpp"
#include "vx/db/store/trimmed_text.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;
using vx::cloud::AccountSession;

// One call's typed input, filled by mfa_command and read by the four command bodies. The ones that
// need no factor id or code leave those fields empty. The destructor overwrites the password and
// the code whichever way the call ends, so later code should pass this struct by reference rather
// than copy those two texts out of it.
struct MfaInput {
  std::string email;
  std::string password;
  std::string factor_id;
  std::string code;
  ~MfaInput() {
    vx::core::secure_zero(password.data(), password.size());
    vx::core::secure_zero(code.data(), code.size());
  }
};

// Releases the signed-in account however the command ends.
struct HeldSession {
  // Filled only after a successful sign-in, so the destructor has a real session to release.
  // Holding it through a unique_ptr lets mfa_sign_in hand it to its caller without a second
  // HeldSession whose destructor would release it again.
  AccountSession session;
  ~HeldSession() { vx::cloud::drop_account_session(session); }
};

// Both conditions count: a TOTP factor left by an enrolment that was never confirmed does not mean
// two-step sign-in is on, and neither does a verified factor of another type.
bool verified_totp(const vx::cloud::Factor& f) { return f.verified && f.factor_type == "totp"; }

// The owner gate, the cloud client, then the sign-in without the e-mail rule
// or a one-time code.
std::expected<std::unique_ptr<HeldSession>, AppError> mfa_sign_in(App& app, const MfaInput& in,
                                                                  const vx::cloud::CloudClient** client) {
  // The checks run from local to remote: the app state, the owner gate, the cloud client, and only
  // then the request with the password. A caller who is not the owner therefore gets the gate's
  // error and nothing is sent.
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  if (auto owner = require_owner(*state); !owner) return std::unexpected(std::move(owner.error()));
  if (!state->cloud) return std::unexpected(AppError::code("cloud_not_configured"));
  *client = &*state->cloud;
  // Only the e-mail is trimmed; the password goes out exactly as typed, since spaces can be part
  // of it.
  const std::string email(vx::db::trim_white_space(in.email));
  auto session = vx::cloud::sign_in_with_factors(**client, email, in.password);
  if (!session) return std::unexpected(map_cloud_error(session.error()));
  auto held = std::make_unique<HeldSession>();
  held->session = std::move(*session);
  return held;
}

Result state_of_mfa(App& app, const MfaInput& in) {
  const vx::cloud::CloudClient* client = nullptr;
  auto held = mfa_sign_in(app, in, &client);
  if (!held) return std::unexpected(std::move(held.error()));
  const auto& factors = (*held)->session.factors;
  Json out;
  // With no factors at all any_of gives false, so an account that never enrolled answers enabled:
  // false rather than an error.
  out["enabled"] = std::any_of(factors.begin(), factors.end(), verified_totp);
  return out;
}

Result enroll_start(App& app, const MfaInput& in) {
  const vx::cloud::CloudClient* client = nullptr;
  auto held = mfa_sign_in(app, in, &client);
  if (!held) return std::unexpected(std::move(held.error()));
  const AccountSession& session = (*held)->session;
  // This test has to stay ahead of the clean-up and the new enrolment: an account that already has
  // a verified TOTP factor is refused before anything on it changes.
  if (std::any_of(session.factors.begin(), session.factors.end(), verified_totp))
    return std::unexpected(AppError::code("cloud_mfa_already_on"));
  const std::string_view token = session.access_token.view();
  // Left-over enrolments would pile up on the account; a failed deletion
  // is dropped, the next start tries again.
  for (const vx::cloud::Factor& f : session.factors) {
    // Goes by the verified flag alone, so unfinished enrolments of other factor types are deleted
    // too. The loop walks the list fetched at sign-in, which the deletions do not alter.
    if (!f.verified) (void)vx::cloud::factor_delete(*client, token, f.id);
  }
  const nlohmann::json request = {{"factor_type", "totp"},
                                  {"friendly_name", "Quillora " + local_device_name()},
                                  {"issuer", "Quillora"}};
  auto answer = vx::cloud::auth_request(*client, "POST", "factors", request, token);
  if (!answer) return std::unexpected(map_cloud_error(answer.error()));
  auto enrolment = vx::cloud::read_factor_enrolment(*answer);
  // The raw answer holds the TOTP secret as well, so it is wiped right after reading and before
  // the result is tested; an answer that cannot be read is wiped too.
  vx::cloud::wipe_json(*answer);
  if (!enrolment) return std::unexpected(map_cloud_error(enrolment.error()));
  Json out;
  out["factorId"] = enrolment->id;
  // The answer takes its own copy of the secret here. The wipe further down must stay after this
  // line, or the interface would receive overwritten text.
  out["secret"] = enrolment->secret;
  out["uri"] = enrolment->uri;
  vx::core::secure_zero(enrolment->secret.data(), enrolment->secret.size());
  return out;
}

Result enroll_confirm(App& app, const MfaInput& in) {
  const vx::cloud::CloudClient* client = nullptr;
  auto held = mfa_sign_in(app, in, &client);
  if (!held) return std::unexpected(std::move(held.error()));
  // The second step signs in afresh and keeps nothing from the first, so the caller has to bring
  // back the factorId that enroll_start answered. Only the success of the verification matters
  // here; the token it returns is not used further.
  auto upgraded = vx::cloud::mfa_verify_totp(*client, (*held)->session.access_token.view(), in.factor_id, in.code);
  if (!upgraded) return std::unexpected(map_cloud_error(upgraded.error()));
  return Json(nullptr);
}

Result disable(App& app, const MfaInput& in) {
  const vx::cloud::CloudClient* client = nullptr;
  auto held = mfa_sign_in(app, in, &client);
  if (!held) return std::unexpected(std::move(held.error()));
  const auto& factors = (*held)->session.factors;
  // The factor comes from the account's own list, so the caller sends no factor id. Using the same
  // test as state_of_mfa means that an account reported as off ends in cloud_mfa_not_on before any
  // code is checked.
  auto first = std::find_if(factors.begin(), factors.end(), verified_totp);
  if (first == factors.end()) return std::unexpected(AppError::code("cloud_mfa_not_on"));
  auto upgraded = vx::cloud::mfa_verify_totp(*client, (*held)->session.access_token.view(), first->id, in.code);
  if (!upgraded) return std::unexpected(map_cloud_error(upgraded.error()));
  // The deletion goes out with the token gained by verifying the code, not with the password-only
  // token of the sign-in. A wrong code therefore ends the command above with the factor still in
  // place.
  if (auto deleted = vx::cloud::factor_delete(*client, upgraded->view(), first->id); !deleted)
    return std::unexpected(map_cloud_error(deleted.error()));
  return Json(nullptr);
}

// Reads the required texts (`factor_key` and `code_key` when given), then
// runs `Work` on the blocking pool.
template <Result (*Work)(App&, const MfaInput&)>
void mfa_command(App& app, Invocation& call, const char* factor_key, const char* code_key) {
  // Shared with the work on the pool, which runs after this function has returned. The wipe in the
  // destructor comes when the last holder lets go, and also on the early returns below.
  auto in = std::make_shared<MfaInput>();
  auto email = read_arg<std::string>(call, "email");
  if (!email) return;
  auto password = read_arg<std::string>(call, "password");
  if (!password) return;
  in->email = std::move(*email);
  in->password = std::move(*password);
  // A null key means that the command does not take this argument: it is neither read nor
  // required, and the field stays empty. A body that reads factor_id or code must be registered
  // with the matching key.
  if (factor_key) {
    auto factor = read_arg<std::string>(call, factor_key);
    if (!factor) return;
    in->factor_id = std::move(*factor);
  }
  if (code_key) {
    auto code = read_arg<std::string>(call, code_key);
    if (!code) return;
    in->code = std::move(*code);
  }
  // app is captured by reference and must outlive the queued work, while the input is kept alive
  // by the captured pointer.
  answer_from_blocking(app, std::move(call.reply), [&app, in]() { return Work(app, *in); });
}

void mfa_state(App& app, Invocation& call) { mfa_command<state_of_mfa>(app, call, nullptr, nullptr); }
void mfa_enroll_start(App& app, Invocation& call) { mfa_command<enroll_start>(app, call, nullptr, nullptr); }
void mfa_enroll_confirm(App& app, Invocation& call) { mfa_command<enroll_confirm>(app, call, "factorId", "code"); }
// The current code arrives as "totp" here but as "code" in mfa_enroll_confirm; both end up in
// MfaInput::code.
void mfa_disable(App& app, Invocation& call) { mfa_command<disable>(app, call, nullptr, "totp"); }

}  // namespace

std::vector<CommandEntry> mfa_commands() {
  return {
      {"mfa_state", CommandMode::Async, mfa_state},
      {"mfa_enroll_start", CommandMode::Async, mfa_enroll_start},
      {"mfa_enroll_confirm", CommandMode::Async, mfa_enroll_confirm},
      {"mfa_disable", CommandMode::Async, mfa_disable},
  };
}

}  // namespace vx::app
