/*
 * Keeps the list of medical questions: reading, checking, creating, changing, reordering and
 * seeding them. Input from users passes validate_question_input, whose cleaned options go into
 * question_columns for the write; seeding builds its columns directly from the built-in defaults.
 * Options and alert rules are stored as JSON text, and the parse functions here accept the shape
 * that the writing functions produce. Rows are read through map_question_row, and sort decides
 * their order.
 */
#include "vx/db/patients/medical_questions.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "store/column_text.hpp"
#include "store/json_input.hpp"
#include "vx/core/ids.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/sqlite_err.hpp"

namespace vx::db {

namespace {

DbError column_type_error(const char* what) {
  return DbError(SqliteError{SqliteError::Kind::ColumnType, 0, 0, std::string(what)});
}

// Reads the first column of the first row, or 0 when the query answers no row.
DbResult<std::int64_t> single_int(Connection& conn, std::string_view sql) {
  auto st = conn.cached(sql);
  VX_DB_CHECK(st);
  auto row = st->step();
  VX_DB_CHECK(row);
  return *row ? st->column_int64(0) : 0;
}

// Soft-deleted rows count as existing, because the query does not look at deleted_at. Seeding
// relies on this.
DbResult<bool> question_row_exists(Connection& conn, const std::string& id) {
  auto st = conn.cached("SELECT 1 FROM medical_questions WHERE id = ?1");
  VX_DB_CHECK(st);
  VX_DB_TRY(st->bind_text(1, id));
  auto row = st->step();
  VX_DB_CHECK(row);
  return *row;
}

// Bytes that are not valid UTF-8 are replaced by U+FFFD, so writing such text does not throw.
std::string compact(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool is_choice(AnswerType t) { return t == AnswerType::SingleChoice || t == AnswerType::MultiChoice; }

// Tells whether a rule can apply to the answer type, given the options that will really be stored.
// An "options" rule fits only when each of its values is among them.
bool rule_fits(const AlertRule& rule, AnswerType type, const std::vector<QuestionOption>& kept) {
  switch (rule.kind) {
    case AlertRule::Kind::Yes: return type == AnswerType::YesNo;
    case AlertRule::Kind::Answered: return true;
    case AlertRule::Kind::Options:
      // The empty check is needed because all_of is true for an empty list, which would let a rule
      // with no values through.
      if (!is_choice(type) || rule.values.empty()) return false;
      return std::all_of(rule.values.begin(), rule.values.end(), [&](const std::string& v) {
        return std::any_of(kept.begin(), kept.end(), [&](const QuestionOption& o) { return o.value == v; });
      });
  }
  return false;
}

// A text column that may be NULL: the text, none for NULL or empty; a value
// of another storage class fails.
DbResult<std::optional<std::string>> text_column(const Statement& st, int col) {
  // The storage class is checked first because SQLite converts on reading: a number in this column
  // would otherwise come back as text without an error.
  const StorageClass s = st.column_storage(col);
  if (s == StorageClass::Null) return std::optional<std::string>{};
  if (s != StorageClass::Text) return std::unexpected(column_type_error("medical question text column"));
  return column_text::present_text(st, col);
}

DbResult<std::int64_t> int_column(const Statement& st, int col) {
  if (st.column_storage(col) != StorageClass::Integer)
    return std::unexpected(column_type_error("medical question integer column"));
  return st.column_int64(col);
}

}  // namespace

std::string_view answer_type_text(AnswerType type) {
  switch (type) {
    case AnswerType::YesNo: return "yes_no";
    case AnswerType::Text: return "text";
    case AnswerType::SingleChoice: return "single_choice";
    case AnswerType::MultiChoice: return "multi_choice";
  }
  return "text";
}

// Compares against answer_type_text, so the spelling of each type is kept in one place. A new type
// must be added to this list as well as to that switch.
std::optional<AnswerType> parse_answer_type(std::string_view text) {
  for (AnswerType t : {AnswerType::YesNo, AnswerType::Text, AnswerType::SingleChoice, AnswerType::MultiChoice})
    if (answer_type_text(t) == text) return t;
  return std::nullopt;
}

// All or nothing: one item that is not an object, or has no readable "value", refuses the whole
// list.
std::optional<std::vector<QuestionOption>> parse_question_options(std::string_view text) {
  auto j = vx::core::parse_json_refusing_repeats(text);
  if (!j || !j->is_array()) return std::nullopt;
  std::vector<QuestionOption> options;
  for (const nlohmann::json& item : *j) {
    QuestionOption o;
    if (!item.is_object() || !json_input::read_text(item, "value", o.value) ||
        !json_input::read_optional_text(item, "ar", o.ar) || !json_input::read_optional_text(item, "en", o.en))
      return std::nullopt;
    options.push_back(std::move(o));
  }
  return options;
}

std::optional<AlertRule> parse_alert_rule(std::string_view text) {
  auto j = vx::core::parse_json_refusing_repeats(text);
  std::string kind;
  if (!j || !j->is_object() || !json_input::read_text(*j, "kind", kind)) return std::nullopt;
  if (kind == "yes") return AlertRule{AlertRule::Kind::Yes, {}};
  if (kind == "answered") return AlertRule{AlertRule::Kind::Answered, {}};
  if (kind != "options") return std::nullopt;
  // Only the "options" kind needs "values"; the other two kinds ignore it if present. An empty
  // array is accepted here but refused later by rule_fits.
  auto values = j->find("values");
  if (values == j->end() || !values->is_array()) return std::nullopt;
  AlertRule rule{AlertRule::Kind::Options, {}};
  for (const nlohmann::json& v : *values) {
    if (!v.is_string()) return std::nullopt;
    rule.values.push_back(v.get<std::string>());
  }
  return rule;
}

// ordered_json keeps the keys in the order they are set, so the stored text has a fixed layout of
// value, ar, en.
nlohmann::ordered_json question_options_array(const std::vector<QuestionOption>& options) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const QuestionOption& o : options) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["value"] = o.value;
    j["ar"] = json_input::text_or_null(o.ar);
    j["en"] = json_input::text_or_null(o.en);
    a.push_back(std::move(j));
  }
  return a;
}

