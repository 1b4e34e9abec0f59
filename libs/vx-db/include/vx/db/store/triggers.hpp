#pragma once
// The triggers generated from the table registry and the trash view. The
// triggers make the database itself enforce the write discipline (a write
// context for every write, stamps equal to it, no hard deletes, no change of
// ids, created stamps or immutable columns, no update of append-only rows) and
// keep the bookkeeping: per-column clocks in sync_clock and audit_log entries.
// Each trigger is named <table>__vx_<bi|ai|bu|au|bd>. The generators are pure;
// regenerate_triggers runs on one connection that no other thread uses.

#include <span>
#include <string>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// The name of the trash view.
inline constexpr std::string_view TRASH_VIEW = "v_trash";

// Returns the CREATE TRIGGER statements of one table, in install order: bi,
// ai, bu, au (not for append-only tables), bd, then the table's hand-written
// triggers with surrounding white space removed.
std::vector<std::string> install_table_triggers(const TableSpec& table);

// Returns the CREATE VIEW statement of v_trash: one SELECT per table with a
// trash label, in registry order, joined by UNION ALL.
std::string trash_view_sql(std::span<const TableSpec> tables = TABLES);

// Drops every trigger whose name contains "__vx_" and v_trash, then installs
// the triggers of every table of `tables` in order and creates v_trash, all
// in one transaction that it begins itself; when the stored ones are already
// exactly those, it leaves them as they are. Fails with the first statement
// SQLite refuses; the schema is then as it was before the call.
DbResult<void> regenerate_triggers(Connection& conn, std::span<const TableSpec> tables);

// regenerate_triggers over the registry TABLES; run at every open after the
// migrations.
DbResult<void> regenerate_triggers(Connection& conn);

}  // namespace vx::db
