#pragma once
// The commands of first-run setup and the screens around it, by file; the
// group's table, setup_commands(), joins them.

#include <expected>
#include <memory>
#include <vector>

#include "state/app_state.hpp"
#include "commands/shared/state_access.hpp"
#include "dispatch/dispatcher.hpp"
#include "vx/db/clinic/org_keys.hpp"

namespace vx::app {

// setup_create_org.
std::vector<CommandEntry> first_run_commands();
// recovery_sheet, recovery_confirm, recovery_skip, recovery_save.
std::vector<CommandEntry> recovery_sheet_commands();
// Asks where to save `sheet` as its self-printing file, in a dialog titled
// `title` proposing `file_name`, and writes it there; answers the path, or
// null when the dialog is cancelled. Also used for a new recovery code's
// sheet, which the security card offers once.
void save_recovery_sheet_file(App& app, std::shared_ptr<Reply> reply, vx::db::RecoverySheet sheet, std::string title,
                              std::string file_name);
// bootstrap.
std::vector<CommandEntry> bootstrap_commands();
// set_ui_language.
std::vector<CommandEntry> ui_language_commands();
// auth_reset_owner_secret.
std::vector<CommandEntry> owner_reset_commands();
// vault_recover, vault_backups, vault_restore_backup.
std::vector<CommandEntry> vault_commands();
// onboarding_status, onboarding_set_dismissed.
std::vector<CommandEntry> onboarding_commands();

}  // namespace vx::app
