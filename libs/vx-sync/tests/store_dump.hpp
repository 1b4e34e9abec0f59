#pragma once
// The canonical dump of a store that converged stores must share: every
// registry table, every column with its kind, rows by id. Shared by the sync
// tests and the cloud service's benchmark.

#include <string>

#include "vx/db/store/db.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/sync/merge.hpp"
#include "vx/sync/sync_values.hpp"

namespace vx::sync::testing {

inline std::string value_text(const vx::db::Statement& st, int col) {
  auto v = read_sync_value(st, col);
  if (!v) return "<bad>";
  switch (v->index()) {
    case 0: return "NULL";
    case 1: return "i" + std::to_string(std::get<std::int64_t>(*v));
    case 2: return "t'" + std::get<std::string>(*v) + "'";
    default: return "b" + lost_value_json(*v);
  }
}

// Every row of `sql`'s result, one line each, every column with its kind.
inline std::string dump_query(vx::db::Connection& c, const std::string& sql) {
  std::string out;
  auto st = c.prepare(sql);
  if (!st) return "ERROR " + st.error().describe();
  for (;;) {
    auto row = st->step();
    if (!row) return out + "ERROR " + row.error().describe();
    if (!*row) break;
    for (int i = 0; i < st->column_count(); ++i) out += st->column_name(i) + "=" + value_text(*st, i) + " ";
    out += "\n";
  }
  return out;
}

// Every registry table, every column, rows by id.
inline std::string dump_registry(vx::db::Db& db) {
  auto c = db.lock_reader();
  std::string out;
  for (const vx::db::TableSpec& t : vx::db::TABLES)
    out += "[" + std::string(t.name) + "]\n" + dump_query(*c, "SELECT * FROM \"" + std::string(t.name) + "\" ORDER BY id");
  return out;
}

}  // namespace vx::sync::testing
