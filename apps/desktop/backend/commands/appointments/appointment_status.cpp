// An appointment's status: one change (appointment_set_status), taking back
// the latest change still in force (appointment_undo_status), and the detail
// with its history and what an undo would take back (appointment_get).

#include "commands/appointments/appointment_input.hpp"
#include "commands/appointments/appointment_json.hpp"
#include "commands/appointments/appointments_group.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/scheduling/appointment_history.hpp"
#include "vx/db/scheduling/appointment_status.hpp"

namespace vx::app {

namespace {

using nlohmann::ordered_json;

void appointment_set_status(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto status = read_status_arg(call, "status");
  if (!status) return;
  // Two layers: the outer value tells whether the argument could be read, the inner one whether a
  // reason was given. A missing reason therefore passes this test and goes on as an empty
  // optional.
  auto reason = read_optional_arg<std::string>(call, "reason");
  if (!reason) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), status = *status, reason = std::move(*reason)](Gated& gated) {
                 return appointment_write(
                     gated.db, gated.user.id,
                     [&](vx::db::WriteTx& tx) { return vx::db::change_appointment_status(tx, id, status, reason); },
                     [] { return ordered_json(nullptr); });
               });
}

// The caller names the appointment, not the change: undo_status_change picks what to take back
// inside the transaction.
void appointment_undo_status(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) {
    // Unlike the setter, this work yields a value, the restored status, which appointment_write
    // hands to the encoder so that the reply carries its text.
    return appointment_write(
        gated.db, gated.user.id, [&](vx::db::WriteTx& tx) { return vx::db::undo_status_change(tx, id); },
        [](vx::db::AppointmentStatus restored) { return ordered_json(vx::db::appointment_status_text(restored)); });
  });
}

void appointment_get(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) -> std::expected<ordered_json, AppError> {
    // Given the database rather than a connection, so the handler holds no reader of its own
    // during the call. An error is returned before the record is read.
    auto detail = vx::db::get_appointment_detail(gated.db, id);
    VX_APP_CHECK(detail);
    return appointment_detail_to_json(*detail);
  });
}

}  // namespace

std::vector<CommandEntry> appointment_status_commands() {
  return {{"appointment_set_status", CommandMode::Async, appointment_set_status},
          {"appointment_undo_status", CommandMode::Async, appointment_undo_status},
          {"appointment_get", CommandMode::Async, appointment_get}};
}

}  // namespace vx::app
