/*
 * Adds the default medical questions to an organisation, skipping those it already has. Each
 * default's id is computed from the organisation id and the question's key, so seeding again finds
 * the earlier rows by id and inserts only what is missing.
 */
#include "vx/db/modules/medical_questions.hpp"

#include "vx/core/ids.hpp"
#include "vx/db/rows.hpp"

namespace vx::db {

namespace {

DbError sqlite_err(SqliteError e) { return db_error_from_sqlite(std::move(e)); }

// With no live questions the coalesce gives 0, so the first seeded question gets sort 1.
DbResult<std::int64_t> last_live_sort(Connection& conn) {
  auto st = conn.cached("SELECT coalesce(max(sort), 0) FROM medical_questions WHERE deleted_at IS NULL");
  if (!st) return std::unexpected(sqlite_err(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(sqlite_err(row.error()));
  return *row ? st->column_int64(0) : 0;
}

// Has no test on deleted_at, so a default question that was soft-deleted still counts as present
// and seeding does not bring it back.
DbResult<bool> question_row_exists(Connection& conn, const std::string& id) {
  auto st = conn.cached("SELECT 1 FROM medical_questions WHERE id = ?1");
  if (!st) return std::unexpected(sqlite_err(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(sqlite_err(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(sqlite_err(row.error()));
  return *row;
}

// Stores an empty default text as NULL, so a question lacking one language or an alert rule has no
// value there.
SqlValue text_value(std::string_view text) {
  if (text.empty()) return SqlValue{};
  return SqlValue{std::string(text)};
}

}  // namespace

// A version 5 UUID depends only on its namespace and name, so the prefix and the keys must stay as
// they are: altering either gives new ids, and seeding would insert the questions a second time.
std::optional<std::string> default_question_id(std::string_view org_id, std::string_view key) {
  auto ns = vx::core::parse_uuid(org_id);
  if (!ns) return std::nullopt;
  return vx::core::uuid_to_text(vx::core::uuid_v5(*ns, "mq:default:" + std::string(key)));
}

DbResult<std::uint32_t> seed_medical_questions(WriteTx& tx) {
  // Checked before the loop because default_question_id is dereferenced there without a test.
  if (!vx::core::parse_uuid(tx.org_id)) return std::unexpected(DbError::not_found());
  auto last = last_live_sort(tx.conn);
  if (!last) return std::unexpected(last.error());
  std::uint32_t inserted = 0;
  std::int64_t position = 0;
  for (const DefaultQuestion& q : DEFAULT_MEDICAL_QUESTIONS) {
    // The position advances for skipped questions too. If the last sort is 10 and the first
    // default exists, the second gets 12, not 11, which keeps the defaults in their listed order.
    const std::int64_t sort = *last + 1 + position++;
    const std::string id = *default_question_id(tx.org_id, q.key);
    auto exists = question_row_exists(tx.conn, id);
    if (!exists) return std::unexpected(exists.error());
    if (*exists) continue;
    const ColumnValues columns = {
        {"text_ar", text_value(q.text_ar)},
        {"text_en", text_value(q.text_en)},
        {"answer_type", SqlValue{std::string(q.answer_type)}},
        {"options", SqlValue{}},
        {"alert_rule", text_value(q.alert_rule)},
        {"alert_text_ar", SqlValue{}},
        {"alert_text_en", SqlValue{}},
        {"active", SqlValue{std::int64_t{1}}},
        {"sort", SqlValue{sort}},
    };
    if (auto r = insert_row(tx, "medical_questions", id, columns); !r) return std::unexpected(r.error());
    ++inserted;
  }
  // A run that inserts nothing leaves the table unmarked.
  if (inserted > 0) touch_table(tx, "medical_questions");
  return inserted;
}

}  // namespace vx::db
