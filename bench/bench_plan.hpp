#pragma once
// The query plan of a statement as SQLite chose it, one line per step, so a
// benchmark shows which index each of its reads takes.

#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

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

// Runs `run` with `conn` traced, then prints each statement it started
// (trigger steps aside) and its plan.
template <class F>
void print_plans_of(vx::db::Connection& conn, F&& run) {
  std::vector<std::string> statements;
  const auto on_statement = [](unsigned, void* self, void* stmt, void*) -> int {
    const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (text && !(text[0] == '-' && text[1] == '-')) static_cast<std::vector<std::string>*>(self)->emplace_back(text);
    return 0;
  };
  sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_STMT, on_statement, &statements);
  run();
  sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr);
  for (const std::string& sql : statements) {
    std::printf("  %s\n", sql.c_str());
    print_plan(conn, sql);
  }
}

}  // namespace vx::bench
