/*
 * Runs one update check through to its recorded result and turns the shared update state into the
 * status answer. check_for_update builds an updater on the blocking pool, asks it for a release
 * and passes the result to the record functions, which each take updates_mutex for themselves.
 * Only then is the snapshot taken for the callback, so that the answer already reflects the check.
 */
#include "updater/update_check.hpp"

#include "updater/update_error_kind.hpp"
#include "vx/diag/log.hpp"

namespace vx::app {

UpdateStatus update_status_snapshot(App& app) {
  AppState& state = app_state(app);
  const bool configured = updater_configured(updater_shell(app)->settings);
  std::lock_guard lock(state.updates_mutex);
  const UpdateState& u = state.updates;
  // A schedule counts only while a release is pending: with the flag set and pending null, this
  // reports false.
  return UpdateStatus{.current_version = state.app_version,
                      .configured = configured,
                      .available = u.available,
                      .scheduled_on_close = u.scheduled_on_close && u.pending != nullptr,
                      .last_check_ms = u.last_check_ms,
                      .last_error = u.last_error,
                      .just_updated = u.just_updated,
                      .installed = u.installed};
}

// JSON that is no object, such as [1], goes whole into both languages, as plain text does. The
// object {"en":"Fixes"} gives "Fixes" and an empty Arabic text; neither language falls back to the
// other.
ReleaseNotes split_release_notes(const std::optional<std::string>& notes) {
  if (!notes) return {};
  // The false turns a parse failure into a discarded value instead of an exception.
  const nlohmann::json value = nlohmann::json::parse(*notes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return {*notes, *notes};
  const auto text_of = [&value](const char* key) {
    auto it = value.find(key);
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return {text_of("en"), text_of("ar")};
}

void record_installed(AppState& state, bool installed) {
  std::lock_guard lock(state.updates_mutex);
  state.updates.installed = installed;
}

// A failure changes only the check time and last_error, so a release found earlier stays available
// and pending with its schedule. Finding none clears all three; finding one replaces the release
// but leaves scheduled_on_close as it was.
void record_check_outcome(AppState& state, std::int64_t start_ms, const CheckOutcome& outcome) {
  using vx::diag::LogLevel;
  std::lock_guard lock(state.updates_mutex);
  UpdateState& u = state.updates;
  u.last_check_ms = start_ms;
  if (!outcome) {
    const std::string_view kind = classify_update_error(outcome.error());
    vx::diag::log_write(LogLevel::Warn, "update", update_failure_line("check failed", outcome.error()));
    // A release that does not verify is no connection problem: the user is told which it was.
    u.last_error = kind == "signature" ? "update_signature" : "update_offline";
    return;
  }
  u.last_error.reset();
  const std::shared_ptr<const ReleaseHandle>& found = *outcome;
  if (!found) {
    u.available.reset();
    u.pending.reset();
    u.scheduled_on_close = false;
    return;
  }
  const vx::platform::FeedRelease& r = found->release;
  ReleaseNotes notes = split_release_notes(r.notes);
  vx::diag::log_write(LogLevel::Info, "update", "available version=" + r.version);
  u.available = AvailableUpdate{r.version, std::move(notes.en), std::move(notes.ar), r.date_text};
  u.pending = found;
}

void check_for_update(App& app, std::function<void(UpdateStatus)> done) {
  std::shared_ptr<AppState> state = try_app_state(app);
  std::shared_ptr<UpdaterShell> shell = updater_shell(app);
  if (!updater_configured(shell->settings)) {
    done(update_status_snapshot(app));
    return;
  }
  const std::int64_t start_ms = state->clocks.wall_ms();
  app.runtime().spawn_blocking([&app, state, shell, start_ms, done = std::move(done)]() mutable {
    // Stays empty unless a release was found; the value recorded by an earlier check is then kept.
    std::optional<bool> installed;
    CheckOutcome outcome = [&]() -> CheckOutcome {
      try {
        auto updater = shell->build(shell->settings, kUpdaterTimeout);
        if (!updater) return std::unexpected(std::move(updater.error()));
        auto found = (*updater)->check();
        // Whether a release could be installed here, so that the interface
        // offers no install a copy outside an installation would refuse.
        if (found && *found) installed = !(*updater)->cannot_install();
        return found;
      } catch (const std::exception& e) {
        // An exception takes the path of a returned failure: its text is classified and logged,
        // and the callback still runs.
        return std::unexpected(std::string(e.what()));
      }
    }();
    record_check_outcome(*state, start_ms, outcome);
    if (installed) record_installed(*state, *installed);
    app.runtime().spawn([&app, done = std::move(done)] { done(update_status_snapshot(app)); });
  });
}

}  // namespace vx::app
