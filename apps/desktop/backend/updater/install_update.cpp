#include "updater/install_update.hpp"

#include <memory>
#include <optional>
#include <string>

#include "app/exit_status.hpp"
#include "state/app_state.hpp"
#include "updater/pre_update_backup.hpp"
#include "updater/update_check.hpp"
#include "updater/update_error_kind.hpp"
#include "vx/diag/log.hpp"

namespace vx::app {

namespace {

using vx::diag::LogLevel;
using Outcome = std::expected<void, AppError>;
using Done = std::function<void(Outcome)>;

void finish(App& app, Outcome outcome, const std::shared_ptr<Done>& done) {
  {
    AppState& state = app_state(app);
    std::lock_guard lock(state.updates_mutex);
    state.updates.installing = false;
  }
  (*done)(std::move(outcome));
}

void download_and_install(App& app, std::shared_ptr<const ReleaseHandle> release, std::shared_ptr<Done> done) {
  vx::diag::log_write(LogLevel::Info, "update", "downloading");
  std::shared_ptr<UpdaterShell> shell = updater_shell(app);
  run_blocking<Installed>(
      app.runtime(),
      [shell, release]() -> std::expected<Installed, AppError> {
        std::expected<Installed, std::string> installed = [&]() -> std::expected<Installed, std::string> {
          auto updater = shell->build(shell->settings, kUpdaterTimeout);
          if (!updater) return std::unexpected(std::move(updater.error()));
          return (*updater)->download_and_install(
              *release, [] { vx::diag::log_write(LogLevel::Info, "update", "installing"); });
        }();
        if (!installed) {
          const std::string_view kind = classify_update_error(installed.error());
          vx::diag::log_write(LogLevel::Error, "update", update_failure_line("install failed", installed.error()));
          return std::unexpected(AppError::code(kind == "signature" ? "update_signature" : "update_failed"));
        }
        return std::move(*installed);
      },
      [&app, done](std::expected<Installed, AppError> installed) {
        if (!installed) return finish(app, std::unexpected(std::move(installed.error())), done);
        if (installed->relaunch.empty()) return finish(app, {}, done);
        // The new version takes this process over; `installing` stays set
        // until then. The restart is asked first, so that a caller that ends
        // the program on its answer (the close) does not end it instead.
        app.restart_as(std::move(installed->relaunch), std::move(installed->fall_back));
        (*done)({});
      });
}

// Why this program cannot take the release, when its updater says so; an
// updater that cannot be built leaves the answer to the download.
std::optional<std::string> install_refusal(App& app) {
  std::shared_ptr<UpdaterShell> shell = updater_shell(app);
  auto updater = shell->build(shell->settings, kUpdaterTimeout);
  if (!updater) return std::nullopt;
  return (*updater)->cannot_install();
}

}  // namespace

void install_update_now(App& app, std::function<void(Outcome)> done_fn) {
  auto done = std::make_shared<Done>(std::move(done_fn));
  AppState& state = app_state(app);
  std::shared_ptr<const ReleaseHandle> release;
  {
    std::lock_guard lock(state.updates_mutex);
    if (state.updates.installing) return (*done)(std::unexpected(AppError::code("update_busy")));
    if (!state.updates.pending) return (*done)(std::unexpected(AppError::code("update_none")));
    release = state.updates.pending;
    state.updates.installing = true;
  }
  const std::string version = release->release.version;
  run_blocking<bool>(
      app.runtime(),
      [&app, version]() -> std::expected<bool, AppError> {
        // Checked before the backup: a full backup for an install that cannot
        // happen only costs the wait and the disk.
        if (auto refused = install_refusal(app)) {
          vx::diag::log_write(LogLevel::Warn, "update", "not installable: " + *refused);
          vx::diag::log_write(LogLevel::Error, "update", update_failure_line("install failed", *refused));
          // Not a failure to try again later: the status says so from now on.
          record_installed(app_state(app), false);
          return std::unexpected(AppError::code("update_not_installed"));
        }
        auto written = write_pre_update_backup(app, version);
        if (!written) return std::unexpected(std::move(written.error()));
        return true;
      },
      [&app, release, done](std::expected<bool, AppError> backed_up) {
        if (!backed_up) return finish(app, std::unexpected(std::move(backed_up.error())), done);
        download_and_install(app, release, done);
      });
}

bool spawn_install_on_close(App& app) {
  auto state = try_app_state(app);
  if (!state) return false;
  {
    std::lock_guard lock(state->updates_mutex);
    const UpdateState& u = state->updates;
    if (!u.scheduled_on_close || !u.pending || u.installing) return false;
  }
  app.runtime().spawn([&app] {
    install_update_now(app, [&app](Outcome) { app.exit(kExitNormal); });
  });
  return true;
}

}  // namespace vx::app
