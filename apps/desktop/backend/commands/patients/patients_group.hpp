#pragma once
// The commands of the patient file, by file; the group's table,
// patients_commands(), joins them.

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "state/app_state.hpp"
#include "dispatch/dispatcher.hpp"
#include "commands/shared/request_checks.hpp"
#include "commands/shared/user_write.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/store/write_tx.hpp"
#include "state/state_clock.hpp"
#include "vx/platform/clock.hpp"

namespace vx::app {

// medical_questions, medical_question_save, medical_question_delete,
// medical_question_move, medical_seed_defaults, medical_answers,
// medical_answers_save.
std::vector<CommandEntry> medical_commands();
// alerts_get, alert_save, alert_delete, alerts_acknowledge.
std::vector<CommandEntry> alert_commands();

// patients_search, patients_get, patients_delete, file_number_status.
std::vector<CommandEntry> patient_file_commands();
// patients_create, patients_update.
std::vector<CommandEntry> patient_write_commands();
// patients_check_duplicates, duplicates_list, duplicates_dismiss.
std::vector<CommandEntry> duplicate_commands();
// merge_preview, merge_patients.
std::vector<CommandEntry> merge_commands();
// attachments_add, attachments_list, attachment_read, attachment_save_copy,
// attachment_rename, attachment_delete, blob_fetch.
std::vector<CommandEntry> attachment_commands();

}  // namespace vx::app
