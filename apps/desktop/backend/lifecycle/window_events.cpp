#include "lifecycle/window_events.hpp"

#include "backup/exit_backup.hpp"
#include "updater/install_update.hpp"

namespace vx::app {

CloseDecision on_main_window_event(App& app, const WindowEvent& event) {
  if (event.window != "main" || event.kind != WindowEvent::Kind::CloseRequested) return CloseDecision::Proceed;
  // An update scheduled for the close comes first; the program then ends
  // whatever the install's outcome.
  if (spawn_install_on_close(app)) return CloseDecision::KeepOpen;
  // Without a thread for the backup the close goes ahead without it.
  if (exit_backup_wanted(app) && start_exit_backup(app)) return CloseDecision::KeepOpen;
  return CloseDecision::Proceed;
}

}  // namespace vx::app
