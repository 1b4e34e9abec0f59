#pragma once
// The clinic's branches as listed, default first, and the reader of one row of
// any four-column statement of an id, an Arabic and an English name and a
// flag. The list runs one statement under the reading connection's lock.

#include <optional>
#include <string>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// An id, two optional names (NULL and the empty text absent) and a flag
// (any integer other than 0 is true). A branch's flag is is_default.
struct NamedRow {
  std::string id;
  std::optional<std::string> name_ar;
  std::optional<std::string> name_en;
  bool flag = false;
};

// Steps `st` and reads its row; none after the last row. Fails on a failed
// step or a value of another storage class (text not UTF-8 included).
DbResult<std::optional<NamedRow>> named_row_from_row(Statement& st);

// The live branches by is_default descending, then creation.
DbResult<std::vector<NamedRow>> list_branches(Db& db);

}  // namespace vx::db
