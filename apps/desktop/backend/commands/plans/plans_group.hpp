#pragma once
// The treatment plan commands, by file; the group's table, plans_commands(),
// joins them.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"
#include "commands/shared/record_args.hpp"
#include "dispatch/dispatcher.hpp"
#include "vx/db/store/error.hpp"

namespace vx::app {

using PlanResult = std::expected<nlohmann::ordered_json, AppError>;

// plans_list, plan_get, plan_open_items, plan_tooth_marks.
std::vector<CommandEntry> plan_read_commands();
// plan_create, plan_update, plan_set_status, plan_delete, plan_phase_add,
// plan_phase_rename, plan_phase_delete, plan_phases_reorder.
std::vector<CommandEntry> plan_write_commands();
// plan_item_add, plan_item_update, plan_item_remove, plan_item_set_status.
std::vector<CommandEntry> plan_item_commands();
// plan_item_complete, performed_for_visit, plan_item_decline, plan_item_reconsider.
std::vector<CommandEntry> plan_work_commands();

}  // namespace vx::app
