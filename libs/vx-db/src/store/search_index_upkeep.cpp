#include "vx/db/store/search_index_upkeep.hpp"

#include <charconv>
#include <string>
#include <string_view>

#include "vx/db/store/app_kv.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// The phone entries of the patients that have live phones and none: the
// suffixes of each live phone's national number ("+20" or "+" cut off), as
// the triggers give them. The patients are found first (materialised), so
// that a patient's first phone written does not hide its others.
constexpr std::string_view kFillLackingPhones =
    "WITH lacking AS MATERIALIZED ("
    "SELECT p.rowid AS rid, p.id AS pid FROM patients AS p "
    "WHERE NOT EXISTS (SELECT 1 FROM patient_digit_index AS d WHERE d.patient_rowid = p.rowid AND d.kind = 1) "
    "AND EXISTS (SELECT 1 FROM patient_phones AS ph WHERE ph.patient_id = p.id AND ph.deleted_at IS NULL)) "
    "INSERT OR IGNORE INTO patient_digit_index (kind, digits, patient_rowid) "
    "SELECT 1, s.value, l.rid FROM lacking AS l "
    "JOIN patient_phones AS ph ON ph.patient_id = l.pid AND ph.deleted_at IS NULL "
    "JOIN json_each(vx_digit_suffixes(CASE WHEN substr(ph.e164, 1, 3) = '+20' THEN substr(ph.e164, 4) "
    "ELSE substr(ph.e164, 2) END)) AS s";

// The generation the store records; 0 without a record or with one that is
// not a whole number.
DbResult<std::int64_t> recorded_generation(Connection& conn) {
  auto st = conn.cached("SELECT value FROM app_kv WHERE key = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, kSearchIndexGenerationKey));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row || st->column_storage(0) != StorageClass::Text) return 0;
  const std::string text = st->column_text(0);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

DbResult<void> reconcile_in_tx(Connection& conn) {
  auto recorded = recorded_generation(conn);
  if (!recorded) return std::unexpected(recorded.error());
  if (*recorded >= SEARCH_INDEX_GENERATION) return {};
  auto fill = conn.cached(kFillLackingPhones);
  VX_DB_CHECK(fill);
  VX_DB_TRY(fill->run());
  return app_kv_upsert(conn, kSearchIndexGenerationKey, std::to_string(SEARCH_INDEX_GENERATION));
}

}  // namespace

DbResult<void> reconcile_search_indexes(Connection& conn) {
  VX_DB_TRY(conn.exec("BEGIN IMMEDIATE"));
  auto result = reconcile_in_tx(conn);
  if (result) {
    if (auto r = conn.exec("COMMIT"); !r) result = std::unexpected(sqlite_err(r.error()));
  }
  // A failed step, or a COMMIT that left the transaction open, is undone here.
  if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
  return result;
}

}  // namespace vx::db