// "values" is written for the "options" kind alone, matching what parse_alert_rule requires.
nlohmann::ordered_json alert_rule_object(const AlertRule& rule) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  switch (rule.kind) {
    case AlertRule::Kind::Yes: j["kind"] = "yes"; break;
    case AlertRule::Kind::Answered: j["kind"] = "answered"; break;
    case AlertRule::Kind::Options:
      j["kind"] = "options";
      j["values"] = rule.values;
      break;
  }
  return j;
}

std::string question_options_json(const std::vector<QuestionOption>& options) {
  return compact(question_options_array(options));
}

std::string alert_rule_json(const AlertRule& rule) { return compact(alert_rule_object(rule)); }

// Expects the columns in the order selected by list_medical_questions, so the two must be changed
// together. A wrong storage class is an error, while text that cannot be understood falls back to
// a default.
DbResult<MedicalQuestion> map_question_row(const Statement& st) {
  if (st.column_storage(0) != StorageClass::Text) return std::unexpected(column_type_error("medical question id"));
  MedicalQuestion q;
  q.id = st.column_text(0);
  auto text_ar = text_column(st, 1), text_en = text_column(st, 2), type = text_column(st, 3),
       options = text_column(st, 4), rule = text_column(st, 5), alert_ar = text_column(st, 6),
       alert_en = text_column(st, 7);
  for (const auto* c : {&text_ar, &text_en, &type, &options, &rule, &alert_ar, &alert_en})
    if (!*c) return std::unexpected(c->error());
  auto sort = int_column(st, 8), active = int_column(st, 9);
  if (!sort) return std::unexpected(sort.error());
  if (!active) return std::unexpected(active.error());
  q.text_ar = std::move(*text_ar);
  q.text_en = std::move(*text_en);
  // An unknown or missing type reads as Text, unreadable options as an empty list, and an
  // unreadable rule as no alert, so the question can still be listed.
  q.answer_type = parse_answer_type(type->value_or("")).value_or(AnswerType::Text);
  if (*options) q.options = parse_question_options(**options).value_or(std::vector<QuestionOption>{});
  if (*rule) q.alert = parse_alert_rule(**rule);
  q.alert_text_ar = std::move(*alert_ar);
  q.alert_text_en = std::move(*alert_en);
  q.sort = *sort;
  q.active = *active != 0;
  return q;
}

