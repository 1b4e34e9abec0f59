#pragma once
// The doctors' cloud accounts and the doctors' page, by file; the group's
// table, doctors_commands(), joins them.

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "state/app_state.hpp"

namespace vx::app {

// doctor_add, doctor_set_password, doctor_accounts_list, doctor_remove.
std::vector<CommandEntry> doctor_account_commands();
// doctors_set_access, doctors_status.
std::vector<CommandEntry> doctors_access_commands();

// The address the doctors open, the same for every clinic: a build setting
// (QUILLORA_DOCTORS_PAGE_URL may name another, cloud/cloud_client.hpp).
std::string doctors_page_url();

// {enabled, pageUrl, cloudReady, lastPublishedAt} with `enabled` as given;
// unavailable without an open store.
std::expected<nlohmann::ordered_json, AppError> build_doctors_status(AppState& state, bool enabled);

}  // namespace vx::app
