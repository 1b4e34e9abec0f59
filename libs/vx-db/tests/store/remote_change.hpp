#pragma once
// A change arriving by sync from another device, for test fixtures: the
// write context marks it remote, so no local stamps or audit are written and
// the local rule triggers stand aside, as while remote changes are applied.

#include <gtest/gtest.h>

#include <string>

#include "vx/db/store/db.hpp"

namespace vx::db::testing {

inline ::testing::AssertionResult apply_as_remote(Db& db, const std::string& sql) {
  auto c = db.lock_writer();
  if (!c->exec("BEGIN IMMEDIATE")) return ::testing::AssertionFailure() << "BEGIN failed";
  auto ctx = c->exec(
      "INSERT INTO _write_ctx (singleton, org_id, user_id, device_id, hlc, now_ms, origin_seq, applying_remote, "
      "source) SELECT 1, org_id, NULL, 'remote-device', hlc_last, 0, 1, 1, 'sync' FROM local_device");
  auto r = ctx ? c->exec(sql) : ctx;
  const bool cleared = static_cast<bool>(c->exec("DELETE FROM _write_ctx"));
  if (!r || !cleared) {
    (void)c->exec("ROLLBACK");
    return ::testing::AssertionFailure() << (r ? "clearing the write context failed" : r.error().describe());
  }
  if (!c->exec("COMMIT")) return ::testing::AssertionFailure() << "COMMIT failed";
  return ::testing::AssertionSuccess();
}

}  // namespace vx::db::testing
