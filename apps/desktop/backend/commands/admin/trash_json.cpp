/*
 * Encodes one trash row for trash_list; its `tbl` and `id` are the two arguments trash_restore
 * takes to bring the row back.
 */
#include "commands/admin/trash_json.hpp"

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json trash_item_to_json(const vx::db::TrashItem& item) {
  return ordered_json{{"tbl", item.tbl},
                      {"id", item.id},
                      {"label", or_null(item.label)},
                      {"deletedAt", item.deleted_at},
                      {"deletedBy", or_null(item.deleted_by)},
                      {"deletedByName", or_null(item.deleted_by_name)}};
}

}  // namespace vx::app
