#pragma once
// The treatment plan commands, by file; the group's table, plans_commands(),
// joins them.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_error.hpp"
#include "dispatch/dispatcher.hpp"
#include "vx/db/error.hpp"

namespace vx::app {

using PlanResult = std::expected<nlohmann::ordered_json, AppError>;

// JSON null for a done operation, else its error reply.
inline PlanResult null_or_error(vx::db::DbResult<void> done) {
  if (!done) return std::unexpected(AppError(std::move(done.error())));
  return nullptr;
}

// Reads the record argument `key` with `decode`; a missing key or a record
// that does not decode answers the call with the bridge's text.
template <class Decode>
auto read_record_arg(Invocation& call, const char* key, Decode decode) -> std::optional<typename decltype(decode(
    std::declval<const nlohmann::json&>()))::value_type> {
  auto it = call.args.find(key);
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, key));
    return std::nullopt;
  }
  auto record = decode(*it);
  if (!record) {
    call.reply.reject_bridge(invalid_args_text(call.command, key, record.error()));
    return std::nullopt;
  }
  return std::move(*record);
}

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
