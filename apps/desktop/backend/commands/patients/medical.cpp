// The clinic's medical questionnaire (list, save, delete, move, the default
// set) and a patient's answers to it, each thin over the data layer.

#include <nlohmann/json.hpp>

#include "commands/patients/answer_input.hpp"
#include "commands/patients/medical_json.hpp"
#include "commands/patients/patients_group.hpp"
#include "commands/patients/question_input.hpp"
#include "vx/db/patients/medical_answers.hpp"
#include "vx/db/patients/medical_questions.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Shared ending of the write commands: a failed result leaves through the check as an error, and a
// good one becomes the reply. It takes the result by value so that the content can be moved out.
template <class T>
Result value_or_error(vx::db::DbResult<T> done) {
  VX_APP_CHECK(done);
  // The branch is chosen at compile time, since a void result has no value to dereference; such a
  // command answers null.
  if constexpr (std::is_void_v<T>) {
    return nullptr;
  } else {
    return Json(std::move(*done));
  }
}

// The flag is required: a call without it is not treated as false but ends here.
void medical_questions(App& app, Invocation& call) {
  auto include_inactive = read_arg<bool>(call, "includeInactive");
  if (!include_inactive) return;
  answer_gated(app, std::move(call.reply), [include_inactive = *include_inactive](Gated& g) -> Result {
    // The inner lambda limits the reader's lifetime to the query, so the connection is given back
    // before the rows are checked and turned into JSON.
    auto questions = [&] {
      auto reader = g.db.lock_reader();
      return vx::db::list_medical_questions(*reader, include_inactive);
    }();
    VX_APP_CHECK(questions);
    Json list = Json::array();
    for (const auto& q : *questions) list.push_back(medical_question_to_json(q));
    return list;
  });
}

// One command for both creating and updating, decided by whether an id was sent. The input is
// decoded before the gate, so a malformed question is refused at the bridge without opening a
// write.
void medical_question_save(App& app, Invocation& call) {
  auto id = read_optional_arg<std::string>(call, "id");
  if (!id) return;
  auto it = call.args.find("input");
  // Checked before the iterator is dereferenced; a missing key gets its own text, distinct from
  // that of a value that does not decode.
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  auto input = question_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  answer_gated(app, std::move(call.reply), [id = std::move(*id), input = std::move(*input)](Gated& g) -> Result {
    // This id is the inner optional: empty means a new question, and the reply is whatever value
    // the create call returns.
    if (!id) {
      return value_or_error(
          write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::create_medical_question(tx, input); }));
    }
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::update_medical_question(tx, *id, input); });
    VX_APP_CHECK(done);
    // The update's own result is only checked, and the id that was sent is given back.
    return *id;
  });
}

// Uses the general soft delete with the table named here, so the row is marked through the shared
// path instead of a questionnaire function.
void medical_question_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    return value_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "medical_questions", id); }));
  });
}

// The delta is a signed 32-bit number passed on as it came; no range is checked here, so limits at
// the ends of the list belong to move_medical_question.
void medical_question_move(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto delta = read_arg<std::int32_t>(call, "delta");
  if (!delta) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), delta = *delta](Gated& g) -> Result {
    return value_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::move_medical_question(tx, id, delta); }));
  });
}

// Runs as an ordinary write under the signed-in user, with the reply shaped by what seeding
// returns.
void medical_seed_defaults(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    return value_or_error(write_as_user(g, [](vx::db::WriteTx& tx) { return vx::db::seed_medical_questions(tx); }));
  });
}

void medical_answers(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  answer_gated(app, std::move(call.reply), [patient_id = std::move(*patient_id)](Gated& g) -> Result {
    // As in medical_questions, the reader is released before the answers are converted.
    auto answers = [&] {
      auto reader = g.db.lock_reader();
      return vx::db::read_medical_answers(*reader, patient_id);
    }();
    VX_APP_CHECK(answers);
    Json list = Json::array();
    for (const auto& a : *answers) list.push_back(answer_to_json(a));
    return list;
  });
}

// Takes the patient's answers as one list and saves them in a single write call, so the list is
// decoded whole before the gate is reached.
void medical_answers_save(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  auto it = call.args.find("answers");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "answers"));
  // The parsed arguments hold one value per key, so a repeat would silently drop an answer's
  // earlier value. It is therefore treated like a list that does not decode, and both get the same
  // refusal below.
  auto answers = repeats_a_key(call) ? std::nullopt : answers_from_json(*it);
  if (!answers) {
    return call.reply.reject_bridge(invalid_args_text(call.command, "answers", "not a valid list of answers"));
  }
  // Past this line the call's reply is gone, which is why each refusal above comes first.
  answer_gated(app, std::move(call.reply),
               [patient_id = std::move(*patient_id), answers = std::move(*answers)](Gated& g) -> Result {
                 return value_or_error(write_as_user(g, [&](vx::db::WriteTx& tx) {
                   return vx::db::save_medical_answers(tx, patient_id, answers);
                 }));
               });
}

}  // namespace

std::vector<CommandEntry> medical_commands() {
  return {
      {"medical_questions", CommandMode::Async, medical_questions},
      {"medical_question_save", CommandMode::Async, medical_question_save},
      {"medical_question_delete", CommandMode::Async, medical_question_delete},
      {"medical_question_move", CommandMode::Async, medical_question_move},
      {"medical_seed_defaults", CommandMode::Async, medical_seed_defaults},
      {"medical_answers", CommandMode::Async, medical_answers},
      {"medical_answers_save", CommandMode::Async, medical_answers_save},
  };
}

}  // namespace vx::app
