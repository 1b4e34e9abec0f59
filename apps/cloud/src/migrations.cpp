#include "migrations.hpp"

namespace vx::cloudsvc {

namespace {

// An arbitrary key of the service's own for pg_advisory_lock.
constexpr std::int64_t kMigrationLock = 0x5155494c4c4f5241;

}  // namespace

std::expected<std::int64_t, PgError> migrate(PgConnection& conn, const std::vector<Migration>& migrations) {
  if (auto locked = conn.exec("SELECT pg_advisory_lock($1)", {kMigrationLock}); !locked) {
    return std::unexpected(locked.error());
  }
  struct Unlock {
    PgConnection& conn;
    ~Unlock() { (void)conn.exec("SELECT pg_advisory_unlock($1)", {kMigrationLock}); }
  } unlock{conn};

  if (auto made = conn.exec("CREATE TABLE IF NOT EXISTS schema_version (version bigint PRIMARY KEY, name text NOT "
                            "NULL, applied_ms bigint NOT NULL)");
      !made) {
    return std::unexpected(made.error());
  }
  auto current = conn.exec("SELECT coalesce(max(version), 0) FROM schema_version");
  if (!current) return std::unexpected(current.error());
  std::int64_t version = current->integer(0, 0);
  const std::int64_t newest = migrations.empty() ? 0 : migrations.back().version;
  if (version > newest) {
    return std::unexpected(PgError{"the database's schema (version " + std::to_string(version) +
                                       ") is newer than this program's (" + std::to_string(newest) + ")",
                                   {}});
  }
  for (const Migration& m : migrations) {
    if (m.version <= version) continue;
    auto tx = PgTransaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    if (auto applied = conn.exec_script(m.sql); !applied) {
      return std::unexpected(PgError{std::string(m.name) + ": " + applied.error().message, applied.error().sqlstate});
    }
    if (auto noted = tx->exec("INSERT INTO schema_version (version, name, applied_ms) VALUES ($1, $2, "
                              "(extract(epoch from clock_timestamp()) * 1000)::bigint)",
                              {m.version, std::string(m.name)});
        !noted) {
      return std::unexpected(noted.error());
    }
    if (auto done = tx->commit(); !done) return std::unexpected(done.error());
    version = m.version;
  }
  return version;
}

}  // namespace vx::cloudsvc
