#pragma once
// The schema of the local database: the built-in, numbered migrations and the
// runner that brings a database of any older version up to SCHEMA_VERSION,
// plus the file steps that protect an upgrade (the check after it, putting the
// safety copy back, pruning old copies). The runner works on one connection
// that no other thread uses while it runs; the constants are immutable.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"

namespace vx::db {

// The version of the last migration; sync batches and backups compare against it.
inline constexpr std::uint64_t SCHEMA_VERSION = 20;

// One migration: its version and its SQL text, which may hold "{SYNC_COLS}".
struct Migration {
  std::uint64_t version = 0;
  std::string_view sql;
};

// The migrations 1 to SCHEMA_VERSION, in ascending order, one entry each.
extern const std::array<Migration, SCHEMA_VERSION> MIGRATIONS;

// The token a migration writes as the first item of a synced table's columns.
inline constexpr std::string_view SYNC_COLS_TOKEN = "{SYNC_COLS}";

// The definitions of the ten standard synced columns, as they replace the token.
std::string_view sync_cols_sql();

// Returns `sql` with every "{SYNC_COLS}" replaced by sync_cols_sql().
std::string expand_sync_cols(std::string_view sql);

// The hand-written CREATE TRIGGER statements of a registry table, in the order
// they are installed after its generated triggers; empty for other tables.
// Their refusals begin "vx: ". The registry's `extra` lists take them from here.
std::span<const std::string_view> hand_written_triggers(std::string_view table);

// Brings the database to SCHEMA_VERSION, one transaction per pending migration,
// then regenerates the generated triggers and the trash view (always, also when
// nothing was pending or the database is newer) and reconciles the search
// indexes once per store (reconcile_search_indexes). The connection needs the
// SQL functions registered. Fails with the first SQLite failure; migrations
// committed before it stay committed.
DbResult<void> run_migrations(Connection& conn);

// Applies the pending migrations up to and including `last_version` and stops,
// without the trigger regeneration. run_migrations builds on it; tests use it to
// make a database of an older version. Fails as run_migrations does.
DbResult<void> run_migrations_through(Connection& conn, std::uint64_t last_version);

// Returns PRAGMA user_version; fails when it cannot be read.
DbResult<std::int64_t> schema_version(Connection& conn);

// The integrity checks after an upgrade: success, or the failure's message.
std::expected<void, std::string> check_after_migration(Connection& conn);

// The safety copy's file name prefix; the old version follows it in decimal.
inline constexpr std::string_view PRE_MIGRATE_COPY_PREFIX = "dental.db.pre-migrate-v";

// Returns the path of the safety copy for `from_version`, beside the database.
std::filesystem::path pre_migrate_copy_path(const std::filesystem::path& db_path, std::int64_t from_version);

// Removes the database's -wal and -shm files and copies `copy_path` over the
// database file; returns whether the copy succeeded.
bool restore_pre_migrate_copy(const std::filesystem::path& db_path, const std::filesystem::path& copy_path);

// Deletes all but the two safety copies with the highest versions in the
// database's folder. Failures are ignored.
void prune_pre_migrate_copies(const std::filesystem::path& db_path);

}  // namespace vx::db
