#pragma once
// The prepared statements one connection keeps between uses, keyed by their
// text. Preparing a write on a table compiles every trigger of that table into
// it, so the write path takes its fixed statements from here rather than
// preparing them afresh. A statement is lent out whole (never to two callers at
// once) and taken back reset and unbound; emptying the cache (schema change,
// close) also keeps statements lent out before it from coming back.
// Not thread-safe: used only by the thread holding its connection.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

struct sqlite3_stmt;

namespace vx::db {

// Idle statements kept per connection. The registry's write texts are a few
// dozen; the bound only stops a path that builds texts from data from growing
// the cache without limit (a statement with its triggers compiled in can take
// tens of kilobytes).
inline constexpr std::size_t STATEMENT_CACHE_CAPACITY = 128;

class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity = STATEMENT_CACHE_CAPACITY) : capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  // Finalises every idle statement.
  ~StatementCache();

  // An idle statement of exactly `sql` with its key, taken out of the cache;
  // a null statement when none is idle.
  std::pair<sqlite3_stmt*, std::string> take(std::string_view sql);
  // Takes back a statement lent out under `generation`: reset, unbound and most
  // recently used, or finalised when the cache was emptied since it was lent
  // out. The least recently used idle statement goes beyond the capacity.
  void give_back(std::string sql, std::uint64_t generation, sqlite3_stmt* stmt);
  // Finalises every idle statement and starts a new generation.
  void clear();

  std::uint64_t generation() const { return generation_; }
  std::size_t idle_count() const { return idle_.size(); }

 private:
  struct Idle {
    std::string sql;
    sqlite3_stmt* stmt;
  };
  void erase_index(std::list<Idle>::iterator it);

  std::size_t capacity_;
  std::uint64_t generation_ = 0;
  // Most recently used first. The index's keys view the texts held by the list
  // nodes, which never move while indexed.
  std::list<Idle> idle_;
  std::unordered_multimap<std::string_view, std::list<Idle>::iterator> index_;
};

}  // namespace vx::db
