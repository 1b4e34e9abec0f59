#pragma once
// The table registry: the constant, ordered description of every synced table
// (its own columns and their properties, append-only and audited flags, trash
// label, hand-written triggers). The generated triggers and the trash view are
// built from it, generic row access checks names against it, and sync and the
// backup merge read it, so a table or column missing here is neither tracked
// nor synced. Immutable after start-up; safe to read from any thread.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vx::db {

// The kind of a registered column. Only `blob` changes behaviour: the audit
// records a blob as upper-case hexadecimal. `integer` documents the type.
enum class ColumnKind { text, integer, blob };

// One of a table's own columns (the standard synced columns are never listed).
struct ColumnSpec {
  std::string_view name;
  ColumnKind kind = ColumnKind::text;
  bool immutable = false;  // set at insert, never changed afterwards, not even by sync
  bool secret = false;     // the audit records "[redacted]" instead of the value
};

// One registered table.
struct TableSpec {
  // SQL expression labelling a soft-deleted row in the trash, evaluated on the
  // table's row; absent when the table has no trash.
  std::optional<std::string_view> label;
  std::string_view name;
  std::span<const ColumnSpec> columns;  // schema order
  // Hand-written CREATE TRIGGER statements installed after the generated ones;
  // each trigger's name holds "__vx_" so that the regeneration drops it.
  std::span<const std::string_view> extra;
  bool append_only = false;
  bool audited = false;
};

// Every synced table, in the order triggers are installed and the trash view
// lists them. Filled during static initialisation: not for use by other
// static initialisers.
extern const std::span<const TableSpec> TABLES;

// Returns the entry named exactly `name` (bytes, case-sensitive), or null.
const TableSpec* find_table(std::string_view name);

// Returns the columns that carry a per-column clock: the columns that are not
// immutable, in registry order, then "deleted_at". Never empty. The views
// point into `table`'s names and live as long as it does.
std::vector<std::string_view> tracked_columns(const TableSpec& table);

}  // namespace vx::db