DbResult<std::vector<MedicalQuestion>> list_medical_questions(Connection& conn, bool include_inactive) {
  const std::string sql =
      std::string("SELECT id, text_ar, text_en, answer_type, options, alert_rule, alert_text_ar, alert_text_en, sort, "
                  "active\nFROM medical_questions WHERE deleted_at IS NULL ") +
      (include_inactive ? "" : "AND active = 1") + " ORDER BY sort, created_at";
  auto st = conn.prepare(sql);
  VX_DB_CHECK(st);
  std::vector<MedicalQuestion> questions;
  for (;;) {
    auto row = st->step();
    VX_DB_CHECK(row);
    if (!*row) return questions;
    auto q = map_question_row(*st);
    if (!q) return std::unexpected(q.error());
    questions.push_back(std::move(*q));
  }
}

// Returns the options to store, with texts trimmed and choices without a text dropped. For types
// without choices the result is empty, whatever options the input holds.
DbResult<std::vector<QuestionOption>> validate_question_input(const QuestionInput& input) {
  if (!trimmed_or_none(input.text_ar) && !trimmed_or_none(input.text_en))
    return std::unexpected(DbError::validation("question_text_required"));
  std::vector<QuestionOption> kept;
  if (is_choice(input.answer_type)) {
    std::size_t count = 0;
    for (const QuestionOption& o : input.options) {
      ++count;
      QuestionOption clean{std::string(), trimmed_or_none(o.ar), trimmed_or_none(o.en)};
      if (!clean.ar && !clean.en) continue;
      clean.value = std::string(trim_white_space(o.value));
      // An unnamed choice is keyed by its place in the input, dropped choices counted.
      if (clean.value.empty()) clean.value = "o" + std::to_string(count);
      // Compared after trimming and after generated keys are filled in, so a choice explicitly
      // keyed "o3" clashes with an unnamed third choice.
      if (std::any_of(kept.begin(), kept.end(), [&](const QuestionOption& k) { return k.value == clean.value; }))
        return std::unexpected(DbError::validation("duplicate_option"));
      kept.push_back(std::move(clean));
    }
    // Counts only the choices kept: three choices of which two have no text leave one, and the
    // input is refused.
    if (kept.size() < 2) return std::unexpected(DbError::validation("options_required"));
  }
  // Checked against the kept options, so a rule naming a dropped choice is refused.
  if (input.alert && !rule_fits(*input.alert, input.answer_type, kept))
    return std::unexpected(DbError::validation("invalid_alert_rule"));
  return kept;
}

// Leaves out sort on purpose of its callers: creating and seeding append it, while an update
// without it keeps the question's place.
DbResult<ColumnValues> question_columns(const QuestionInput& input, const std::vector<QuestionOption>& options) {
  return ColumnValues{
      {"text_ar", trimmed_or_null(input.text_ar)},
      {"text_en", trimmed_or_null(input.text_en)},
      {"answer_type", std::string(answer_type_text(input.answer_type))},
      {"options", options.empty() ? SqlValue{} : SqlValue{question_options_json(options)}},
      {"alert_rule", input.alert ? SqlValue{alert_rule_json(*input.alert)} : SqlValue{}},
      {"alert_text_ar", trimmed_or_null(input.alert_text_ar)},
      {"alert_text_en", trimmed_or_null(input.alert_text_en)},
      {"active", std::int64_t{input.active ? 1 : 0}},
  };
}

DbResult<std::string> create_medical_question(WriteTx& tx, const QuestionInput& input) {
  auto options = validate_question_input(input);
  if (!options) return std::unexpected(options.error());
  // The new question goes last. Inactive questions count towards the maximum, soft-deleted ones do
  // not, and an empty list starts at 1.
  auto sort = single_int(tx.conn, "SELECT coalesce(max(sort), 0) + 1 FROM medical_questions WHERE deleted_at IS NULL");
  if (!sort) return std::unexpected(sort.error());
  auto columns = question_columns(input, *options);
  if (!columns) return std::unexpected(columns.error());
  std::string id = vx::core::new_uuid7_text();
  columns->emplace_back("sort", *sort);
  if (auto r = insert_row(tx, "medical_questions", id, *columns); !r) return std::unexpected(r.error());
  return id;
}

