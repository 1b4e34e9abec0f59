#pragma once
// The commands of first-run setup and the screens around it, by file; the
// group's table, setup_commands(), joins them.

#include <expected>
#include <memory>
#include <vector>

#include "state/app_state.hpp"
#include "dispatch/dispatcher.hpp"

namespace vx::app {

// The registered state for a command's blocking work; its absence is a
// programming error that ends the work with Internal.
inline std::expected<std::shared_ptr<AppState>, AppError> state_or_internal(App& app) {
  if (auto state = try_app_state(app)) return state;
  return std::unexpected(AppError::internal("the application state is not registered"));
}

// setup_create_org.
std::vector<CommandEntry> first_run_commands();
// recovery_sheet, recovery_confirm, recovery_skip, recovery_save.
std::vector<CommandEntry> recovery_sheet_commands();
// bootstrap.
std::vector<CommandEntry> bootstrap_commands();
// set_ui_language.
std::vector<CommandEntry> ui_language_commands();
// auth_reset_owner_secret.
std::vector<CommandEntry> owner_reset_commands();
// vault_recover.
std::vector<CommandEntry> vault_commands();
// onboarding_status, onboarding_set_dismissed.
std::vector<CommandEntry> onboarding_commands();

}  // namespace vx::app
