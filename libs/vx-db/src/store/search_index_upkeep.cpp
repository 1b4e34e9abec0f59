#include "vx/db/store/search_index_upkeep.hpp"

#include <charconv>
#include <optional>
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

// What the store records of its last reconciliation, and the schema it holds
// now, read together.
struct UpkeepState {
  std::int64_t generation = 0;             // 0 without a record or with one that is not a whole number
  std::optional<std::int64_t> made_under;  // the schema cookie recorded with it
  std::int64_t schema_cookie = 0;

  // The entries were last made whole under this program's rules and under
  // the very schema the store holds now. Any trigger rebuild since (the
  // previous version's, which lacks a trigger that keeps the phone entries;
  // or an open that stopped between this program's rebuild and its fill)
  // changed the cookie, and rows may have been written under other triggers.
  bool current() const { return generation >= SEARCH_INDEX_GENERATION && made_under && *made_under == schema_cookie; }
};

// A whole number held as text; none for anything else.
std::optional<std::int64_t> whole_number(Statement& st, int col) {
  if (st.column_storage(col) != StorageClass::Text) return std::nullopt;
  const std::string text = st.column_text(col);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

DbResult<UpkeepState> upkeep_state(Connection& conn) {
  auto st = conn.cached(
      "SELECT (SELECT value FROM app_kv WHERE key = ?1), (SELECT value FROM app_kv WHERE key = ?2), "
      "(SELECT schema_version FROM pragma_schema_version)");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, kSearchIndexGenerationKey));
  VX_DB_TRY(st->bind_text(2, kSearchIndexSchemaKey));
  auto row = st->step();
  VX_DB_CHECK(row);
  UpkeepState state;
  if (!*row) return state;
  state.generation = whole_number(*st, 0).value_or(0);
  state.made_under = whole_number(*st, 1);
  state.schema_cookie = st->column_int64(2);
  return state;
}

DbResult<void> reconcile_in_tx(Connection& conn) {
  // Read again under the write lock: another opener may have done the work.
  auto state = upkeep_state(conn);
  if (!state) return std::unexpected(state.error());
  if (state->current()) return {};
  auto fill = conn.cached(kFillLackingPhones);
  VX_DB_CHECK(fill);
  VX_DB_TRY(fill->run());
  if (auto r = app_kv_upsert(conn, kSearchIndexGenerationKey, std::to_string(SEARCH_INDEX_GENERATION)); !r) return r;
  // Rows written do not change the cookie: it is the one read above.
  return app_kv_upsert(conn, kSearchIndexSchemaKey, std::to_string(state->schema_cookie));
}

}  // namespace

DbResult<void> reconcile_search_indexes(Connection& conn) {
  // Most opens have nothing to do: they find that out with a read, and take
  // the write lock only for work.
  {
    auto state = upkeep_state(conn);
    if (!state) return std::unexpected(state.error());
    if (state->current()) return {};
  }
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
