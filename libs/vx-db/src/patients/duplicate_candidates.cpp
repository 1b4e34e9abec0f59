/*
 * Keeps the list of patient pairs suspected to be duplicates. record_duplicate_candidate adds a
 * pair or refreshes its score, dismiss_duplicate settles it, and list_duplicate_pairs returns the
 * pairs with both patients loaded. The status column links these steps: only an open pair is
 * refreshed, so a user's decision outlasts later detections.
 */
#include "vx/db/patients/duplicate_candidates.hpp"

#include "vx/core/ids.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

// The outer result carries a database error; the inner optional is empty when the pair has no row
// yet.
DbResult<std::optional<std::string>> pair_status(Connection& conn, const std::string& pair_id) {
  auto st = conn.prepare("SELECT status FROM duplicate_candidates WHERE id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, pair_id));
  auto row = st->step();
  VX_DB_CHECK(row);
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>{st->column_text(0)};
}

}  // namespace

DbResult<void> record_duplicate_candidate(WriteTx& tx, std::string_view first_id, std::string_view second_id,
                                          std::uint32_t score, const std::vector<DuplicateReason>& reasons,
                                          std::string_view detected_by) {
  auto org = vx::core::parse_uuid(tx.org_id);
  auto first = vx::core::parse_uuid(first_id);
  auto second = vx::core::parse_uuid(second_id);
  if (!org || !first || !second) return std::unexpected(DbError::not_found());
  // The row id is computed from the organisation and the two patients, not generated, so detecting
  // a pair again finds its existing row.
  const std::string pair_id = vx::core::uuid_to_text(vx::core::pair_row_id(*org, "dup", *first, *second));
  // The smaller id by text comparison goes into patient_a_id. Ids starting "0b" and "0a", passed
  // in that order, are stored with "0a" first.
  const bool in_order = first_id <= second_id;
  const std::string a(in_order ? first_id : second_id), b(in_order ? second_id : first_id);
  const std::string reasons_text = vx::core::duplicate_reasons_json(reasons);

  auto status = pair_status(tx.conn, pair_id);
  if (!status) return std::unexpected(status.error());
  if (!*status) {
    return insert_row(tx, "duplicate_candidates", pair_id,
                      {{"patient_a_id", a},
                       {"patient_b_id", b},
                       {"reasons", reasons_text},
                       {"score", std::int64_t{score}},
                       {"status", std::string("open")},
                       {"detected_by", std::string(detected_by)}});
  }
  // A pair that is no longer open is left untouched and still counts as success. For an open one
  // only reasons and score change; detected_by keeps the value from the first insert.
  if (**status != "open") return {};
  auto r = update_row(tx, "duplicate_candidates", pair_id, {{"reasons", reasons_text}, {"score", std::int64_t{score}}});
  if (!r) return std::unexpected(r.error());
  return {};
}

// The row is kept and marked, not deleted, because its status is what stops
// record_duplicate_candidate from opening the pair again. Without a user in the transaction,
// resolved_by_user is written as an empty value.
DbResult<void> dismiss_duplicate(WriteTx& tx, std::string_view pair_id) {
  auto r = update_row(tx, "duplicate_candidates", pair_id,
                      {{"status", std::string("dismissed")},
                       {"resolved_by_user", tx.user_id ? SqlValue{*tx.user_id} : SqlValue{}},
                       {"resolved_at", tx.now_ms}});
  if (!r) return std::unexpected(r.error());
  return {};
}

// The statement must yield id, both patient ids, score, reasons, detected_by and created_at in
// this order. Only reasons and detected_by are checked for NULL.
DbResult<std::vector<DuplicatePairRow>> list_duplicate_candidates(Statement& st) {
  std::vector<DuplicatePairRow> rows;
  for (;;) {
    auto row = st.step();
    VX_DB_CHECK(row);
    if (!*row) return rows;
    DuplicatePairRow r;
    r.id = st.column_text(0);
    r.patient_a_id = st.column_text(1);
    r.patient_b_id = st.column_text(2);
    r.score = st.column_int64(3);
    if (!st.column_is_null(4)) r.reasons = st.column_text(4);
    if (!st.column_is_null(5)) r.detected_by = st.column_text(5);
    r.created_at = st.column_int64(6);
    rows.push_back(std::move(r));
  }
}

// Both patients must load, or the error ends the whole listing. Unreadable reasons are milder:
// they come back as an empty list and the pair is still shown.
DbResult<DuplicatePair> load_duplicate_pairs(Connection& conn, const DuplicatePairRow& row) {
  auto a = load_patient_brief(conn, row.patient_a_id);
  if (!a) return std::unexpected(a.error());
  auto b = load_patient_brief(conn, row.patient_b_id);
  if (!b) return std::unexpected(b.error());
  return DuplicatePair{row.id,  std::move(*a), std::move(*b), row.score, duplicate_reasons_from_json(row.reasons),
                       row.detected_by.value_or(""), row.created_at};
}

DbResult<std::vector<DuplicatePair>> list_duplicate_pairs(Connection& conn) {
  auto st = conn.prepare(DUPLICATE_PAIRS_QUERY);
  VX_DB_CHECK(st);
  // Every row is read before the first patient is loaded on the same connection.
  auto rows = list_duplicate_candidates(*st);
  if (!rows) return std::unexpected(rows.error());
  std::vector<DuplicatePair> pairs;
  pairs.reserve(rows->size());
  for (const auto& row : *rows) {
    auto pair = load_duplicate_pairs(conn, row);
    if (!pair) return std::unexpected(pair.error());
    pairs.push_back(std::move(*pair));
  }
  return pairs;
}

}  // namespace vx::db
