#pragma once
// The clinic's chairs (treatment rooms): creating or updating one `chairs` row
// from the chair form, with the default branch filled in and the display
// order fixed at creation. Runs on the caller's write transaction. And the
// chair list, one statement under the reading connection's lock.


#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"

#include "vx/db/store/error.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct ChairInput {
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<std::string> branch_id;
  bool active = true;
};

// Creates the chair (no id) or updates `chair_id`; the chair's id, or
// "name_required", or NotFound for a missing or deleted row.
DbResult<std::string> save_chair(WriteTx& tx, const std::optional<std::string>& chair_id, const ChairInput& input);

// One chair as listed: NULL and empty optional texts read as absent.
struct Chair {
  std::string id;
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  std::optional<std::string> branch_id;
  bool active = true;
};

// The live chairs (only those whose active is 1 unless `include_inactive`)
// by sort, then creation; a row of the wrong storage class fails the whole list.
DbResult<std::vector<Chair>> list_chairs(Db& db, bool include_inactive);

}  // namespace vx::db
