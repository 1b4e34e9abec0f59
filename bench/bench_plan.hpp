#pragma once
// The query plan of a statement as SQLite chose it, one line per step, so a
// benchmark shows which index each of its reads takes.

#include <cstdio>
#include <string>

#include "vx/db/store/sqlite.hpp"

namespace vx::bench {

// Prints "  plan: <detail>" for each step of `sql`'s plan on `conn`; nothing
// when the statement does not prepare.
inline void print_plan(vx::db::Connection& conn, const std::string& sql) {
  auto st = conn.prepare("EXPLAIN QUERY PLAN " + sql);
  if (!st) return;
  while (auto row = st->step()) {
    if (!*row) break;
    std::printf("  plan: %s\n", st->column_text(3).c_str());
  }
}

}  // namespace vx::bench
