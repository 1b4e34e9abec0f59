/*
 * Keeps the import templates as one JSON array under a single app_kv key, and turns a saved
 * template back into a column mapping for another sheet. Saving and deleting hold one mutex while
 * they load the list, change it, write it whole and load it again for the caller. A template
 * stores column titles instead of column numbers, so applying one looks the titles up in the
 * header row of the current session. Applying only reads the store and takes no mutex.
 */
#include "vx/dataio/templates.hpp"

#include <mutex>

#include "vx/db/store/app_kv.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/dataio/migrate_review.hpp"

namespace vx::dataio {

namespace {

using Json = nlohmann::ordered_json;

// Saves and deletes read the list, change it and write it whole: one at a
// time, so two of them never write over each other's change.
std::mutex& template_store_mutex() {
  // Created on the first call, which the language makes thread-safe, and shared by the callers in
  // this process only.
  static std::mutex mu;
  return mu;
}

// The pointer refers into the given object and is valid only while that object lives unchanged.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The five members must be present and of the right type before a value is taken out, since get
// throws on a type mismatch. An unknown field, order or action word refuses the template as a
// whole, so no half-filled one is returned.
std::optional<ImportTemplate> template_from_json(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const Json* name = member(v, "name");
  const Json* headers = member(v, "headers");
  const Json* order = member(v, "dateOrder");
  const Json* keep = member(v, "keepOldNumbers");
  const Json* action = member(v, "defaultAction");
  if (!name || !headers || !order || !keep || !action) return std::nullopt;
  if (!name->is_string() || !headers->is_array() || !order->is_string() || !keep->is_boolean() || !action->is_string())
    return std::nullopt;
  ImportTemplate t;
  t.name = name->get<std::string>();
  for (const Json& pair : *headers) {
    // The size is tested before the elements are indexed; a header is a pair of field word and
    // title.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return std::nullopt;
    const auto field = import_field_from_word(pair[0].get<std::string>());
    if (!field) return std::nullopt;
    t.headers.emplace_back(*field, pair[1].get<std::string>());
  }
  const auto date_order = date_order_from_word(order->get<std::string>());
  const auto default_action = import_action_from_word(action->get<std::string>());
  if (!date_order || !default_action) return std::nullopt;
  t.date_order = *date_order;
  t.keep_old_numbers = keep->get<bool>();
  t.default_action = *default_action;
  return t;
}

// Must write the same keys and words that template_from_json reads, or saved templates stop
// loading.
Json template_to_json(const ImportTemplate& t) {
  Json headers = Json::array();
  for (const auto& [field, title] : t.headers) headers.push_back(Json::array({import_field_word(field), title}));
  Json o = Json::object();
  o["name"] = t.name;
  o["headers"] = std::move(headers);
  o["dateOrder"] = date_order_word(t.date_order);
  o["keepOldNumbers"] = t.keep_old_numbers;
  o["defaultAction"] = import_action_word(t.default_action);
  return o;
}

void remove_named(std::vector<ImportTemplate>& list, std::string_view name) {
  std::erase_if(list, [&](const ImportTemplate& t) { return t.name == name; });
}

// The titles of the session's row `header_row`; none past the last row.
std::vector<std::string> titles_of(const MigrationSession& session, std::uint32_t header_row) {
  return row_texts(session, header_row);
}

}  // namespace

Json import_templates_to_json(const std::vector<ImportTemplate>& templates) {
  Json list = Json::array();
  for (const auto& t : templates) list.push_back(template_to_json(t));
  return list;
}

std::string import_templates_to_text(const std::vector<ImportTemplate>& templates) {
  // Indent -1 keeps the text on one line, and non-ASCII titles stay as UTF-8. Bytes that are not
  // valid UTF-8 are replaced, where the default handler would throw.
  return import_templates_to_json(templates).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<ImportTemplate> import_templates_from_text(std::string_view text) {
  // With exceptions turned off, a syntax error comes back as a discarded value, which gives an
  // empty list just as a non-array does.
  const Json v = Json::parse(text, nullptr, false);
  if (v.is_discarded() || !v.is_array()) return {};
  std::vector<ImportTemplate> list;
  for (const Json& item : v) {
    auto t = template_from_json(item);
    if (!t) return {};
    list.push_back(std::move(*t));
  }
  return list;
}

DbResult<std::vector<ImportTemplate>> load_import_templates(Db& db) {
  auto conn = db.lock_reader();
  auto st = conn->cached("SELECT value FROM app_kv WHERE key = ?1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, kImportTemplatesKey); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = st->step();
  if (!row) return std::unexpected(db_error_from_sqlite(row.error()));
  // No stored row and a NULL value both mean that nothing has been saved yet, which is not an
  // error.
  if (!*row || st->column_is_null(0)) return std::vector<ImportTemplate>{};
  return import_templates_from_text(st->column_text(0));
}

// The text is built before the writer is locked, so the lock covers only the write. The template
// mutex is not taken here: the save and delete paths already hold it, and it is not recursive.
DbResult<void> save_import_templates(Db& db, const std::vector<ImportTemplate>& templates) {
  const std::string text = import_templates_to_text(templates);
  auto conn = db.lock_writer();
  return app_kv_upsert(*conn, kImportTemplatesKey, text);
}

DbResult<std::vector<ImportTemplate>> save_import_template(Db& db, const MigrationSession* session,
                                                           std::string_view name, const Mapping& mapping) {
  if (!session) return std::unexpected(DbError::validation("import_not_analyzed"));
  const std::vector<std::string> titles = titles_of(*session, mapping.header_row);
  // A name that is not one line is as invalid as a blank or long one; its
  // bound is checked below, under its own code.
  auto checked = one_line_trimmed(name, {"name", std::numeric_limits<std::size_t>::max()});
  // A name that failed the one-line check becomes empty, so the test below refuses it with the
  // same error code.
  const std::string trimmed = checked ? std::move(*checked) : std::string();
  if (trimmed.empty() || char_count(trimmed) > kMaxTemplateNameChars)
    return std::unexpected(DbError::validation("invalid_template_name"));

  std::lock_guard lock(template_store_mutex());
  auto list = load_import_templates(db);
  if (!list) return list;
  // A template of the same name is replaced and moves to the end: saving A into [A, B] gives [B,
  // A].
  remove_named(*list, trimmed);
  ImportTemplate t;
  t.name = trimmed;
  // A mapped column past the last title has no text to be found by later, so its field is left out
  // of the template.
  for (const FieldMap& f : mapping.fields)
    if (f.column < titles.size()) t.headers.emplace_back(f.field, titles[f.column]);
  t.date_order = mapping.date_order;
  t.keep_old_numbers = mapping.keep_old_numbers;
  t.default_action = mapping.default_action;
  list->push_back(std::move(t));
  if (auto s = save_import_templates(db, *list); !s) return std::unexpected(std::move(s.error()));
  return load_import_templates(db);
}

// The name is compared exactly, without trimming. An unknown name is no error: the list is written
// back as it was.
DbResult<std::vector<ImportTemplate>> delete_import_template(Db& db, std::string_view name) {
  std::lock_guard lock(template_store_mutex());
  auto list = load_import_templates(db);
  if (!list) return list;
  remove_named(*list, name);
  if (auto s = save_import_templates(db, *list); !s) return std::unexpected(std::move(s.error()));
  return load_import_templates(db);
}

// An unknown name is reported before a missing session, so with both wrong the caller gets the
// not-found error.
DbResult<Mapping> apply_import_template(Db& db, const MigrationSession* session, std::string_view name,
                                        const Mapping& base) {
  auto list = load_import_templates(db);
  if (!list) return std::unexpected(std::move(list.error()));
  const auto it = std::find_if(list->begin(), list->end(), [&](const ImportTemplate& t) { return t.name == name; });
  if (it == list->end()) return std::unexpected(DbError::not_found());
  if (!session) return std::unexpected(DbError::validation("import_not_analyzed"));
  return match_template_to_sheet(*it, titles_of(*session, base.header_row), base);
}

// Header row, appointment length, doctor and chair come from base, while date order, old-number
// handling and default action come from the template. The fields of base are not carried over.
// With titles [Phone, Name], a field saved under "Name" is mapped to column 1.
Mapping match_template_to_sheet(const ImportTemplate& saved, const std::vector<std::string>& titles,
                                const Mapping& base) {
  std::vector<std::string> forms;
  forms.reserve(titles.size());
  for (const auto& title : titles) forms.push_back(normalize_header(title));
  Mapping m;
  m.header_row = base.header_row;
  m.appt_minutes = base.appt_minutes;
  m.doctor_id = base.doctor_id;
  m.chair_id = base.chair_id;
  m.date_order = saved.date_order;
  m.keep_old_numbers = saved.keep_old_numbers;
  m.default_action = saved.default_action;
  for (const auto& [field, title] : saved.headers) {
    const std::string form = normalize_header(title);
    // Both sides are compared in normalized form. When two columns share a form the first one
    // wins, and a title that is not found leaves its field unmapped.
    const auto it = std::find(forms.begin(), forms.end(), form);
    if (it != forms.end()) m.fields.push_back({field, static_cast<std::uint32_t>(it - forms.begin())});
  }
  return m;
}

}  // namespace vx::dataio
