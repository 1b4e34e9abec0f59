#pragma once
// The trash: the soft-deleted rows of the tables that have a trash label, as
// the trash view unites them, and their restore. Nothing leaves the trash but
// by a restore. Reads lock the reading connection for their statement only;
// the restore runs on the caller's write transaction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct TrashItem {
  std::string tbl;
  std::string id;
  std::optional<std::string> label;
  std::int64_t deleted_at = 0;
  std::optional<std::string> deleted_by;
  std::optional<std::string> deleted_by_name;
};

// Everything in the trash, most recently deleted first, with the deleting
// user's name (also when that user is deleted since).
DbResult<std::vector<TrashItem>> list_trash(Db& db);

// Restores the row `row_id` of `table`; Forbidden "table has no trash" for a
// table without a trash label (nothing touched), NotFound when the row is not
// in the trash, Rule when the table's rules refuse the change.
DbResult<void> restore_from_trash(WriteTx& tx, std::string_view table, std::string_view row_id);

}  // namespace vx::db
