/*
 * Keeps the signed-in user, the idle lock and the throttle on attempts in one SessionState guarded
 * by session_mutex. Signing in or resuming restarts the idle clock, and the idle check turns too
 * long a pause into a lock that stays until one of those two happens. An attempt first passes the
 * throttle, which hands out a slot that counts as pending until it is finished or destroyed. These
 * functions take the mutex themselves, and it is not recursive, so none may be called with it
 * held.
 */
#include "state/session.hpp"

#include <algorithm>

#include "state/app_state.hpp"

namespace vx::app {

namespace {

// Whole seconds from `instant` to `now`; none when `instant` lies after now.
std::optional<std::int64_t> age_seconds(MonoTime instant, MonoTime now) {
  // Callers read a missing age as recent: such a failure is kept and the cooldown still applies.
  if (instant > now) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(now - instant).count();
}

}  // namespace

// Copies field by field, so a field added to User keeps its default in the copies until it is
// listed here too.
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
  // An activity time ahead of `now` counts as no idle time. The check does not renew last_activity
  // itself.
  const auto elapsed = session.last_activity < now ? now - session.last_activity : MonoTime::duration::zero();
  // The limit itself is still allowed: with 600 seconds set, exactly 600 idle stays open and
  // anything longer locks.
  if (elapsed > session.auto_lock) {
    session.locked = true;
    return std::unexpected(AppError::locked());
  }
  return clone_user(*session.user);
}

void start_session(AppState& state, vx::db::User user, MonoTime now) {
  std::lock_guard lock(state.session_mutex);
  state.session.user = std::move(user);
  state.session.last_activity = now;
  state.session.locked = false;
  state.session.locked_by_lost_window = false;
  state.session.failed_attempts.clear();
}

std::expected<vx::db::User, AppError> resume_session(AppState& state, MonoTime now) {
  std::lock_guard lock(state.session_mutex);
  SessionState& s = state.session;
  if (!s.user) return std::unexpected(AppError::not_authenticated());
  s.locked = false;
  s.locked_by_lost_window = false;
  s.last_activity = now;
  s.failed_attempts.clear();
  return clone_user(*s.user);
}

void clear_session_user(AppState& state) {
  // Declared before the lock guard, so the old user is destroyed only after the mutex has been
  // released.
  std::optional<vx::db::User> dropped;
  std::lock_guard lock(state.session_mutex);
  dropped.swap(state.session.user);
  state.session.locked_by_lost_window = false;
}

void lock_session(AppState& state) {
  std::lock_guard lock(state.session_mutex);
  if (state.session.user) state.session.locked = true;
}

void lock_session_for_lost_window(AppState& state) {
  std::lock_guard lock(state.session_mutex);
  if (!state.session.user) return;
  state.session.locked = true;
  state.session.locked_by_lost_window = true;
}

bool session_locked_by_lost_window(AppState& state) {
  std::lock_guard lock(state.session_mutex);
  return state.session.user && state.session.locked && state.session.locked_by_lost_window;
}

void replace_session_user(AppState& state, vx::db::User fresh) {
  std::lock_guard lock(state.session_mutex);
  // The id is compared because the session may have ended or passed to another user since `fresh`
  // was read.
  if (state.session.user && state.session.user->id == fresh.id) state.session.user = std::move(fresh);
}

void set_session_auto_lock(AppState& state, std::chrono::nanoseconds auto_lock) {
  std::lock_guard lock(state.session_mutex);
  state.session.auto_lock = auto_lock;
}

std::optional<SessionUser> session_user_with_lock(AppState& state, MonoTime now) {
  // The idle check runs first and releases the mutex before it is taken again below; it may itself
  // set the lock. The user can be gone in between, hence the second test.
  const bool locked = [&] {
    auto checked = check_session_idle(state.session_mutex, state.session, now);
    return !checked && checked.error().kind() == AppErrorKind::Locked;
  }();
  std::lock_guard lock(state.session_mutex);
  if (!state.session.user) return std::nullopt;
  return SessionUser{clone_user(*state.session.user), locked};
}

std::optional<SessionInfo> session_status(AppState& state) {
  auto current = session_user_with_lock(state, state.clocks.monotonic());
  if (!current) return std::nullopt;
  std::chrono::nanoseconds auto_lock;
  {
    std::lock_guard lock(state.session_mutex);
    auto_lock = state.session.auto_lock;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(auto_lock).count();
  // Part minutes are dropped: 90 seconds is reported as 1, and 59 as 0.
  const auto minutes = std::clamp<std::int64_t>(seconds / 60, 0, UINT32_MAX);
  return SessionInfo{std::move(current->user), current->locked, static_cast<std::uint32_t>(minutes)};
}

// The moved-from slot is left with a null state, so its destructor does nothing and the attempt
// ends only once.
AttemptSlot::AttemptSlot(AttemptSlot&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), at_(other.at_) {}

// A slot dropped without a recorded failure just stops being pending.
AttemptSlot::~AttemptSlot() { finish(false); }

void AttemptSlot::record_failed_attempt() { finish(true); }

void AttemptSlot::finish(bool failed) {
  if (!state_) return;
  std::lock_guard lock(state_->session_mutex);
  SessionState& s = state_->session;
  // Slots are matched by start time alone; two begun at the same instant are interchangeable, and
  // each removes one entry.
  if (auto it = std::find(s.pending_attempts.begin(), s.pending_attempts.end(), at_); it != s.pending_attempts.end()) {
    s.pending_attempts.erase(it);
  }
  // The failure is dated from the attempt's start, not from the moment it was found to be wrong.
  if (failed) s.failed_attempts.push_back(at_);
  state_ = nullptr;
}

std::expected<AttemptSlot, AppError> check_attempt_throttle(AppState& state, MonoTime now) {
  std::lock_guard lock(state.session_mutex);
  SessionState& s = state.session;
  std::erase_if(s.failed_attempts, [now](MonoTime t) {
    auto age = age_seconds(t, now);
    return age && *age >= kAttemptWindow.count();
  });
  // Attempts still being verified count as failures until they end.
  if (s.failed_attempts.size() + s.pending_attempts.size() >= kAttemptLimit) {
    // At the limit the wait runs from the newest start, failed or pending. Once the cooldown has
    // passed, one more attempt is let through although the count is still at the limit, and its
    // own start begins the wait anew.
    MonoTime newest = MonoTime::min();
    for (MonoTime t : s.failed_attempts) newest = std::max(newest, t);
    for (MonoTime t : s.pending_attempts) newest = std::max(newest, t);
    auto age = age_seconds(newest, now);
    if (!age || *age < kAttemptCooldown.count()) return std::unexpected(AppError::too_many_attempts());
  }
  // Added under the same lock as the count, so parallel attempts cannot all pass on one old count.
  s.pending_attempts.push_back(now);
  return AttemptSlot(state, now);
}

}  // namespace vx::app
