#pragma once
// The service's schema, created and moved forward at start: numbered SQL
// files (apps/cloud/schema/NNN_name.sql, carried in the program), each
// applied once in its own transaction and recorded in "schema_version".
// Several processes starting at once take turns through an advisory lock.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "pg.hpp"

namespace vx::cloudsvc {

struct Migration {
  std::int64_t version;
  const char* name;
  const char* sql;
};

// Every migration the program carries, in order.
const std::vector<Migration>& schema_migrations();

// Applies the migrations the database lacks; the version it ends at. A
// database newer than the program is refused.
std::expected<std::int64_t, PgError> migrate(PgConnection& conn, const std::vector<Migration>& migrations);

}  // namespace vx::cloudsvc
