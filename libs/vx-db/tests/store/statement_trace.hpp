#pragma once
// A trace of the statements a connection runs, and their query plans: to see
// which words a query looked up, and that a read finds its rows through an
// index rather than a walk of a table that grows with the clinic's years.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/sqlite.hpp"

namespace vx::db::testing {

// Every statement (not trigger step) a connection starts while it lives, with
// its parameters written in.
class StatementTrace {
 public:
  explicit StatementTrace(Connection& conn) : conn_(conn) {
    sqlite3_trace_v2(conn_.raw(), SQLITE_TRACE_STMT, &StatementTrace::on_statement, this);
  }
  ~StatementTrace() { sqlite3_trace_v2(conn_.raw(), 0, nullptr, nullptr); }
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;

  const std::vector<std::string>& statements() const { return statements_; }
  // The statements whose text contains `part`.
  std::vector<std::string> containing(std::string_view part) const {
    std::vector<std::string> out;
    for (const auto& s : statements_)
      if (s.find(part) != std::string::npos) out.push_back(s);
    return out;
  }

 private:
  static int on_statement(unsigned, void* self, void* stmt, void* sql) {
    const char* text = static_cast<const char*>(sql);
    if (text && text[0] == '-' && text[1] == '-') return 0;  // a trigger's step
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    static_cast<StatementTrace*>(self)->statements_.emplace_back(expanded ? expanded : text);
    sqlite3_free(expanded);
    return 0;
  }
  Connection& conn_;
  std::vector<std::string> statements_;
};

// The lines of EXPLAIN QUERY PLAN of `sql`, its parameters left unbound.
inline std::vector<std::string> query_plan(Connection& conn, const std::string& sql) {
  std::vector<std::string> lines;
  auto st = conn.prepare("EXPLAIN QUERY PLAN " + sql);
  EXPECT_TRUE(st) << (st ? "" : st.error().describe()) << "\n" << sql;
  if (!st) return lines;
  for (;;) {
    auto row = st->step();
    if (!row || !*row) break;
    lines.push_back(st->column_text(3));
  }
  return lines;
}

// The plan steps of `statements` that walk the whole of `table` (or its
// whole index), named by the table or by an alias the statement gives it.
inline std::vector<std::string> scans_of(Connection& conn, const std::vector<std::string>& statements,
                                         const std::string& table) {
  static const std::set<std::string> kNotAliases = {"where", "join", "on", "set", "left", "inner", "cross",
                                                    "order", "group", "limit", "indexed", "not", "values", "as"};
  const auto word_at = [](const std::string& s, std::size_t at) {
    std::size_t end = at;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_')) ++end;
    return s.substr(at, end - at);
  };
  std::vector<std::string> found;
  for (const std::string& sql : statements) {
    std::set<std::string> names;
    for (std::size_t at = sql.find(table); at != std::string::npos; at = sql.find(table, at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(sql[at - 1])) || sql[at - 1] == '_')) continue;
      if (word_at(sql, at) != table) continue;
      names.insert(table);
      std::size_t next = at + table.size();
      while (next < sql.size() && sql[next] == ' ') ++next;
      std::string alias = word_at(sql, next);
      std::string lower;
      for (char c : alias) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "as") {
        next += alias.size();
        while (next < sql.size() && sql[next] == ' ') ++next;
        alias = word_at(sql, next);
        lower.clear();
        for (char c : alias) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      if (!alias.empty() && !kNotAliases.contains(lower)) names.insert(alias);
    }
    if (names.empty()) continue;
    for (const std::string& step : query_plan(conn, sql)) {
      if (!step.starts_with("SCAN ")) continue;
      if (names.contains(word_at(step, 5))) found.push_back(step + "  <-  " + sql);
    }
  }
  return found;
}

}  // namespace vx::db::testing
