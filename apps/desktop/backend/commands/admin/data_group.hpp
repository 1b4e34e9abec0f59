#pragma once
// The commands of the data group, by file; data_commands() joins them.

#include <vector>

#include "dispatch/dispatcher.hpp"

namespace vx::app {

// audit_list, trash_list, trash_restore.
std::vector<CommandEntry> audit_trash_commands();
// categories_list, categories_create, categories_update, categories_delete.
std::vector<CommandEntry> categories_commands();

}  // namespace vx::app
