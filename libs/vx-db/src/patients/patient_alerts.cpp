/*
 * Builds a patient's alerts from two sources: alerts derived afresh from the medical questionnaire
 * answers, and hand-written rows in patient_alerts. The summary and the acknowledgement read the
 * same things in the same order: questions, answers, then manual rows. The summary adds the newest
 * acknowledgement, while acknowledging stores a JSON snapshot of the alerts in force. Derived
 * alerts get no rows of their own, so a changed answer or rule shows at the next read. The last
 * functions cut alerts down to short digest lines.
 */
#include "vx/db/patients/patient_alerts.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>

#include "vx/db/store/column_read.hpp"
#include "store/json_input.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/trimmed_text.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {

namespace {

constexpr std::string_view kLabelSeparator = "، ";
constexpr std::string_view kDetailsSeparator = " — ";

bool is_choice(AnswerType t) { return t == AnswerType::SingleChoice || t == AnswerType::MultiChoice; }

bool in_rule(const AlertRule& rule, const std::string& value) {
  return std::find(rule.values.begin(), rule.values.end(), value) != rule.values.end();
}

// The answer text of a question's rule, or none when the rule raises nothing.
std::optional<std::string> rule_answer_text(const MedicalQuestion& q, const AlertRule& rule,
                                            const nlohmann::json& value) {
  // A string is a single answer. Options needs it listed in the rule, while Answered takes any
  // text that is not just white space. With rule values a and b, the answer b gives the label of
  // b, and c gives none.
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    switch (rule.kind) {
      case AlertRule::Kind::Yes:
        return std::nullopt;  // handled by the caller: its answer is the details
      case AlertRule::Kind::Options:
        if (!in_rule(rule, s)) return std::nullopt;
        return option_label(q.options, s);
      case AlertRule::Kind::Answered:
        if (trim_white_space(s).empty()) return std::nullopt;
        // Only choice answers are codes to look up among the options; other text is returned as
        // stored, untrimmed.
        return is_choice(q.answer_type) ? option_label(q.options, s) : s;
    }
    return std::nullopt;
  }
  // From here on only arrays count: a number, boolean, null or object raises nothing.
  if (!value.is_array() || rule.kind == AlertRule::Kind::Yes) return std::nullopt;
  std::string joined;
  bool any = false;
  for (const auto& e : value) {
    if (!e.is_string()) continue;
    const auto& s = e.get_ref<const std::string&>();
    // Under Options only the listed elements reach the text, so a rule on a with the answer [a, b]
    // shows the label of a alone. Under Answered each string element is shown.
    if (rule.kind == AlertRule::Kind::Options && !in_rule(rule, s)) continue;
    if (any) joined += kLabelSeparator;
    joined += option_label(q.options, s);
    any = true;
  }
  // The flag is kept apart from the joined text because a matching option may have an empty label.
  // Options needs one match, while Answered needs only a non-empty array.
  if (rule.kind == AlertRule::Kind::Options ? !any : value.empty()) return std::nullopt;
  return joined;
}

// Called once per language, so an alert can have its own Arabic wording beside the question's
// English one. An alert wording that is present but empty still wins.
std::optional<std::string> alert_text(const std::optional<std::string>& alert, const std::optional<std::string>& own) {
  return alert ? alert : own;
}

// Takes the summary by value and hands it back with the acknowledgement fields filled in; with no
// acknowledgement row they stay as they came.
DbResult<AlertSummary> read_acknowledgement(Connection& conn, std::string_view patient_id, AlertSummary summary) {
  // The left join keeps an acknowledgement whose user is unset or gone: its time is still
  // reported, only the name stays unset.
  auto st = conn.cached(
      "SELECT a.created_at, u.username FROM alert_acknowledgements a LEFT JOIN users u ON u.id = a.created_by_user\n"
      "                  WHERE a.patient_id = ?1 ORDER BY a.created_at DESC LIMIT 1");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  auto row = column_read::step(*st);
  if (!row) return std::unexpected(row.error());
  if (*row) {
    summary.last_acknowledged_at = st->column_int64(0);
    if (!st->column_is_null(1)) summary.last_acknowledged_by = st->column_text(1);
  }
  return summary;
}

// The trimmed text is written to the out parameter before the check, so callers use it only after
// success. Text of white space alone fails.
DbResult<void> check_alert_text(const ManualAlertInput& input, std::string& trimmed) {
  trimmed = std::string(trim_white_space(input.text));
  if (trimmed.empty()) return std::unexpected(DbError::validation("alert_text_required"));
  return {};
}

}  // namespace

// These words are what the severity column holds and what parse_severity reads back, so both
// functions must change together.
std::string_view severity_text(AlertSeverity severity) {
  switch (severity) {
    case AlertSeverity::Info:
      return "info";
    case AlertSeverity::Warning:
      return "warning";
    case AlertSeverity::Critical:
      return "critical";
  }
  // Reached only by a value outside the three cases; it gets the same fallback that
  // read_manual_alerts uses for an unknown word.
  return "warning";
}

