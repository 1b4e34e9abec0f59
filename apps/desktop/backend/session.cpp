/*
 * Hands out a copy of the signed-in user while the session is open and locks it after too long a
 * rest. The tests run in order: no user, already locked, idle too long.
 */
#include "session.hpp"

namespace vx::app {

vx::db::User clone_user(const vx::db::User& user) {
  vx::db::User copy;
  copy.id = user.id;
  copy.username = user.username;
  copy.display_name_ar = user.display_name_ar;
  copy.display_name_en = user.display_name_en;
  copy.secret_kind = user.secret_kind;
  copy.is_owner = user.is_owner;
  copy.active = user.active;
  copy.preferred_language = user.preferred_language;
  return copy;
}

std::expected<vx::db::User, AppError> check_session_idle(std::mutex& mutex, SessionState& session, MonoTime now) {
  std::lock_guard lock(mutex);
  if (!session.user) return std::unexpected(AppError::not_authenticated());
  if (session.locked) return std::unexpected(AppError::locked());
  // A last activity later than `now` counts as no idle time, never as a negative span. The limit
  // itself still passes: with 900 seconds, exactly 900 is accepted.
  const auto elapsed = session.last_activity < now ? now - session.last_activity : MonoTime::duration::zero();
  if (elapsed > session.auto_lock) {
    session.locked = true;
    return std::unexpected(AppError::locked());
  }
  return clone_user(*session.user);
}

}  // namespace vx::app
