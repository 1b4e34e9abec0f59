#pragma once
// The clinic's medical questionnaire: the question model with its stored and
// sent JSON forms, the editor's input and its checks, listing, creating,
// updating and moving questions, and the nine default questions every new
// clinic starts with, seeded with ids that every device of the clinic derives
// alike. Writers run on the caller's write transaction, the listing on the
// connection the caller holds; nothing here takes a lock of its own.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

enum class AnswerType { YesNo, Text, SingleChoice, MultiChoice };

// One choice of a choice question; answers and rules refer to it by value.
struct QuestionOption {
  std::string value;
  std::optional<std::string> ar;
  std::optional<std::string> en;

  bool operator==(const QuestionOption&) const = default;
};

// When an answer raises an automatic alert.
struct AlertRule {
  enum class Kind { Yes, Answered, Options };
  Kind kind = Kind::Yes;
  std::vector<std::string> values;  // Options only

  bool operator==(const AlertRule&) const = default;
};

struct MedicalQuestion {
  std::string id;
  std::optional<std::string> text_ar;
  std::optional<std::string> text_en;
  AnswerType answer_type = AnswerType::Text;
  std::vector<QuestionOption> options;
  std::optional<AlertRule> alert;
  std::optional<std::string> alert_text_ar;
  std::optional<std::string> alert_text_en;
  std::int64_t sort = 0;
  bool active = true;
};

// The question as the editor sends it.
struct QuestionInput {
  std::optional<std::string> text_ar;
  std::optional<std::string> text_en;
  AnswerType answer_type = AnswerType::Text;
  std::vector<QuestionOption> options;
  std::optional<AlertRule> alert;
  std::optional<std::string> alert_text_ar;
  std::optional<std::string> alert_text_en;
  bool active = true;
};

// "yes_no", "text", "single_choice" or "multi_choice".
std::string_view answer_type_text(AnswerType type);

// The type of exactly one of the four texts (case matters), else none.
std::optional<AnswerType> parse_answer_type(std::string_view text);

// The options of a stored JSON array; none when the text is not such an array,
// an element lacks a string "value", a label is neither string nor null, or a
// key repeats. Other keys are skipped.
std::optional<std::vector<QuestionOption>> parse_question_options(std::string_view text);

// The rule of a stored JSON object tagged by "kind" ("yes", "answered",
// "options" with an array of strings "values"); none for anything else.
std::optional<AlertRule> parse_alert_rule(std::string_view text);

// The stored forms, which the replies show too: keys in order, an absent
// label as null; the _json texts compact.
nlohmann::ordered_json question_options_array(const std::vector<QuestionOption>& options);
nlohmann::ordered_json alert_rule_object(const AlertRule& rule);
std::string question_options_json(const std::vector<QuestionOption>& options);
std::string alert_rule_json(const AlertRule& rule);

// The question of one row of the listing's statement; a stored answer type,
// options or rule that does not read back falls back to text, none, none; a
// column of the wrong storage class fails the row.
DbResult<MedicalQuestion> map_question_row(const Statement& st);

// The live questions by sort, then creation; only the active ones unless
// `include_inactive`.
DbResult<std::vector<MedicalQuestion>> list_medical_questions(Connection& conn, bool include_inactive);

// The cleaned choices to store (none for yes_no and text questions), or the
// first of "question_text_required", "duplicate_option", "options_required",
// "invalid_alert_rule".
DbResult<std::vector<QuestionOption>> validate_question_input(const QuestionInput& input);

// text_ar, text_en, answer_type, options, alert_rule, alert_text_ar,
// alert_text_en, active, as stored.
DbResult<ColumnValues> question_columns(const QuestionInput& input, const std::vector<QuestionOption>& options);

// A new question after the last live one; its id.
DbResult<std::string> create_medical_question(WriteTx& tx, const QuestionInput& input);

// Rewrites the question's columns, keeping its place; NotFound for no live question.
DbResult<void> update_medical_question(WriteTx& tx, std::string_view id, const QuestionInput& input);

// Moves the question one place by the sign of `delta` and renumbers the whole
// questionnaire 1..n; nothing written at either end; NotFound for no live question.
DbResult<void> move_medical_question(WriteTx& tx, std::string_view id, std::int32_t delta);

// One default question: its key (the name part of its id), answer type,
// texts and the stored form of its alert rule (empty for none).
struct DefaultQuestion {
  std::string_view key;
  std::string_view answer_type;
  std::string_view text_ar;
  std::string_view text_en;
  std::string_view alert_rule;
};

inline constexpr std::array<DefaultQuestion, 9> DEFAULT_MEDICAL_QUESTIONS = {{
    {"diabetes", "yes_no", "هل تعاني من مرض السكر؟", "Do you have diabetes?", R"({"kind":"yes"})"},
    {"hypertension", "yes_no", "هل تعاني من ارتفاع ضغط الدم؟", "Do you have high blood pressure?",
     R"({"kind":"yes"})"},
    {"heart", "yes_no", "هل لديك مرض في القلب أو صمام صناعي؟", "Do you have heart disease or an artificial valve?",
     R"({"kind":"yes"})"},
    {"anticoagulants", "yes_no", "هل تتناول أدوية سيولة الدم (مثل الأسبرين أو الوارفارين)؟",
     "Do you take blood thinners (e.g. aspirin, warfarin)?", R"({"kind":"yes"})"},
    {"bleeding", "yes_no", "هل لديك مشكلة في تجلط الدم أو نزيف مطوّل؟", "Do you have a bleeding or clotting disorder?",
     R"({"kind":"yes"})"},
    {"hepatitis", "yes_no", "هل أصبت بالتهاب الكبد الفيروسي (B أو C)؟", "Have you had hepatitis B or C?",
     R"({"kind":"yes"})"},
    {"pregnancy", "yes_no", "هل أنتِ حامل أو تشكّين في الحمل؟", "Are you pregnant or might you be?",
     R"({"kind":"yes"})"},
    {"allergies", "text", "هل لديك حساسية من أي دواء أو مخدّر (مثل البنسلين أو البنج)؟",
     "Any allergy to medicines or anaesthetics (e.g. penicillin)?", R"({"kind":"answered"})"},
    {"medications", "text", "ما الأدوية التي تتناولها حاليًا؟", "Which medicines do you take now?", ""},
}};

// The id of a default question: version 5 of "mq:default:" + key in the
// organisation's namespace; none when `org_id` is not UUID text.
std::optional<std::string> default_question_id(std::string_view org_id, std::string_view key);

// Adds the default questions that have no row yet (live or deleted, so a
// question the clinic deleted never comes back) after the highest live sort;
// every entry keeps its place in the numbering, skipped or not. Returns how
// many it inserted; NotFound when the transaction's organisation id is not a
// UUID (nothing written), else the first database error.
DbResult<std::uint32_t> seed_medical_questions(WriteTx& tx);

}  // namespace vx::db
