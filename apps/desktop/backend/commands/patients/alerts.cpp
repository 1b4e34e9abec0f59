// A patient's alerts: the summary of automatic and manual ones, writing and
// deleting a manual alert, and acknowledging the current alerts.

#include <nlohmann/json.hpp>

#include "commands/patients/alert_input.hpp"
#include "commands/patients/alert_json.hpp"
#include "commands/shared/record_args.hpp"
#include "commands/patients/patients_group.hpp"
#include "vx/db/patients/patient_alerts.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Reads only. The reply holds both kinds of alert and the last acknowledgement, as
// alert_summary_to_json lays them out.
void alerts_get(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  answer_gated(app, std::move(call.reply), [patient_id = std::move(*patient_id)](Gated& g) -> Result {
    auto summary = vx::db::patient_alerts_summary(g.db, patient_id);
    VX_APP_CHECK(summary);
    return alert_summary_to_json(*summary);
  });
}

// One command for both creating and changing: without an id it adds an alert to patientId, with
// one it updates that alert and replies with the same id. patientId is required in both cases,
// though only creation uses it.
void alert_save(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  auto id = read_optional_arg<std::string>(call, "id");
  if (!id) return;
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  // The repeated-key test has to look at the call itself, because the parsed object no longer
  // shows that `active` was sent as both true and false. It yields none, so it shares the refusal
  // of a malformed input.
  auto input = repeats_a_key(call) ? std::nullopt : manual_alert_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", "not a valid alert input"));
  answer_gated(app, std::move(call.reply),
               [patient_id = std::move(*patient_id), id = std::move(*id), input = std::move(*input)](Gated& g) -> Result {
                 // Here `id` is the inner optional: none means create, while "" is still an id and
                 // goes to the update.
                 if (!id) {
                   auto created = write_as_user(
                       g, [&](vx::db::WriteTx& tx) { return vx::db::add_manual_alert(tx, patient_id, input); });
                   VX_APP_CHECK(created);
                   return *created;
                 }
                 // The alert stays with its own patient whatever patientId says.
                 auto done =
                     write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::update_manual_alert(tx, *id, input); });
                 VX_APP_CHECK(done);
                 return *id;
               });
}

// Automatic alerts go out with a questionId and no id, so the id taken here is a manual alert's.
// Replies null on success.
void alert_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    return null_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "patient_alerts", id); }));
  });
}

// Takes the patient alone, with no alert ids, and replies null on success; the client has to call
// alerts_get again to see the new acknowledgement.
void alerts_acknowledge(App& app, Invocation& call) {
  auto patient_id = read_arg<std::string>(call, "patientId");
  if (!patient_id) return;
  answer_gated(app, std::move(call.reply), [patient_id = std::move(*patient_id)](Gated& g) -> Result {
    return null_or_error(
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::acknowledge_alerts(tx, patient_id); }));
  });
}

}  // namespace

std::vector<CommandEntry> alert_commands() {
  return {
      {"alerts_get", CommandMode::Async, alerts_get},
      {"alert_save", CommandMode::Async, alert_save},
      {"alert_delete", CommandMode::Async, alert_delete},
      {"alerts_acknowledge", CommandMode::Async, alerts_acknowledge},
  };
}

}  // namespace vx::app
