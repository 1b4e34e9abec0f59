// auth_reset_owner_secret: an owner who forgot the PIN or password sets a new
// one with the recovery code from the sign-in screen and is signed in. Wrong
// codes count against the sign-in throttle.

#include <nlohmann/json.hpp>

#include "commands/setup/setup_group.hpp"
#include "commands/shared/owner_reset_session.hpp"
#include "commands/shared/secret_kind_arg.hpp"
#include "vx/db/clinic/owner_reset.hpp"

namespace vx::app {

namespace {

// The kind's initial value is only a placeholder: the command fills all four fields before the
// struct is used.
struct ResetArgs {
  std::string username;
  std::string recovery_code;
  vx::db::SecretKind kind = vx::db::SecretKind::Pin;
  std::string secret;
};

std::expected<nlohmann::ordered_json, AppError> reset(AppState& state, const ResetArgs& args) {
  // The throttle comes first, so a call it refuses ends before the store is opened or the recovery
  // code is tried.
  auto attempt = check_attempt_throttle(state, state.clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  auto db = db_or_unavailable(state);
  if (!db) return std::unexpected(std::move(db.error()));
  auto reset = vx::db::reset_owner_secret(**db, args.username, vx::db::RecoveryCodeText{args.recovery_code}, args.kind,
                                          args.secret);
  // The result is handed on unexamined, error included, together with the attempt. An early return
  // on failure would bypass the step that receives both.
  return session_after_owner_reset(state, std::move(*attempt), std::move(reset));
}

// Arguments are read one at a time and the first unreadable one ends the command. The reply is
// moved only after the last of them, because the readers still need call intact.
void auth_reset_owner_secret(App& app, Invocation& call) {
  ResetArgs args;
  auto username = read_arg<std::string>(call, "username");
  if (!username) return;
  auto code = read_arg<std::string>(call, "recoveryCode");
  if (!code) return;
  auto kind = secret_kind_arg(call);
  if (!kind) return;
  auto secret = read_arg<std::string>(call, "secret");
  if (!secret) return;
  args = ResetArgs{std::move(*username), std::move(*code), *kind, std::move(*secret)};
  // The lambda owns the arguments but refers to app, which has to outlive the work.
  answer_from_blocking(app, std::move(call.reply), [&app, args = std::move(args)]() -> std::expected<nlohmann::ordered_json, AppError> {
    auto state = state_or_internal(app);
    if (!state) return std::unexpected(std::move(state.error()));
    return reset(**state, args);
  });
}

}  // namespace

std::vector<CommandEntry> owner_reset_commands() {
  return {{"auth_reset_owner_secret", CommandMode::Async, auth_reset_owner_secret}};
}

}  // namespace vx::app
