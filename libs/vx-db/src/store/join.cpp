/*
 * Records that this device has joined an organization, in one transaction: the organization id,
 * both key blobs and, if given, the join state are stored together or not at all. The id held by
 * the Db object is set only after the commit has succeeded.
 */
#include "vx/db/store/join.hpp"

#include <chrono>

#include "vx/db/store/app_kv.hpp"

namespace vx::db {

DbResult<void> join_organization(Db& db, const std::string& org_id, std::span<const std::uint8_t> odk,
                                 std::span<const std::uint8_t> wrapped_odk,
                                 std::optional<std::string_view> join_state) {
  if (db_org_id(db)) return std::unexpected(DbError::forbidden("this device already belongs to an organization"));
  {
    ConnGuard conn = db.lock_writer();
    // Asks in_transaction() first, since BEGIN may have failed or SQLite may have rolled back by
    // itself. The ROLLBACK result is dropped so that the first error is the one reported.
    auto fail = [&](SqliteError e) -> DbResult<void> {
      if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
      return std::unexpected(db_error_from_sqlite(std::move(e)));
    };
    if (auto r = conn->exec("BEGIN IMMEDIATE"); !r) return fail(r.error());
    auto up = conn->prepare("UPDATE local_device SET org_id = ?1");
    if (!up) return fail(up.error());
    SqliteResult<void> b = up->bind_text(1, org_id);
    if (b) b = up->run();
    if (!b) return fail(b.error());
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // A system clock set before 1970 is stored as 0.
    if (ms < 0) ms = 0;
    auto ins = conn->prepare(
        "INSERT INTO org_keys (singleton, odk, wrapped_odk, recovery_code, recovery_confirmed_at, created_at) "
        "VALUES (1, ?1, ?2, NULL, ?3, ?3)");
    if (!ins) return fail(ins.error());
    b = ins->bind_blob(1, odk);
    if (b) b = ins->bind_blob(2, wrapped_odk);
    if (b) b = ins->bind_int64(3, ms);
    if (b) b = ins->run();
    if (!b) return fail(b.error());
    if (join_state) {
      // This error is already a DbError, which fail() does not take, so the rollback is done here.
      if (auto kv = app_kv_upsert(*conn, kJoinStateKey, *join_state); !kv) {
        (void)conn->exec("ROLLBACK");
        return std::unexpected(kv.error());
      }
    }
    if (auto r = conn->exec("COMMIT"); !r) return fail(r.error());
  }
  db.set_org_id(org_id);
  return {};
}

}  // namespace vx::db
