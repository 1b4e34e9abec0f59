/*
 * Keeps idle prepared statements by SQL text for reuse. take moves a statement out to the caller,
 * and give_back puts it at the front of a list whose last entry is finalised once the capacity is
 * passed. The index keys are views of the text in the list nodes, so an index entry must go before
 * its node does.
 */
#include "vx/db/store/statement_cache.hpp"

#include <sqlite3.h>

namespace vx::db {

StatementCache::~StatementCache() { clear(); }

std::pair<sqlite3_stmt*, std::string> StatementCache::take(std::string_view sql) {
  auto hit = index_.find(sql);
  if (hit == index_.end()) return {nullptr, std::string()};
  auto it = hit->second;
  index_.erase(hit);
  std::pair<sqlite3_stmt*, std::string> out{it->stmt, std::move(it->sql)};
  idle_.erase(it);
  return out;
}

void StatementCache::give_back(std::string sql, std::uint64_t generation, sqlite3_stmt* stmt) {
  if (!stmt) return;
  // A caller that failed part-way may leave a step unfinished or values bound:
  // the next one must start from nothing.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (generation != generation_ || capacity_ == 0) {
    sqlite3_finalize(stmt);
    return;
  }
  idle_.push_front(Idle{std::move(sql), stmt});
  index_.emplace(std::string_view(idle_.front().sql), idle_.begin());
  if (idle_.size() > capacity_) {
    auto last = std::prev(idle_.end());
    erase_index(last);
    sqlite3_finalize(last->stmt);
    idle_.erase(last);
  }
}

// Several idle statements can share one SQL text, so the entry is found by its node.
void StatementCache::erase_index(std::list<Idle>::iterator it) {
  auto [first, end] = index_.equal_range(std::string_view(it->sql));
  for (auto i = first; i != end; ++i) {
    if (i->second == it) {
      index_.erase(i);
      return;
    }
  }
}

void StatementCache::clear() {
  index_.clear();
  for (Idle& idle : idle_) sqlite3_finalize(idle.stmt);
  idle_.clear();
  // Statements still lent out now carry an old generation.
  ++generation_;
}

}  // namespace vx::db