// The match is exact, so "Info" gives none, and the caller picks the fallback.
std::optional<AlertSeverity> parse_severity(std::string_view text) {
  if (text == "info") return AlertSeverity::Info;
  if (text == "warning") return AlertSeverity::Warning;
  if (text == "critical") return AlertSeverity::Critical;
  return std::nullopt;
}

nlohmann::ordered_json severity_json_value(AlertSeverity severity) { return std::string(severity_text(severity)); }

// Prefers the Arabic label, then the English one, then the raw value. The raw value also stands in
// when no option has it, so an answer to a removed option still shows something. With duplicate
// values the first option decides.
std::string option_label(const std::vector<QuestionOption>& options, std::string_view value) {
  for (const auto& o : options) {
    if (o.value != value) continue;
    if (o.ar) return *o.ar;
    if (o.en) return *o.en;
    return std::string(value);
  }
  return std::string(value);
}

// Alerts come out in the order of the questions, not of the answers, with at most one for each
// entry in the question list.
std::vector<AutoAlert> derive_medical_alerts(const std::vector<MedicalQuestion>& questions,
                                             const std::vector<Answer>& answers) {
  std::vector<AutoAlert> alerts;
  if (answers.empty()) return alerts;
  // Keys and pointers refer into the answers vector, so it must not change while the map is in
  // use. If two answers name the same question, the later one wins.
  std::unordered_map<std::string_view, const Answer*> by_question;
  for (const auto& a : answers) by_question[a.question_id] = &a;
  for (const auto& q : questions) {
    if (!q.alert) continue;
    auto it = by_question.find(q.id);
    if (it == by_question.end()) continue;
    const Answer& a = *it->second;
    std::optional<std::string> answer;
    if (q.alert->kind == AlertRule::Kind::Yes) {
      // Only the exact string "yes" raises this kind; a JSON true or "Yes" does not. The details
      // become the answer and may be absent, since the alert itself already says yes.
      if (!a.value.is_string() || a.value.get_ref<const std::string&>() != "yes") continue;
      answer = a.details;
    } else {
      auto text = rule_answer_text(q, *q.alert, a.value);
      if (!text) continue;
      // The label "Penicillin" with the details "rash" gives "Penicillin — rash".
      answer = a.details ? *text + std::string(kDetailsSeparator) + *a.details : *text;
    }
    alerts.push_back(AutoAlert{q.id, alert_text(q.alert_text_ar, q.text_ar), alert_text(q.alert_text_en, q.text_en),
                               std::move(answer)});
  }
  return alerts;
}

// Returns inactive alerts too, oldest first; callers that want only the active ones test the flag
// themselves.
DbResult<std::vector<ManualAlert>> read_manual_alerts(Connection& conn, std::string_view patient_id) {
  auto st = conn.cached(
      "SELECT id, severity, text, active FROM patient_alerts WHERE patient_id = ?1 AND deleted_at IS NULL ORDER BY "
      "created_at");
  if (!st) return std::unexpected(db_error_from_sqlite(st.error()));
  if (auto b = st->bind_text(1, patient_id); !b) return std::unexpected(db_error_from_sqlite(b.error()));
  std::vector<ManualAlert> out;
  for (;;) {
    auto row = column_read::step(*st);
    if (!row) return std::unexpected(row.error());
    if (!*row) return out;
    ManualAlert a;
    a.id = st->column_text(0);
    // A NULL or unknown word reads as Warning, so one odd row neither fails the list nor drops out
    // of it.
    a.severity = st->column_is_null(1) ? AlertSeverity::Warning
                                       : parse_severity(st->column_text(1)).value_or(AlertSeverity::Warning);
    if (!st->column_is_null(2)) a.text = st->column_text(2);
    a.active = st->column_int64(3) != 0;
    out.push_back(std::move(a));
  }
}

// One reader connection is held for all four reads. The flag given to list_medical_questions
// matches the one in acknowledge_alerts, so both derive alerts from the same choice of questions.
DbResult<AlertSummary> patient_alerts_summary(Db& db, std::string_view patient_id) {
  auto conn = db.lock_reader();
  auto questions = list_medical_questions(*conn, true);
  if (!questions) return std::unexpected(questions.error());
  auto answers = read_medical_answers(*conn, patient_id);
  if (!answers) return std::unexpected(answers.error());
  AlertSummary summary;
  summary.auto_alerts = derive_medical_alerts(*questions, *answers);
  auto manual = read_manual_alerts(*conn, patient_id);
  if (!manual) return std::unexpected(manual.error());
  summary.manual = std::move(*manual);
  return read_acknowledgement(*conn, patient_id, std::move(summary));
}

