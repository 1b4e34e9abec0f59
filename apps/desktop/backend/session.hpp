#pragma once
// The signed-in session of this device and the idle rule that locks it.
// Nothing of it is stored: every process starts signed out. SessionState is
// guarded by the application state's `session` mutex; check_session_idle
// takes that mutex itself and holds it only for the check and the copy.

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include <expected>

#include "app_error.hpp"
#include "vx/db/modules/users.hpp"

namespace vx::app {

using MonoTime = std::chrono::steady_clock::time_point;

// The idle limit until the clinic's own setting is known.
inline constexpr std::chrono::nanoseconds kDefaultAutoLock = std::chrono::seconds(900);

struct SessionState {
  std::optional<vx::db::User> user;
  std::vector<MonoTime> failed_attempts;  // for the sign-in throttle
  MonoTime last_activity{};
  bool locked = false;
  std::chrono::nanoseconds auto_lock = kDefaultAutoLock;
};

// Returns a deep copy of `user`.
vx::db::User clone_user(const vx::db::User& user);

// Returns a copy of the signed-in user at `now`; NotAuthenticated without one,
// Locked when the session is locked or has been idle longer than its
// auto-lock duration (which locks it). Never moves the last activity.
std::expected<vx::db::User, AppError> check_session_idle(std::mutex& mutex, SessionState& session, MonoTime now);

}  // namespace vx::app
