/*
 * Lists and saves note templates and loads a built-in bilingual set. Listing locks a reader of its
 * own, while the writing methods work inside the caller's transaction. The starter loader saves
 * through save_note_template, so built-in entries get the same checks, ids and sort numbers as
 * typed ones. Deletion is soft: a deleted row is hidden from the list and from the loader's title
 * check.
 */
#include "vx/db/clinical/note_templates.hpp"

#include <array>

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

using namespace column_read;

// The title is also the key by which the loader finds an entry already present, so renaming one
// here makes the next load insert it again beside the old row.
struct Starter {
  const char* title;
  const char* body_ar;
  const char* body_en;
};

// The built-in set, in loading order; the placeholders are those the template
// renderer fills in.
constexpr std::array<Starter, 6> kStarters = {{
    {"Consultation", "الشكوى: \nالفحص السريري: \nالتشخيص: \nالخطة المقترحة: ",
     "Complaint: \nClinical examination: \nDiagnosis: \nProposed plan: "},
    {"Composite filling",
     "تم تخدير السن {tooth} موضعيًا، وإزالة التسوس وعزل السن، ثم وضع حشو تجميلي على الأسطح {surfaces} وضبط الإطباق "
     "والتلميع. تعليمات ما بعد الحشو شُرحت للمريض.",
     "Tooth {tooth} anaesthetised, caries removed and the tooth isolated. Composite restoration placed on surfaces "
     "{surfaces}; occlusion adjusted and polished. Post-operative instructions given."},
    {"Root canal treatment",
     "السن {tooth}: فتح حجرة اللب وتحديد القنوات وتنظيفها وتشكيلها بالري. الجلسة بتاريخ {date}. تعليمات ما بعد العلاج "
     "شُرحت للمريض.",
     "Tooth {tooth}: access cavity prepared, canals located, cleaned and shaped with irrigation. Session date {date}. "
     "Post-operative instructions given."},
    {"Extraction", "تم خلع السن {tooth} تحت تخدير موضعي دون مضاعفات، مع الضغط على الجرح وتعليمات ما بعد الخلع.",
     "Tooth {tooth} extracted under local anaesthesia without complications. Haemostasis achieved; "
     "post-extraction instructions given."},
    {"Scaling & polishing", "تم تنظيف الجير وتلميع الأسنان وإعطاء تعليمات العناية بالفم للمريض {patient_name}.",
     "Scaling and polishing completed; oral hygiene instructions given to {patient_name}."},
    {"Procedure note", "{procedure} \u2014 السن {tooth} {surfaces}. الطبيب: {doctor}.",
     "{procedure} \u2014 tooth {tooth} {surfaces}. Doctor: {doctor}."},
}};

// Meant for statements that yield one integer row. Aggregates such as count and max return a row
// even over an empty table, so the "no row" error does not arise for the queries used here.
DbResult<std::int64_t> single_int(Connection& conn, const char* sql, const std::optional<std::string>& param) {
  auto st = conn.prepare(sql);
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (param)
    if (auto b = st->bind_text(1, *param); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = step(*st);
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(type_error("no row"));
  return required_int(*st, 0);
}

}  // namespace

DbResult<std::vector<NoteTemplate>> list_note_templates(Db& db) {
  // Declared before the statement, so the statement is destroyed first and the reader is given
  // back last.
  auto conn = db.lock_reader();
  auto st = conn->prepare(
      "SELECT id, title, body_ar, body_en, procedure_id FROM note_templates WHERE deleted_at IS NULL "
      "ORDER BY sort, created_at");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  std::vector<NoteTemplate> out;
  for (;;) {
    auto more = step(*st);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    NoteTemplate t;
    auto id = required_text(*st, 0);
    if (!id) return std::unexpected(id.error());
    t.id = std::move(*id);
    auto title = optional_text(*st, 1);
    if (!title) return std::unexpected(title.error());
    t.title = title->value_or("");
    // Columns are read by position, so these indexes and the select list must change together.
    for (auto [col, field] : {std::pair{2, &t.body_ar}, std::pair{3, &t.body_en}, std::pair{4, &t.procedure_id}}) {
      auto v = nonempty_text(*st, col);
      if (!v) return std::unexpected(v.error());
      *field = std::move(*v);
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Updates the template when an id is given and inserts a new one otherwise, returning the id
// either way. All input checks come before the first write.
DbResult<std::string> save_note_template(WriteTx& tx, const std::optional<std::string>& id,
                                         const NoteTemplateInput& input) {
  auto title = one_line_trimmed(input.title, {"title", kMaxTitleChars});
  if (!title) return std::unexpected(std::move(title.error()));
  if (title->empty()) return std::unexpected(DbError::validation("title_required"));
  auto body_ar = trimmed_or_none(input.body_ar);
  auto body_en = trimmed_or_none(input.body_en);
  // One language is enough: a blank Arabic body with an English one is saved with the Arabic
  // column null.
  if (!body_ar && !body_en) return std::unexpected(DbError::validation("body_required"));
  ColumnValues columns = {
      {"title", std::move(*title)},
      {"body_ar", text_or_null(body_ar)},
      {"body_en", text_or_null(body_en)},
      {"procedure_id", trimmed_or_null(input.procedure_id)},
  };
  // An update writes all four columns, so a body or procedure left out of the input is cleared,
  // not kept. The sort number is not among them, so an edited template keeps its place.
  if (id) {
    if (auto r = update_row(tx, "note_templates", *id, columns); !r) return std::unexpected(r.error());
    return *id;
  }
  std::string new_id = vx::core::new_uuid7_text();
  // Deleted templates count, so a new one sorts after every template there ever was.
  auto sort = single_int(tx.conn, "SELECT coalesce(max(sort), 0) + 1 FROM note_templates", std::nullopt);
  if (!sort) return std::unexpected(sort.error());
  // On an empty table max(sort) is null, so coalesce makes the first template 1; with 7 as the
  // highest, the next gets 8.
  columns.emplace_back("sort", *sort);
  if (auto r = insert_row(tx, "note_templates", new_id, columns); !r) return std::unexpected(r.error());
  return new_id;
}

// Can be repeated: a starter whose title is live is skipped, so a second run in a row returns 0,
// and with only "Extraction" present the result is 5. A starter deleted earlier comes back as a
// new row. On an error the starters inserted so far stay in the transaction for the caller to roll
// back.
DbResult<std::size_t> load_starter_note_templates(WriteTx& tx) {
  std::size_t inserted = 0;
  for (const auto& starter : kStarters) {
    auto live = single_int(tx.conn, "SELECT count(*) FROM note_templates WHERE title = ?1 AND deleted_at IS NULL",
                           std::string(starter.title));
    if (!live) return std::unexpected(live.error());
    if (*live != 0) continue;
    auto saved = save_note_template(tx, std::nullopt,
                                    NoteTemplateInput{starter.title, std::string(starter.body_ar),
                                                      std::string(starter.body_en), std::nullopt});
    if (!saved) return std::unexpected(saved.error());
    ++inserted;
  }
  return inserted;
}

}  // namespace vx::db