// The text is checked before an id is made, so blank text writes nothing. On success the caller
// gets the new row's id.
DbResult<std::string> add_manual_alert(WriteTx& tx, std::string_view patient_id, const ManualAlertInput& input) {
  std::string text;
  if (auto c = check_alert_text(input, text); !c) return std::unexpected(c.error());
  std::string id = vx::core::new_uuid7_text();
  auto r = insert_row(tx, "patient_alerts", id,
                      {{"patient_id", std::string(patient_id)},
                       {"severity", std::string(severity_text(input.severity))},
                       {"text", std::move(text)},
                       {"active", std::int64_t{input.active ? 1 : 0}}});
  if (!r) return std::unexpected(r.error());
  return id;
}

// Overwrites severity, text and active together, so the input must carry the full state and not
// just the changed field.
DbResult<void> update_manual_alert(WriteTx& tx, std::string_view alert_id, const ManualAlertInput& input) {
  std::string text;
  if (auto c = check_alert_text(input, text); !c) return c;
  auto r = update_row(tx, "patient_alerts", alert_id,
                      {{"severity", std::string(severity_text(input.severity))},
                       {"text", std::move(text)},
                       {"active", std::int64_t{input.active ? 1 : 0}}});
  if (!r) return std::unexpected(r.error());
  return {};
}

// Keys are added in alphabetical order and ordered_json keeps that order, so equal alerts give
// equal text. Inactive manual alerts are left out, which is why active is a constant here. Two
// empty lists give {"auto":[],"manual":[]}.
std::string alerts_snapshot_text(const std::vector<AutoAlert>& auto_alerts, const std::vector<ManualAlert>& manual) {
  using json_input::text_or_null;
  nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();
  nlohmann::ordered_json autos = nlohmann::ordered_json::array();
  for (const auto& a : auto_alerts) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["answer"] = text_or_null(a.answer);
    e["questionId"] = a.question_id;
    e["textAr"] = text_or_null(a.text_ar);
    e["textEn"] = text_or_null(a.text_en);
    autos.push_back(std::move(e));
  }
  nlohmann::ordered_json manuals = nlohmann::ordered_json::array();
  for (const auto& m : manual) {
    if (!m.active) continue;
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["active"] = true;
    e["id"] = m.id;
    e["severity"] = severity_json_value(m.severity);
    e["text"] = m.text;
    manuals.push_back(std::move(e));
  }
  snapshot["auto"] = std::move(autos);
  snapshot["manual"] = std::move(manuals);
  // Texts read back from the store are UTF-8; a stray byte is replaced, never thrown.
  return snapshot.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Reads through the transaction's own connection, so changes made earlier in the same transaction
// are part of the snapshot.
DbResult<void> acknowledge_alerts(WriteTx& tx, std::string_view patient_id) {
  auto questions = list_medical_questions(tx.conn, true);
  if (!questions) return std::unexpected(questions.error());
  auto answers = read_medical_answers(tx.conn, patient_id);
  if (!answers) return std::unexpected(answers.error());
  const auto autos = derive_medical_alerts(*questions, *answers);
  auto manual = read_manual_alerts(tx.conn, patient_id);
  if (!manual) return std::unexpected(manual.error());
  const bool any_active = std::any_of(manual->begin(), manual->end(), [](const ManualAlert& m) { return m.active; });
  // With nothing in force the call succeeds without a row, so the last acknowledgement time does
  // not move.
  if (autos.empty() && !any_active) return {};
  return insert_row(tx, "alert_acknowledgements", vx::core::new_uuid7_text(),
                    {{"patient_id", std::string(patient_id)}, {"alerts", alerts_snapshot_text(autos, *manual)}});
}

// Counts UTF-8 code points, not bytes, and cuts only where a character starts. For 200 Arabic
// letters of two bytes each, the 161st starts at byte 320, so the first 320 bytes are returned.
std::string truncate_chars_160(std::string_view text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte belongs to the character before
    // Tested before counting, so a text of exactly 160 characters comes back whole.
    if (chars == 160) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

// A manual alert has one text rather than one per language, so the same line fills both text
// fields of the entry.
std::vector<DigestAlertEntry> digest_manual_alert_entries(const std::vector<ManualAlert>& manual) {
  std::vector<DigestAlertEntry> entries;
  for (const auto& m : manual) {
    if (!m.active) continue;
    const std::string line = truncate_chars_160(m.text);
    entries.push_back(DigestAlertEntry{std::string(severity_text(m.severity)), line, line});
  }
  return entries;
}

std::optional<std::string> digest_auto_alert_text(const AutoAlert& alert, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string line = *text;
  if (alert.answer) {
    const std::string_view trimmed = trim_white_space(*alert.answer);
    std::string lower(trimmed);
    // Lowers ASCII letters only; the bytes of Arabic text pass unchanged, which the comparison
    // with the Arabic word below depends on.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // A bare yes adds nothing to the line: "Allergy" with the answer " YES " stays "Allergy",
    // while "penicillin" makes it "Allergy: penicillin".
    if (!trimmed.empty() && lower != "yes" && lower != "true" && lower != "نعم") {
      line.append(": ").append(trimmed);
    }
  }
  // Cut last, so the limit covers the text and the appended answer together.
  return truncate_chars_160(line);
}

}  // namespace vx::db
