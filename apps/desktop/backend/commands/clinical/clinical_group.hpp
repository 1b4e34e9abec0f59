#pragma once
// The commands of visits and the dental chart, by file; the group's table,
// clinical_commands(), joins them.

#include <utility>
#include <vector>

#include "dispatch/dispatcher.hpp"
#include "commands/shared/user_write.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {


// visit_create, visit_set_status, visit_update, visit_delete.
std::vector<CommandEntry> visit_write_commands();
// visits_list, visit_get, visit_for_appointment, visits_current.
std::vector<CommandEntry> visit_query_commands();
// chart_meta, chart_get, chart_history.
std::vector<CommandEntry> chart_commands();
// finding_add, finding_update, finding_remove.
std::vector<CommandEntry> finding_commands();
// performed_record, performed_undo_preview, performed_undo.
std::vector<CommandEntry> performed_commands();

}  // namespace vx::app

namespace vx::app {
// images_import, image_save_copy, images_for_visit, images_for_patient,
// image_read, image_update, image_delete.
std::vector<CommandEntry> image_commands();
}  // namespace vx::app
