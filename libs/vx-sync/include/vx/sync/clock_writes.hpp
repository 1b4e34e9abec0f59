#pragma once
// The clock entries a batch apply writes, held back and written a chunk at a
// time in key order with many entries to a statement: one statement per
// entry spent most of an apply's time in statement overhead and in page
// splits of entries arriving out of order. The entries stand in sync_clock
// only after a flush, so whoever reads a row's clocks flushes first when the
// row has entries held here.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync {

class ClockWrites {
 public:
  // Holds the entry of (table, row_id, change.col) from `change`. Nothing is
  // copied: the texts must live until the next flush (a chunk's rows do, as
  // it is flushed before the next one is read; table names come from the
  // registry).
  void add(std::string_view table, std::string_view row_id, const ColChange& change);
  // The same for an entry the apply made itself, whose texts are kept here.
  void add_owned(std::string_view table, std::string row_id, ColChange change);

  // Whether an entry of the row is held.
  bool holds_row(std::string_view table, std::string_view row_id) const;

  // Writes every held entry over the one in sync_clock (of a key held twice,
  // the last one), then holds nothing.
  vx::db::DbResult<void> flush(vx::db::Connection& conn);

 private:
  struct Entry {
    std::string_view table, row_id, col, hlc, device;
    std::int64_t seq = 0;
  };
  std::vector<Entry> entries_;
  std::deque<std::string> owned_row_ids_;
  std::deque<ColChange> owned_changes_;
  std::unordered_set<std::string> rows_;  // table, a NUL, the row id
  std::vector<std::string> sql_;          // the statement of n entries at [n]
};

}  // namespace vx::sync
