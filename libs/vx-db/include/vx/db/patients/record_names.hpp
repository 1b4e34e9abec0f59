#pragma once
// The Arabic and English names of one patient, doctor or procedure, read by
// id whether the row is live or in the trash (a text that names a record
// keeps showing it after the record was deleted).

#include <optional>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

enum class NamedTable { Patients, Doctors, Procedures };

struct RecordNames {
  std::optional<std::string> ar;
  std::optional<std::string> en;
};

// The names of the row with `id` on the connection the caller holds; none
// when there is no such row. NULL names are absent.
DbResult<std::optional<RecordNames>> find_record_names(Connection& conn, NamedTable table, std::string_view id);

}  // namespace vx::db
