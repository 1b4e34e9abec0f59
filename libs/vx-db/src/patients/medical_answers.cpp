/*
 * Reads and saves a patient's answers to the medical questions, at most one row per patient and
 * question. save_medical_answers checks each answer against its question, brings the value into
 * the form stored for that answer type, and then inserts, restores or updates the row whose id
 * answer_row_id derives. Values are stored as compact JSON text, which read_medical_answers parses
 * back.
 */
#include "vx/db/patients/medical_answers.hpp"

#include <algorithm>
#include <unordered_map>

#include "vx/db/store/column_read.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/patients/medical_questions.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

DbError invalid_answer() { return DbError::validation("invalid_answer"); }

// The compact text of a value; none when a text in it is not UTF-8, which
// the JSON library reports by throwing.
std::optional<std::string> compact_value(const nlohmann::json& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

bool is_option(const MedicalQuestion& q, const std::string& value) {
  return std::any_of(q.options.begin(), q.options.end(), [&](const QuestionOption& o) { return o.value == value; });
}

// The value to store for the question's answer type: a JSON value, null for
// nothing to store, or invalid_answer.
DbResult<nlohmann::json> normalized_value(const MedicalQuestion& q, const nlohmann::json& value) {
  if (value.is_null()) return nlohmann::json();
  switch (q.answer_type) {
    case AnswerType::YesNo: {
      if (!value.is_string()) return std::unexpected(invalid_answer());
      // The reference is valid only because is_string was checked first; get_ref throws for
      // another type. The other cases keep the same order.
      const auto& s = value.get_ref<const std::string&>();
      if (s != "yes" && s != "no") return std::unexpected(invalid_answer());
      return value;
    }
    case AnswerType::Text: {
      if (!value.is_string()) return std::unexpected(invalid_answer());
      const std::string_view t = trim_white_space(value.get_ref<const std::string&>());
      // Text of white space alone counts as no answer, so it is stored as NULL and not as an empty
      // JSON string.
      if (t.empty()) return nlohmann::json();
      return nlohmann::json(std::string(t));
    }
    case AnswerType::SingleChoice: {
      if (!value.is_string() || !is_option(q, value.get_ref<const std::string&>()))
        return std::unexpected(invalid_answer());
      return value;
    }
    case AnswerType::MultiChoice: {
      if (!value.is_array()) return std::unexpected(invalid_answer());
      nlohmann::json kept = nlohmann::json::array();
      for (const auto& e : value) {
        if (!e.is_string() || !is_option(q, e.get_ref<const std::string&>())) return std::unexpected(invalid_answer());
        // Repeats are dropped and the first order is kept: ["b", "a", "b"] is stored as ["b","a"].
        // One unknown option refuses the whole answer.
        if (std::find(kept.begin(), kept.end(), e) == kept.end()) kept.push_back(e);
      }
      if (kept.empty()) return nlohmann::json();
      return kept;
    }
  }
  return std::unexpected(invalid_answer());
}

// Whether the row exists, and if so whether it is soft-deleted.
DbResult<std::optional<bool>> row_deleted(Connection& conn, const std::string& id) {
  auto st = conn.cached("SELECT deleted_at FROM patient_medical_answers WHERE id = ?1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = column_read::step(*st);
  if (!row) return std::unexpected(row.error());
  // The outer optional is empty when there is no row; otherwise the bool tells whether deleted_at
  // is set. Callers must test the two levels separately.
  if (!*row) return std::optional<bool>{};
  return std::optional<bool>{!st->column_is_null(0)};
}

}  // namespace

// Version 5 UUIDs are computed from their input, so the same organisation, patient and question
// give the same id on each save. Changing the "pma:" prefix or the order of the parts would make
// saves miss the rows already stored. An org_id that is not a UUID gives not_found.
DbResult<std::string> answer_row_id(std::string_view org_id, std::string_view patient_id,
                                    std::string_view question_id) {
  auto ns = vx::core::parse_uuid(org_id);
  if (!ns) return std::unexpected(DbError::not_found());
  std::string name = "pma:";
  name.append(patient_id).append(":").append(question_id);
  return vx::core::uuid_to_text(vx::core::uuid_v5(*ns, name));
}

DbResult<std::vector<Answer>> read_medical_answers(Connection& conn, std::string_view patient_id) {
  auto st = conn.cached(
      "SELECT question_id, value, details FROM patient_medical_answers WHERE patient_id = ?1 AND deleted_at IS NULL");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<Answer> out;
  for (;;) {
    auto row = column_read::step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    Answer a;
    a.question_id = st->column_text(0);
    if (!st->column_is_null(1)) {
      // Parsing with exceptions off marks bad text as discarded; it then reads as a null value, so
      // one damaged row does not fail the whole list.
      a.value = nlohmann::json::parse(st->column_text(1), nullptr, false);
      if (a.value.is_discarded()) a.value = nullptr;
    }
    if (!st->column_is_null(2)) {
      std::string d = st->column_text(2);
      if (!d.empty()) a.details = std::move(d);
    }
    out.push_back(std::move(a));
  }
}

// Answers are handled in order, so when a question occurs twice the second finds the first one's
// row and overwrites it. An error can come after earlier answers were written, and those writes
// are still in tx when it returns.
DbResult<void> save_medical_answers(WriteTx& tx, std::string_view patient_id, const std::vector<Answer>& answers) {
  // Inactive questions are included, so their answers can still be saved; a soft-deleted or
  // unknown question gives invalid_answer.
  auto questions = list_medical_questions(tx.conn, true);
  if (!questions) return std::unexpected(questions.error());
  if (answers.empty()) return {};
  std::unordered_map<std::string, const MedicalQuestion*> by_id;
  // The map points into questions, which must stay unchanged while the loop runs.
  for (const auto& q : *questions) by_id.emplace(q.id, &q);

  for (const Answer& a : answers) {
    auto q = by_id.find(a.question_id);
    if (q == by_id.end()) return std::unexpected(invalid_answer());
    auto value = normalized_value(*q->second, a.value);
    if (!value) return std::unexpected(value.error());
    SqlValue stored_value;
    if (!value->is_null()) {
      auto text = compact_value(*value);
      if (!text) return std::unexpected(invalid_answer());
      stored_value = std::move(*text);
    }
    const SqlValue stored_details = trimmed_or_null(a.details);
    auto id = answer_row_id(tx.org_id, patient_id, a.question_id);
    if (!id) return std::unexpected(id.error());
    auto deleted = row_deleted(tx.conn, *id);
    if (!deleted) return std::unexpected(deleted.error());
    const ColumnValues changes = {{"value", stored_value}, {"details", stored_details}};
    if (!*deleted) {
      // No row is created to hold nothing. An existing row is still updated to NULLs, which is how
      // an answer is cleared.
      if (std::holds_alternative<std::monostate>(stored_value) && std::holds_alternative<std::monostate>(stored_details))
        continue;
      auto r = insert_row(tx, "patient_medical_answers", *id,
                          {{"patient_id", std::string(patient_id)},
                           {"question_id", a.question_id},
                           {"value", stored_value},
                           {"details", stored_details}});
      if (!r) return r;
      continue;
    }
    // A soft-deleted row still occupies the derived id, so it is restored and then updated instead
    // of inserted again.
    if (**deleted) {
      if (auto r = restore_row(tx, "patient_medical_answers", *id); !r) return r;
    }
    if (auto r = update_row(tx, "patient_medical_answers", *id, changes); !r) return std::unexpected(r.error());
  }
  return {};
}

}  // namespace vx::db
