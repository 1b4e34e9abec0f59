// Opening, closing, editing and deleting a visit by hand.

#include <nlohmann/json.hpp>

#include "commands/clinical/clinical_group.hpp"
#include "commands/clinical/clinical_input.hpp"
#include "vx/db/clinical/visits.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Both arguments are parsed before the gated work begins, so a malformed input never opens a
// write. The reply is the value that open_visit returned for the new visit.
void visit_create(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  auto input = read_record_arg(call, "input", visit_input_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient), input = std::move(*input)](Gated& g) -> Result {
    // The inner lambda borrows `patient` and `input` by reference; the outer lambda owns them and
    // outlives the call.
    auto id = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::open_visit(tx, patient, input); });
    VX_APP_CHECK(id);
    return *id;
  });
}

// The status is converted by visit_status_from_json up front, so the transaction receives a typed
// value and never the raw JSON.
void visit_set_status(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto status = read_record_arg(call, "status", visit_status_from_json);
  if (!status) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), status = *status](Gated& g) -> Result {
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::set_visit_status(tx, id, status); });
    VX_APP_CHECK(done);
    // Success carries no data, so the reply is JSON null; a failure has already left through the
    // check above.
    return nullptr;
  });
}

// Uses the same parser as visit_create, so a change to what visit_input_from_json accepts affects
// both opening and editing a visit.
void visit_update(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto input = read_record_arg(call, "input", visit_input_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), input = std::move(*input)](Gated& g) -> Result {
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::update_visit(tx, id, input); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

// Only the id is needed. What deleting means for the stored visit is decided by delete_visit,
// inside the transaction.
void visit_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::delete_visit(tx, id); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

}  // namespace

// These entries are separate from the visit queries' table; a new write needs its entry here and
// its name in kNames.
std::vector<CommandEntry> visit_write_commands() {
  return {
      {"visit_create", CommandMode::Async, visit_create},
      {"visit_set_status", CommandMode::Async, visit_set_status},
      {"visit_update", CommandMode::Async, visit_update},
      {"visit_delete", CommandMode::Async, visit_delete},
  };
}

}  // namespace vx::app
