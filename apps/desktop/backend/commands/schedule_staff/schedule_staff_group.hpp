#pragma once
// The commands of the clinic's schedule, staff and catalogue, by file; the
// group's table, schedule_staff_commands(), joins them. With what the
// files share: the one soft delete of a live row and the decoding of an
// unsigned integer member.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/shared/record_args.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/scheduling/doctors.hpp"

namespace vx::app {

// schedule_weekly, schedule_set_weekly, exceptions_list, exception_save,
// exception_delete.
std::vector<CommandEntry> schedule_commands();

// doctors_list, doctor_save, doctor_delete, doctor_for_me, branches_list,
// chairs_list, chair_save, chair_delete.
std::vector<CommandEntry> staff_commands();

// procedures_list, procedure_save, procedure_delete, procedure_categories_list,
// procedure_category_save, procedure_category_delete, procedures_load_starter.
std::vector<CommandEntry> catalog_commands();

// templates_list, template_save, template_delete, template_builtin_reminder.
std::vector<CommandEntry> template_commands();

// Soft-deletes the live row `id` of `table` in one write transaction of
// `user_id`; null on success, NotFound when no live row has that id,
// Forbidden (before the transaction) on a device without an organisation.
std::expected<nlohmann::ordered_json, AppError> delete_live_row(vx::db::Db& db, const std::string& user_id,
                                                                std::string_view table, const std::string& id);

// doctor_save's write: save_doctor in one write transaction of `user_id`; the
// doctor's id as a JSON string.
std::expected<nlohmann::ordered_json, AppError> save_doctor_work(vx::db::Db& db, const std::string& user_id,
                                                                 const std::optional<std::string>& id,
                                                                 const vx::db::DoctorInput& input);

}  // namespace vx::app
