#pragma once
// The signed-in session of this device: who is signed in, when they were last
// active, whether the screen is locked, how long idleness is tolerated, and
// the recent failed attempts to prove a secret, with the throttle every
// secret-proving command passes. Nothing of it is stored: every process
// starts signed out with no failures. SessionState is guarded by the
// application state's `session_mutex`; every operation here takes that mutex
// itself for a short in-memory step and never holds it across a database call
// or a secret verification. All instants are monotonic.

#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <vector>

#include "app/app_error.hpp"
#include "vx/db/clinic/users.hpp"

namespace vx::app {

struct AppState;

using MonoTime = std::chrono::steady_clock::time_point;

// The idle limit until the clinic's own setting is known.
inline constexpr std::chrono::nanoseconds kDefaultAutoLock = std::chrono::seconds(900);

// The throttle: this many failures within the window close every
// secret-proving command until the newest of them is this old.
inline constexpr std::size_t kAttemptLimit = 5;
inline constexpr std::chrono::seconds kAttemptWindow{300};
inline constexpr std::chrono::seconds kAttemptCooldown{30};

struct SessionState {
  std::optional<vx::db::User> user;
  std::vector<MonoTime> failed_attempts;  // oldest first
  // The instants of attempts that passed the throttle and are still being
  // verified; they count as failures until they end, so attempts sent at the
  // same moment cannot together exceed the limit.
  std::vector<MonoTime> pending_attempts;
  MonoTime last_activity{};
  bool locked = false;
  // The lock was put on when the window's browser ended unasked and the
  // window opened again; it goes with that lock (an unlock, a sign-in or a
  // sign-out), so it is never set on a session that is not locked.
  bool locked_by_lost_window = false;
  std::chrono::nanoseconds auto_lock = kDefaultAutoLock;
};

// The session reply: the signed-in user, the locked flag and the idle limit.
struct SessionInfo {
  vx::db::User user;
  bool locked = false;
  std::uint32_t auto_lock_minutes = 0;

  friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

// Returns a deep copy of `user`.
vx::db::User clone_user(const vx::db::User& user);

// Returns a copy of the signed-in user at `now`; NotAuthenticated without one,
// Locked when the session is locked or has been idle longer than its
// auto-lock duration (which locks it). Never moves the last activity.
std::expected<vx::db::User, AppError> check_session_idle(std::mutex& mutex, SessionState& session, MonoTime now);

// Signs `user` in at `now`: replaces any previous user, unlocks, and empties
// the failed attempts. The auto-lock duration is untouched. Cannot fail.
void start_session(AppState& state, vx::db::User user, MonoTime now);

// Unlocks the signed-in user's session at `now` and empties the failed
// attempts; returns a copy of the user, or NotAuthenticated without one.
std::expected<vx::db::User, AppError> resume_session(AppState& state, MonoTime now);

// Signs the user out; nothing else of the session changes. Cannot fail.
void clear_session_user(AppState& state);

// Locks the signed-in user's session; nothing without one. Cannot fail.
void lock_session(AppState& state);

// Locks the signed-in user's session as the window opens again after its
// browser ended unasked, marking the lock as that one; nothing without a
// user. Cannot fail.
void lock_session_for_lost_window(AppState& state);

// True while the session is locked by lock_session_for_lost_window.
bool session_locked_by_lost_window(AppState& state);

// Puts `fresh` in place of the signed-in user's copy when it is the same
// user (same id); otherwise drops it. Cannot fail.
void replace_session_user(AppState& state, vx::db::User fresh);

// Sets the idle limit after which the session locks. Cannot fail.
void set_session_auto_lock(AppState& state, std::chrono::nanoseconds auto_lock);

// The signed-in user and whether the session is locked at `now` (the idle
// rule is applied first, so a session idle past its limit becomes locked);
// none when nobody is signed in.
struct SessionUser {
  vx::db::User user;
  bool locked = false;
};
std::optional<SessionUser> session_user_with_lock(AppState& state, MonoTime now);

// The session reply at the state's current monotonic instant; none when
// nobody is signed in.
std::optional<SessionInfo> session_status(AppState& state);

// An attempt to prove a secret that the throttle let through. Until it ends
// it counts against the limit; record_failed_attempt turns it into a failure
// at the instant it was let through, and dropping it otherwise lets it go
// without a trace. Move-only; the AppState must outlive it.
class AttemptSlot {
 public:
  AttemptSlot(AttemptSlot&& other) noexcept;
  AttemptSlot& operator=(AttemptSlot&&) = delete;
  AttemptSlot(const AttemptSlot&) = delete;
  AttemptSlot& operator=(const AttemptSlot&) = delete;
  ~AttemptSlot();

  // The instant the throttle let the attempt through.
  MonoTime at() const { return at_; }
  // Records the attempt as a failure at at(); later calls do nothing.
  void record_failed_attempt();

 private:
  friend std::expected<AttemptSlot, AppError> check_attempt_throttle(AppState& state, MonoTime now);
  AttemptSlot(AppState& state, MonoTime at) : state_(&state), at_(at) {}
  void finish(bool failed);
  AppState* state_;
  MonoTime at_;
};

// Lets an attempt to prove a secret through at `now`, or TooManyAttempts when
// the limit is reached and the newest failure (or attempt still in progress)
// is younger than the cooldown. Failures as old as the window are forgotten.
// A refusal records nothing; the caller must then not try the secret.
std::expected<AttemptSlot, AppError> check_attempt_throttle(AppState& state, MonoTime now);

}  // namespace vx::app
