/*
 * Stores message templates and keeps at most one default for each purpose as they are saved.
 * Saving a default first clears the flag on the other defaults of that purpose, then writes the
 * template itself, all through the caller's transaction. Listing puts defaults first, an order
 * build_reminder makes use of when it picks its text.
 */
#include "vx/db/scheduling/message_templates.hpp"

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

// Must agree with the reading side in list_message_templates, which recognises "custom" and takes
// everything else as a reminder.
const char* purpose_text(TemplatePurpose p) { return p == TemplatePurpose::Custom ? "custom" : "reminder"; }

// Ids of the live defaults of the purpose other than `id`, all read before any write.
DbResult<std::vector<std::string>> other_defaults(Connection& conn, TemplatePurpose purpose, const std::string& id) {
  using namespace column_read;
  auto st = conn.prepare(
      "SELECT id FROM message_templates WHERE deleted_at IS NULL AND is_default = 1 AND purpose = ?1 AND id <> ?2");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  SqliteResult<void> b = st->bind_text(1, purpose_text(purpose));
  // Bound only if the first bind worked, so b holds the first error.
  if (b) b = st->bind_text(2, id);
  if (!b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<std::string> ids;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto other = required_text(*st, 0);
    if (!other) return std::unexpected(other.error());
    ids.push_back(std::move(*other));
  }
  return ids;
}

DbResult<bool> row_exists(Connection& conn, const std::string& id) {
  // Deleted rows count as well, so saving under a deleted template's id goes to update_row instead
  // of inserting a second row with that id.
  auto st = conn.prepare("SELECT count(*) FROM message_templates WHERE id = ?1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto more = column_read::step(*st);
  if (!more) return std::unexpected(more.error());
  return *more && st->column_int64(0) > 0;
}

}  // namespace

DbResult<std::vector<MessageTemplate>> list_message_templates(Db& db) {
  using namespace column_read;
  auto conn = db.lock_reader();
  auto st = conn->prepare(
      "SELECT id, purpose, name, body_ar, body_en, is_default FROM message_templates WHERE deleted_at IS NULL "
      "ORDER BY is_default DESC, created_at");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::vector<MessageTemplate> out;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    MessageTemplate t;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    t.id = std::move(*id);
    auto purpose = optional_text(*st, 1);
    if (!purpose) return std::unexpected(purpose.error());
    // A NULL or unknown purpose also reads as Reminder, so such a row can take part in reminders.
    t.purpose = *purpose == std::optional<std::string>("custom") ? TemplatePurpose::Custom : TemplatePurpose::Reminder;
    for (auto [col, field] : {std::pair{2, &t.name}, std::pair{3, &t.body_ar}, std::pair{4, &t.body_en}}) {
      auto v = nonempty_text(*st, col);
      if (!v) return std::unexpected(v.error());
      *field = std::move(*v);
    }
    auto is_default = required_int(*st, 5);
    if (!is_default) return std::unexpected(is_default.error());
    t.is_default = *is_default != 0;
    out.push_back(std::move(t));
  }
  return out;
}

DbResult<std::string> save_message_template(WriteTx& tx, const std::optional<std::string>& id,
                                            const TemplateInput& input) {
  SqlValue body_ar = trimmed_or_null(input.body_ar);
  SqlValue body_en = trimmed_or_null(input.body_en);
  // One language is enough; the save is refused only when both bodies are blank after trimming.
  if (std::holds_alternative<std::monostate>(body_ar) && std::holds_alternative<std::monostate>(body_en))
    return std::unexpected(DbError::validation("body_required"));
  auto name = one_line_or_null(input.name, {"name", kMaxTitleChars});
  if (!name) return std::unexpected(std::move(name.error()));
  // Fixed before the defaults are cleared, because other_defaults needs the id to leave this
  // template out, even when it is new.
  const std::string row_id = id ? *id : vx::core::new_uuid7_text();

  // Only defaults of the same purpose are cleared, so a new custom default leaves the reminder
  // default alone. Saving with the flag off touches no other template, which can leave a purpose
  // without a default.
  if (input.is_default) {
    auto others = other_defaults(tx.conn, input.purpose, row_id);
    if (!others) return std::unexpected(others.error());
    for (const auto& other : *others)
      if (auto r = update_row(tx, "message_templates", other, {{"is_default", std::int64_t{0}}}); !r)
        return std::unexpected(r.error());
  }

  const ColumnValues columns = {
      {"purpose", std::string(purpose_text(input.purpose))},
      {"name", std::move(*name)},
      {"body_ar", std::move(body_ar)},
      {"body_en", std::move(body_en)},
      {"is_default", std::int64_t{input.is_default ? 1 : 0}},
  };
  // A given id need not exist yet: if no row has it, the template is inserted under that id. This
  // differs from chairs and doctors, where a given id goes straight to an update.
  auto exists = row_exists(tx.conn, row_id);
  if (!exists) return std::unexpected(exists.error());
  if (*exists) {
    if (auto r = update_row(tx, "message_templates", row_id, columns); !r) return std::unexpected(r.error());
  } else if (auto r = insert_row(tx, "message_templates", row_id, columns); !r) {
    return std::unexpected(r.error());
  }
  return row_id;
}

}  // namespace vx::db
