#pragma once
// The restore commands' shared steps: the session gate of a restore, the
// remembered pick, and the inspection answer that restore_pick and
// restore_inspect share.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"
#include "state/app_state.hpp"
#include "dispatch/dispatcher.hpp"

namespace vx::app {

// Whether the device holds a clinic, after the gate a restore passes there:
// the open store (`unavailable`), then, only with a clinic, require_owner
// when `owner` else require_session.
std::expected<bool, AppError> restore_session_gate(AppState& state, bool owner);

// The inspection of the remembered file with `code` (none: the head alone
// when a code is needed); the pick takes the code only when the file opened.
// {fileName, needsCode, info, sameOrg, freshInstall}.
std::expected<nlohmann::ordered_json, AppError> inspect_picked_backup(AppState& state,
                                                                      const std::optional<std::string>& code);

// A copy of the remembered pick; `backup_none_chosen` when there is none.
std::expected<RestoreChoice, AppError> copy_choice(AppState& state);

// restore_pick, restore_inspect.
std::vector<CommandEntry> restore_inspect_commands();
// restore_apply.
std::vector<CommandEntry> restore_apply_commands();

// The last component of `path` as text, bytes that are not UTF-8 replaced.
std::string display_file_name(const std::filesystem::path& path);

}  // namespace vx::app
