#pragma once
// A patient's alerts: automatic ones derived from the medical answers and the
// questionnaire's alert rules (never stored), manual ones typed by staff, and
// acknowledgements that keep a snapshot of what was seen; plus the short
// lines the doctors' day digest shows. The summary takes the reading
// connection itself; writers run inside the caller's write transaction; the
// derivation and digest functions are pure.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/db.hpp"
#include "vx/db/store/error.hpp"
#include "vx/db/patients/medical_answers.hpp"
#include "vx/db/patients/medical_questions.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

enum class AlertSeverity { Info, Warning, Critical };

// "info", "warning" or "critical".
std::string_view severity_text(AlertSeverity severity);

// The severity of exactly one of the three texts, else none.
std::optional<AlertSeverity> parse_severity(std::string_view text);

// The JSON string of the severity's text, as the acknowledgement's snapshot
// stores it and the replies show it.
nlohmann::ordered_json severity_json_value(AlertSeverity severity);

struct ManualAlertInput {
  AlertSeverity severity = AlertSeverity::Warning;
  std::string text;
  bool active = true;
};

struct ManualAlert {
  std::string id;
  AlertSeverity severity = AlertSeverity::Warning;  // an unknown stored text reads as warning
  std::string text;
  bool active = true;
};

struct AutoAlert {
  std::string question_id;
  std::optional<std::string> text_ar;  // the alert text, else the question text
  std::optional<std::string> text_en;
  std::optional<std::string> answer;
};

struct AlertSummary {
  std::vector<AutoAlert> auto_alerts;  // questionnaire order
  std::vector<ManualAlert> manual;     // live ones, active or not, oldest first
  std::optional<std::int64_t> last_acknowledged_at;
  std::optional<std::string> last_acknowledged_by;
};

// The Arabic label of the first option with this value, else its English
// label, else the value; the value when no option matches.
std::string option_label(const std::vector<QuestionOption>& options, std::string_view value);

// The automatic alerts of the answers under the questions' rules, at most one
// per question, in the questions' order.
std::vector<AutoAlert> derive_medical_alerts(const std::vector<MedicalQuestion>& questions,
                                             const std::vector<Answer>& answers);

// The patient's live manual alerts, oldest first.
DbResult<std::vector<ManualAlert>> read_manual_alerts(Connection& conn, std::string_view patient_id);

// Automatic and manual alerts and the latest acknowledgement, all read under
// one hold of the reading connection.
DbResult<AlertSummary> patient_alerts_summary(Db& db, std::string_view patient_id);

// A new manual alert (text trimmed; "alert_text_required" when blank); its id.
DbResult<std::string> add_manual_alert(WriteTx& tx, std::string_view patient_id, const ManualAlertInput& input);

// Rewrites severity, text and active of a live alert; NotFound for no live row.
DbResult<void> update_manual_alert(WriteTx& tx, std::string_view alert_id, const ManualAlertInput& input);

// Records that the patient's current alerts were seen, with their snapshot;
// writes nothing when there is no automatic and no active manual alert.
DbResult<void> acknowledge_alerts(WriteTx& tx, std::string_view patient_id);

// The snapshot's compact text: {"auto":[{answer,questionId,textAr,textEn}],
// "manual":[{active,id,severity,text}]}, keys in code-point order, only the
// active manual alerts.
std::string alerts_snapshot_text(const std::vector<AutoAlert>& auto_alerts, const std::vector<ManualAlert>& manual);

// One alert line pair of the doctors' day digest.
struct DigestAlertEntry {
  std::string severity;
  std::optional<std::string> line_ar;
  std::optional<std::string> line_en;
};

// The first 160 characters (Unicode scalar values) of the text, no mark added.
std::string truncate_chars_160(std::string_view text);

// One entry per active manual alert, in order, both lines the cut alert text.
std::vector<DigestAlertEntry> digest_manual_alert_entries(const std::vector<ManualAlert>& manual);

// The alert's line for one of its texts: none for no text; the text, ": " and
// the trimmed answer unless the answer is blank or, lower-cased, "yes",
// "true" or "نعم"; cut to 160 characters.
std::optional<std::string> digest_auto_alert_text(const AutoAlert& alert, const std::optional<std::string>& text);

}  // namespace vx::db
