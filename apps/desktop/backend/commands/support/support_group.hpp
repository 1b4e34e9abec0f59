#pragma once
// The support and update commands by file; the group's table,
// support_commands(), joins them.

#include <vector>

#include "dispatch/dispatcher.hpp"

namespace vx::app {

// update_status, update_ack_updated, update_check, update_schedule,
// update_install_now.
std::vector<CommandEntry> update_commands();

// diag_preview, diag_save, diag_send.
std::vector<CommandEntry> diag_report_commands();

// diag_crash, diag_dismiss_crash, help_open_pdf, diag_open_logs.
std::vector<CommandEntry> crash_help_commands();

}  // namespace vx::app
