#pragma once
// The spreadsheet commands of migration and re-import by file; the group's
// table, dataio_commands(), joins them.

#include <vector>

#include "dispatch/dispatcher.hpp"

namespace vx::app {

// migrate_preview_date.
std::vector<CommandEntry> preview_date_commands();

// export_run.
std::vector<CommandEntry> export_commands();

// reimport_pick, reimport_apply.
std::vector<CommandEntry> reimport_commands();

}  // namespace vx::app