DbResult<void> update_medical_question(WriteTx& tx, std::string_view id, const QuestionInput& input) {
  auto options = validate_question_input(input);
  if (!options) return std::unexpected(options.error());
  auto columns = question_columns(input, *options);
  if (!columns) return std::unexpected(columns.error());
  if (auto r = update_row(tx, "medical_questions", id, *columns); !r) return std::unexpected(r.error());
  return {};
}

// Moves a question by one place and then renumbers the whole list. Inactive questions take up
// places too, so a move past one may not show in a list of active questions.
DbResult<void> move_medical_question(WriteTx& tx, std::string_view id, std::int32_t delta) {
  auto questions = list_medical_questions(tx.conn, true);
  if (!questions) return std::unexpected(questions.error());
  auto at = std::find_if(questions->begin(), questions->end(), [&](const MedicalQuestion& q) { return q.id == id; });
  if (at == questions->end()) return std::unexpected(DbError::not_found());
  const auto from = static_cast<std::int64_t>(at - questions->begin());
  // Only the sign of delta counts: from place 2, a delta of 5 leads to 3 and one of -5 leads to 1.
  const std::int64_t to = from + (delta > 0 ? 1 : delta < 0 ? -1 : 0);
  // A move past either end succeeds without writing anything.
  if (to < 0 || to >= static_cast<std::int64_t>(questions->size())) return {};
  std::swap((*questions)[static_cast<std::size_t>(from)], (*questions)[static_cast<std::size_t>(to)]);
  std::int64_t sort = 0;
  // Writing 1, 2, 3 and so on to all rows also settles ties and gaps. Swapping two sort values
  // would change nothing if both were equal, as in 10, 10, 30.
  for (const MedicalQuestion& q : *questions)
    if (auto r = update_row(tx, "medical_questions", q.id, {{"sort", ++sort}}); !r) return std::unexpected(r.error());
  return {};
}

// The id depends only on the organisation and the key, so seeding again arrives at the same ids.
// Changing a default's key would make it count as a new question.
std::optional<std::string> default_question_id(std::string_view org_id, std::string_view key) {
  auto ns = vx::core::parse_uuid(org_id);
  if (!ns) return std::nullopt;
  return vx::core::uuid_to_text(vx::core::uuid_v5(*ns, "mq:default:" + std::string(key)));
}

DbResult<std::uint32_t> seed_medical_questions(WriteTx& tx) {
  // This check must come first, because default_question_id gives none for an org_id that is not a
  // UUID and the loop dereferences its result unchecked.
  if (!vx::core::parse_uuid(tx.org_id)) return std::unexpected(DbError::not_found());
  auto last = single_int(tx.conn, "SELECT coalesce(max(sort), 0) FROM medical_questions WHERE deleted_at IS NULL");
  if (!last) return std::unexpected(last.error());
  std::uint32_t inserted = 0;
  std::int64_t position = 0;
  for (const DefaultQuestion& d : DEFAULT_MEDICAL_QUESTIONS) {
    // The position advances for skipped defaults too, which keeps their relative order. With a
    // last sort of 5 and the second of three already present, the others get 6 and 8.
    const std::int64_t sort = *last + 1 + position++;
    const std::string id = *default_question_id(tx.org_id, d.key);
    auto exists = question_row_exists(tx.conn, id);
    if (!exists) return std::unexpected(exists.error());
    // An existing row is left as it is, so seeding neither overwrites an edited default nor brings
    // back a soft-deleted one.
    if (*exists) continue;
    QuestionInput input;
    input.text_ar = std::string(d.text_ar);
    input.text_en = std::string(d.text_en);
    input.answer_type = parse_answer_type(d.answer_type).value_or(AnswerType::Text);
    if (!d.alert_rule.empty()) input.alert = parse_alert_rule(d.alert_rule);
    // Defaults are written with no options and do not pass validate_question_input.
    auto columns = question_columns(input, {});
    if (!columns) return std::unexpected(columns.error());
    columns->emplace_back("sort", sort);
    if (auto r = insert_row(tx, "medical_questions", id, *columns); !r) return std::unexpected(r.error());
    ++inserted;
  }
  if (inserted > 0) touch_table(tx, "medical_questions");
  return inserted;
}

}  // namespace vx::db
