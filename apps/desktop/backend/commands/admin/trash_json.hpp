#pragma once
// The trash list's rows as reply JSON.

#include <nlohmann/json.hpp>

#include "vx/db/admin/trash.hpp"

namespace vx::app {

// {tbl, id, label, deletedAt, deletedBy, deletedByName}, absent values as null.
nlohmann::ordered_json trash_item_to_json(const vx::db::TrashItem& item);

}  // namespace vx::app
