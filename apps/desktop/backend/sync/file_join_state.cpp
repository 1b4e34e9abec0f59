/*
 * Writes and recognises the record of a join by file, and closes it once the import is found in
 * the store. The closing record from write_join_state has no "via" member, so a join already
 * finished is not taken up again.
 */
#include "sync/file_join_state.hpp"

#include <nlohmann/json.hpp>

#include "sync/join_runner.hpp"
#include "vx/db/store/app_kv.hpp"

namespace vx::app {

std::string waiting_file_join_state_text(std::int64_t at_ms) {
  nlohmann::ordered_json record;
  record["at"] = at_ms;
  record["done"] = false;
  record["via"] = "file";
  return record.dump();
}

bool file_join_waiting(vx::db::Db& db) {
  auto value = vx::db::app_kv_get(db, vx::db::kJoinStateKey);
  if (!value || !*value) return false;
  const nlohmann::json j = nlohmann::json::parse(**value, nullptr, false);
  if (!j.is_object()) return false;
  const auto done = j.find("done");
  const auto via = j.find("via");
  // Comparing JSON values of different types gives false without throwing, so a "done" of 0 or
  // "false" does not count as waiting.
  return done != j.end() && *done == false && via != j.end() && *via == "file";
}

bool file_join_import_committed(vx::db::Db& db) {
  if (!vx::db::db_org_id(db)) return false;
  auto conn = db.lock_reader();
  auto st = conn->prepare("SELECT 1 FROM sync_tx WHERE origin_device <> ?1 LIMIT 1");
  if (!st || !st->bind_text(1, db.device_id())) return false;
  auto row = st->step();
  return row && *row;
}

bool finish_committed_file_join(vx::db::Db& db, std::int64_t now_ms) {
  if (!file_join_waiting(db) || !file_join_import_committed(db)) return false;
  write_join_state(db, true, now_ms);
  return true;
}

}  // namespace vx::app
