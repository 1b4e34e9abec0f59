#pragma once
// A patient's answers to the medical questionnaire: one row per patient and
// question under an id every device derives alike, read as stored and saved
// as a whole form checked against each question. The read runs on the
// connection the caller holds, the save inside the caller's write transaction.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vx/db/store/error.hpp"
#include "vx/db/store/sqlite.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::db {

struct Answer {
  std::string question_id;
  nlohmann::json value;  // null when unanswered
  std::optional<std::string> details;
};

// The version-5 id of "pma:" + patient + ":" + question in the organisation's
// namespace; NotFound when `org_id` is not a UUID.
DbResult<std::string> answer_row_id(std::string_view org_id, std::string_view patient_id,
                                    std::string_view question_id);

// The patient's live answer rows in the database's order; a stored value that
// does not parse reads as null, an empty details text as none.
DbResult<std::vector<Answer>> read_medical_answers(Connection& conn, std::string_view patient_id);

// Checks every answer against its live question (inactive ones too) and
// writes it: insert, update, or restore then update. Stops at the first
// "invalid_answer"; the caller's rollback keeps the save all or nothing.
DbResult<void> save_medical_answers(WriteTx& tx, std::string_view patient_id, const std::vector<Answer>& answers);

}  // namespace vx::db
