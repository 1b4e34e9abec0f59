// Recording, correcting and removing tooth findings by hand.

#include <nlohmann/json.hpp>

#include "commands/clinical/clinical_group.hpp"
#include "commands/clinical/clinical_input.hpp"
#include "vx/db/clinical/tooth_findings.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Both arguments are read before `answer_gated`, because the reply is moved away there and can no
// longer be used through `call`.
void finding_add(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  // The decoder is passed as a function; it checks the record's shape, while tooth and surface
  // rules are left to `add_tooth_finding` inside the transaction.
  auto input = read_record_arg(call, "input", finding_input_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient), input = std::move(*input)](Gated& g) -> Result {
    // The inner lambda borrows `patient` and `input` from the enclosing callback, which owns them.
    auto id = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::add_tooth_finding(tx, patient, input); });
    VX_APP_CHECK(id);
    // The reply is the id that `add_tooth_finding` returned.
    return *id;
  });
}

// Takes the same full input record as adding, so `tooth` and `condition` are required even when
// just the notes change.
void finding_update(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto input = read_record_arg(call, "input", finding_input_from_json);
  if (!input) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), input = std::move(*input)](Gated& g) -> Result {
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::update_tooth_finding(tx, id, input); });
    VX_APP_CHECK(done);
    // Success carries no data, so the reply is JSON null.
    return nullptr;
  });
}

void finding_remove(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    // The generic row helper is used, so the table name must match the schema exactly. No input
    // record is needed, just the id.
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "tooth_findings", id); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

}  // namespace

std::vector<CommandEntry> finding_commands() {
  return {
      {"finding_add", CommandMode::Async, finding_add},
      {"finding_update", CommandMode::Async, finding_update},
      {"finding_remove", CommandMode::Async, finding_remove},
  };
}

}  // namespace vx::app
