// Sign-in, lock and unlock, session touch, log-out and leaving the clinic.
// None of them passes the full session gate: each applies the pieces of it
// it needs. The slow secret checks run on the blocking pool with the session
// mutex released; the in-memory ones (lock, touch) answer on the runtime's
// worker without the blocking pool, so they never queue behind a verification.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "state/app_state.hpp"
#include "commands/shared/state_access.hpp"
#include "commands/shared/user_json.hpp"
#include "commands/groups.hpp"
#include "app/optional_json.hpp"
#include "state/markers.hpp"
#include "dispatch/owner_gate.hpp"
#include "state/session.hpp"
#include "vx/db/clinic/credentials.hpp"
#include "vx/db/clinic/org_keys.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/unique_fd.hpp"

namespace vx::app {

namespace {

using Answer = std::expected<nlohmann::ordered_json, AppError>;

std::expected<std::shared_ptr<AppState>, AppError> state_of(App& app) {
  auto state = try_app_state(app);
  if (!state) return std::unexpected(state_not_registered());
  return state;
}

bool is_bad_credentials(const AppError& e) { return app_error_code(e) == "bad_credentials"; }

// The session reply once a session was started or resumed; NotAuthenticated
// when a log-out came in between.
Answer session_reply(AppState& state) {
  auto info = session_status(state);
  if (!info) return std::unexpected(AppError::not_authenticated());
  return session_info_to_json(*info);
}

Answer login(App& app, const std::string& username, const std::string& secret) {
  auto state = state_of(app);
  if (!state) return std::unexpected(std::move(state.error()));
  AppState& s = **state;
  auto attempt = check_attempt_throttle(s, s.clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  auto db = db_or_unavailable(s);
  if (!db) return std::unexpected(std::move(db.error()));
  auto user = vx::db::verify_login(**db, username, secret);
  if (!user) {
    AppError e(std::move(user.error()));
    if (is_bad_credentials(e)) attempt->record_failed_attempt();
    return std::unexpected(std::move(e));
  }
  start_session(s, std::move(*user), s.clocks.monotonic());
  return session_reply(s);
}

Answer login_choices(App& app) {
  auto state = state_of(app);
  if (!state) return std::unexpected(std::move(state.error()));
  auto db = db_or_unavailable(**state);
  if (!db) return std::unexpected(std::move(db.error()));
  nlohmann::ordered_json choices = nlohmann::ordered_json::array();
  if (!vx::db::db_org_id(**db)) return choices;
  auto users = vx::db::list_users(**db);
  VX_APP_CHECK(users);
  for (const vx::db::User& u : *users) {
    if (!u.active) continue;
    nlohmann::ordered_json choice = nlohmann::ordered_json::object();
    choice["username"] = u.username;
    choice["displayNameAr"] = optional_json::or_null(u.display_name_ar);
    choice["displayNameEn"] = optional_json::or_null(u.display_name_en);
    choices.push_back(std::move(choice));
  }
  return choices;
}

Answer unlock(App& app, const std::string& secret) {
  auto state = state_of(app);
  if (!state) return std::unexpected(std::move(state.error()));
  AppState& s = **state;
  // Locked or not, the signed-in user may prove the secret again.
  auto current = session_user_with_lock(s, s.clocks.monotonic());
  if (!current) return std::unexpected(AppError::not_authenticated());
  auto attempt = check_attempt_throttle(s, s.clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  auto db = db_or_unavailable(s);
  if (!db) return std::unexpected(std::move(db.error()));
  auto matches = vx::db::verify_user_secret(**db, current->user.id, secret);
  VX_APP_CHECK(matches);
  if (!*matches) {
    attempt->record_failed_attempt();
    return std::unexpected(AppError::code("bad_credentials"));
  }
  auto resumed = resume_session(s, s.clocks.monotonic());
  if (!resumed) return std::unexpected(std::move(resumed.error()));
  return session_reply(s);
}

// Writes the marker that makes the next start set the clinic's data aside.
std::expected<void, AppError> write_sign_out_marker(const std::filesystem::path& data_dir) {
  const std::filesystem::path marker = data_dir / kSignOutMarker;
  // A FIFO at its name is refused at once rather than waited on. Whatever is
  // no file there (a link, a folder, a FIFO) is the screen's to word: the next
  // start sets it aside, so signing out works after a restart.
  auto opened = vx::platform::open_own_file_for_writing(marker, O_TRUNC, 0644);
  if (!opened) {
    const int e = opened.error();
    if (e == ELOOP || e == EISDIR || e == EINVAL) return std::unexpected(AppError::code("sign_out_failed"));
    return std::unexpected(app_error_from_io(std::error_code(e, std::system_category())));
  }
  vx::platform::UniqueFd fd = std::move(*opened);
  ssize_t written;
  do {
    written = ::write(fd.get(), "1", 1);
  } while (written < 0 && errno == EINTR);
  const int write_errno = errno;
  const int closed = fd.close();
  if (written != 1) {
    return std::unexpected(app_error_from_io(std::error_code(written < 0 ? write_errno : EIO, std::system_category())));
  }
  if (closed != 0) return std::unexpected(app_error_from_io(std::error_code(errno, std::system_category())));
  return {};
}

// What proves the right to take the clinic off this device: an owner's secret
// (the owner named, or the signed-in owner when no name is given) or the
// clinic's recovery code.
struct LeaveProof {
  std::optional<std::string> username;
  std::optional<std::string> secret;
  std::optional<std::string> recovery_code;
};

// Checks the proof through the shared failed-attempt throttle; a wrong secret
// or code counts as a failed attempt, as at sign-in and at the owner's reset.
std::expected<void, AppError> check_leave_proof(AppState& s, const LeaveProof& proof) {
  const bool by_code = proof.recovery_code.has_value();
  if (!by_code && !proof.secret) return std::unexpected(AppError::code("bad_credentials"));
  std::optional<vx::db::User> session_owner;
  if (!by_code && !proof.username) {
    auto owner = require_owner(s);
    if (!owner) return std::unexpected(std::move(owner.error()));
    session_owner = std::move(*owner);
  }
  auto attempt = check_attempt_throttle(s, s.clocks.monotonic());
  if (!attempt) return std::unexpected(std::move(attempt.error()));
  auto db = db_or_unavailable(s);
  if (!db) return std::unexpected(std::move(db.error()));
  if (by_code) {
    auto opens = vx::db::recovery_code_opens_odk(**db, *proof.recovery_code);
    VX_APP_CHECK(opens);
    if (!*opens) {
      attempt->record_failed_attempt();
      return std::unexpected(AppError(vx::db::DbError::validation("recovery_mismatch")));
    }
    return {};
  }
  if (session_owner) {
    auto matches = vx::db::verify_user_secret(**db, session_owner->id, *proof.secret);
    VX_APP_CHECK(matches);
    if (!*matches) {
      attempt->record_failed_attempt();
      return std::unexpected(AppError::code("bad_credentials"));
    }
    return {};
  }
  auto user = vx::db::verify_login(**db, *proof.username, *proof.secret);
  if (!user) {
    AppError e(std::move(user.error()));
    if (is_bad_credentials(e)) attempt->record_failed_attempt();
    return std::unexpected(std::move(e));
  }
  // The right secret of someone who is not an owner proves nothing here.
  if (!user->is_owner) return std::unexpected(AppError::owner_only());
  return {};
}

Answer sign_out_clinic(App& app, const LeaveProof& proof) {
  auto state = state_of(app);
  if (!state) return std::unexpected(std::move(state.error()));
  // Nothing changes, the session included, until the proof holds.
  if (auto proven = check_leave_proof(**state, proof); !proven) return std::unexpected(std::move(proven.error()));
  // Signed out first, so the user is out even when the marker cannot be written.
  clear_session_user(**state);
  auto written = write_sign_out_marker((*state)->data_dir);
  if (!written) return std::unexpected(std::move(written.error()));
  return nullptr;
}

void auth_login(App& app, Invocation& call) {
  auto username = read_arg<std::string>(call, "username");
  if (!username) return;
  auto secret = read_arg<std::string>(call, "secret");
  if (!secret) return;
  answer_from_blocking(app, std::move(call.reply),
                       [&app, username = std::move(*username), secret = std::move(*secret)] {
                         return login(app, username, secret);
                       });
}

void auth_login_choices(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app] { return login_choices(app); });
}

void auth_lock(App& app, Invocation& call) {
  auto state = state_of(app);
  if (!state) return call.reply.reject(std::move(state.error()));
  lock_session(**state);
  call.reply.resolve(nullptr);
}

void auth_unlock(App& app, Invocation& call) {
  auto secret = read_arg<std::string>(call, "secret");
  if (!secret) return;
  answer_from_blocking(app, std::move(call.reply),
                       [&app, secret = std::move(*secret)] { return unlock(app, secret); });
}

void session_touch(App& app, Invocation& call) {
  auto state = state_of(app);
  if (!state) return call.reply.reject(std::move(state.error()));
  AppState& s = **state;
  const MonoTime now = s.clocks.monotonic();
  auto user = check_session_idle(s.session_mutex, s.session, now);
  if (!user) return call.reply.reject(std::move(user.error()));
  {
    std::lock_guard lock(s.session_mutex);
    if (s.session.user) s.session.last_activity = now;
  }
  call.reply.resolve(nullptr);
}

void auth_logout(App& app, Invocation& call) {
  answer_from_blocking(app, std::move(call.reply), [&app]() -> Answer {
    auto state = state_of(app);
    if (!state) return std::unexpected(std::move(state.error()));
    clear_session_user(**state);
    return nullptr;
  });
}

void auth_sign_out_clinic(App& app, Invocation& call) {
  auto username = read_optional_arg<std::string>(call, "username");
  if (!username) return;
  auto secret = read_optional_arg<std::string>(call, "secret");
  if (!secret) return;
  auto code = read_optional_arg<std::string>(call, "recoveryCode");
  if (!code) return;
  LeaveProof proof{std::move(*username), std::move(*secret), std::move(*code)};
  answer_from_blocking(app, std::move(call.reply),
                       [&app, proof = std::move(proof)] { return sign_out_clinic(app, proof); });
}

}  // namespace

std::vector<CommandEntry> auth_commands() {
  return {
      {"auth_login", CommandMode::Async, auth_login},
      {"auth_login_choices", CommandMode::Async, auth_login_choices},
      {"auth_lock", CommandMode::Async, auth_lock},
      {"auth_unlock", CommandMode::Async, auth_unlock},
      {"session_touch", CommandMode::Async, session_touch},
      {"auth_logout", CommandMode::Async, auth_logout},
      {"auth_sign_out_clinic", CommandMode::Async, auth_sign_out_clinic},
  };
}

}  // namespace vx::app
