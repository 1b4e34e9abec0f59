#pragma once
// The working records of one batch apply: the report it returns (with its
// JSON form, as sync commands answer with it), and the state it carries
// through the merge of every row. Belong to the one thread running the apply.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/core/ids.hpp"
#include "vx/db/store/apply_hooks.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/sync/clock_writes.hpp"
#include "vx/sync/wire.hpp"

namespace vx::sync {

struct ClockAheadWarning {
  std::string device;
  std::int64_t ahead_ms = 0;
  bool operator==(const ClockAheadWarning&) const = default;
};

struct ApplyReport {
  std::uint64_t rows = 0;
  std::uint64_t created = 0;
  std::uint64_t changed = 0;
  std::uint64_t fields = 0;
  std::uint64_t conflicts = 0;
  vx::db::HookCounts hooks;
  bool advanced = false;
  std::vector<std::string> gaps;
  std::vector<ClockAheadWarning> warnings;
  std::map<std::string, std::uint64_t> by_table;
};

// The report as the user interface reads it, keys in their fixed order.
nlohmann::ordered_json apply_report_to_json(const ApplyReport& report);

// The author of a write: (origin device, origin sequence).
using Author = std::pair<std::string, std::int64_t>;

struct AuthorHash {
  std::size_t operator()(const Author& a) const {
    return std::hash<std::string>()(a.first) ^ (std::hash<std::int64_t>()(a.second) * 0x9e3779b97f4a7c15ULL);
  }
};

// What a table's incoming rows are checked against, made from the registry
// once per apply rather than for every row.
struct TableRules {
  std::string quoted_name;                    // for SQL text
  std::string select_sql;                     // the row of an id, every column
  std::string probe_sql;                      // whether an id has a row
  std::set<std::string_view> header_columns;  // may travel in a merged row's header
  std::set<std::string_view> tracked;         // carry a clock of their own
  std::set<std::string_view> insertable;      // an append-only row may insert
  // The table's last INSERT columns and its statements by number of rows:
  // rows of one table mostly name the same columns.
  std::vector<std::string> insert_columns;
  std::vector<std::string> insert_sql;
};

// New append-only rows of one table naming the same columns, inserted
// together, many to a statement: one statement per row spent much of its time
// opening and closing the statement journal its triggers need. Written before
// anything else reads or writes the store, and before an error of a later row
// is returned, so the apply does as one statement per row would.
struct HeldInserts {
  const vx::db::TableSpec* spec = nullptr;
  std::vector<const RowChange*> rows;  // point into the chunk's rows
  std::unordered_set<std::string_view> ids;
};

struct ApplyState {
  ApplyReport report;
  std::string own_device;
  vx::core::Uuid org_namespace;
  std::int64_t now_ms = 0;
  // This device's one stamp for every local write of the apply, taken at the first.
  std::optional<std::pair<std::string, std::int64_t>> local_stamp;
  std::optional<std::string> largest_hlc;
  std::unordered_map<Author, TxInfo, AuthorHash> body_txs;
  std::unordered_map<Author, std::optional<VersionVector>, AuthorHash> vv_cache;
  std::map<std::pair<std::string, std::string>, vx::db::TouchedRow> touched;
  std::map<std::string, std::int64_t> clock_ahead;
  std::uint64_t row_counter = 0;
  std::unordered_map<const vx::db::TableSpec*, TableRules> rules;
  // The chunk's clock entries, written when it ends.
  ClockWrites clock_writes;
  HeldInserts held_inserts;
};

// The rules of `spec`, made at its first row.
TableRules& table_rules(ApplyState& state, const vx::db::TableSpec& spec);

// "INSERT INTO <table> (<columns>) VALUES (?1, ...)" of `rows` rows, the
// columns led by "id" when `id_first`; made again only when they differ from
// the last.
const std::string& insert_sql(TableRules& rules, bool id_first,
                              std::span<const std::pair<std::string, SyncValue>> columns, std::size_t rows = 1);

// The touched row of (table, row id), made when missing; `created` once set stays set.
void note_touched_device(ApplyState& state, const std::string& table, const std::string& row_id, bool created,
                         const std::string& device);

// Moves the touched rows out, grouped by table in row-id order.
vx::db::TouchedRowsByTable take_touched_by_table(ApplyState& state);

}  // namespace vx::sync
