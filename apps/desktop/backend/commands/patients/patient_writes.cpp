// Writing a patient file from the patient form: a new file under the next
// file number, or new details and phones for an existing one.

#include <nlohmann/json.hpp>

#include "commands/patients/patient_input.hpp"
#include "commands/patients/patients_group.hpp"
#include "vx/db/patients/patients.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Decodes the input before the gate, so malformed arguments end the call without opening a
// transaction. The closure owns the decoded input and the reply, and nothing in it refers to this
// function's locals.
void patients_create(App& app, Invocation& call) {
  auto input = read_patient_input_arg(call, "input");
  if (!input) return;
  answer_gated(app, std::move(call.reply), [input = std::move(*input)](Gated& g) -> Result {
    // Declared outside the write because the transaction's lambda takes it by reference and must
    // find it alive.
    const StateClock clock(g.state);
    auto created =
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::create_patient_record(tx, input, clock); });
    VX_APP_CHECK(created);
    // The file number is taken from the created record, as the form's input is not where it comes
    // from.
    Json reply = Json::object();
    reply["id"] = created->id;
    reply["fileNumber"] = created->file_number;
    return reply;
  });
}

// The id is read first, so when both arguments are bad the id is the one refused.
void patients_update(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto input = read_patient_input_arg(call, "input");
  if (!input) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), input = std::move(*input)](Gated& g) -> Result {
    const StateClock clock(g.state);
    auto done =
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::update_patient_record(tx, id, input, clock); });
    VX_APP_CHECK(done);
    // Success is a JSON null; a caller that wants the stored values has to load the patient again.
    return nullptr;
  });
}

}  // namespace

std::vector<CommandEntry> patient_write_commands() {
  return {
      {"patients_create", CommandMode::Async, patients_create},
      {"patients_update", CommandMode::Async, patients_update},
  };
}

}  // namespace vx::app
