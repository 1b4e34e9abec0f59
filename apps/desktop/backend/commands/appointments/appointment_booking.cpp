// Booking an appointment (appointment_create), editing it from the form
// (appointment_update), moving it (appointment_reschedule) and the two checks
// the screens run first (appointment_check, appointment_check_move): decode,
// gate, one write transaction or one read, encode.

#include "commands/appointments/appointment_input.hpp"
#include "commands/appointments/appointment_json.hpp"
#include "commands/appointments/appointments_group.hpp"
#include "dispatch/gate.hpp"
#include "vx/db/scheduling/appointment_history.hpp"
#include "vx/db/scheduling/appointment_writes.hpp"
#include "vx/db/scheduling/booking.hpp"

namespace vx::app {

namespace {

using nlohmann::ordered_json;
using vx::db::AppointmentInput;
using vx::db::BookingDraft;
using vx::db::Reschedule;

// A form's id as the check reads it: untrimmed, an empty text is absent.
std::optional<std::string> present_id(const std::optional<std::string>& id) {
  // "" gives none, while " " is kept as an id.
  return id && !id->empty() ? id : std::nullopt;
}

// The encoder for writes that produce no value, passed to appointment_write where creating passes
// one for the id.
ordered_json null_answer() { return nullptr; }

// Arguments are read in a fixed order and each failure returns at once, so a call with several
// faults gets one refusal, for the first.
void appointment_create(App& app, Invocation& call) {
  auto input = read_record_arg(call, "input", appointment_input_from_json, RepeatedKeys::Refused);
  if (!input) return;
  // `accept` is an optional: this test asks whether the argument could be read, not whether it is
  // true. A plain false goes on to the write.
  auto accept = read_arg<bool>(call, "acceptWarnings");
  if (!accept) return;
  answer_gated(app, std::move(call.reply), [input = std::move(*input), accept = *accept](Gated& gated) {
    // Takes the write and the encoder apart: the first lambda runs in the transaction, the second
    // turns its result, the new id, into the answer.
    return appointment_write(
        gated.db, gated.user.id,
        [&](vx::db::WriteTx& tx) { return vx::db::create_appointment(tx, input, accept); },
        [](const std::string& id) { return ordered_json(id); });
  });
}

// Takes the same form as creating does, plus the id of the appointment to change.
void appointment_update(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto input = read_record_arg(call, "input", appointment_input_from_json, RepeatedKeys::Refused);
  if (!input) return;
  auto accept = read_arg<bool>(call, "acceptWarnings");
  if (!accept) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), input = std::move(*input), accept = *accept](Gated& gated) {
                 // The lambda borrows id and input from the enclosing closure, which owns them for
                 // as long as the write runs.
                 return appointment_write(
                     gated.db, gated.user.id,
                     [&](vx::db::WriteTx& tx) { return vx::db::update_appointment(tx, id, input, accept); },
                     null_answer);
               });
}

// Takes a `change` rather than a form: date, start, duration, doctor and chair, so a move cannot
// carry a new patient, reason or notes.
void appointment_reschedule(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto change = read_record_arg(call, "change", reschedule_from_json, RepeatedKeys::Refused);
  if (!change) return;
  auto accept = read_arg<bool>(call, "acceptWarnings");
  if (!accept) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), change = std::move(*change), accept = *accept](Gated& gated) {
                 return appointment_write(
                     gated.db, gated.user.id,
                     [&](vx::db::WriteTx& tx) { return vx::db::reschedule_appointment(tx, id, change, accept); },
                     null_answer);
               });
}

// The last step of both checks. It opens no write transaction: a failed read becomes the error,
// anything else is encoded as the check's result.
std::expected<ordered_json, AppError> checked(vx::db::Db& db, const BookingDraft& draft) {
  auto check = vx::db::check_appointment_draft(db, draft);
  VX_APP_CHECK(check);
  return booking_check_to_json(*check);
}

void appointment_check(App& app, Invocation& call) {
  auto input = read_record_arg(call, "input", appointment_input_from_json, RepeatedKeys::Refused);
  if (!input) return;
  // Two optionals are nested here: the outer one is empty when the argument was refused, the inner
  // one when no appointment is to be left out.
  auto exclude = read_optional_arg<std::string>(call, "excludeId");
  if (!exclude) return;
  // Built before the gate, as it needs only the arguments. The form's procedure, reason and notes
  // are decoded and so can refuse the call, but they take no part in the check. The three ids go
  // through present_id, so a form field left as "" counts as not chosen; excludeId is passed on as
  // sent.
  BookingDraft draft{.date = std::move(input->date),
                     .exclude_id = std::move(*exclude),
                     .patient_id = present_id(input->patient_id),
                     .doctor_id = present_id(input->doctor_id),
                     .chair_id = present_id(input->chair_id),
                     .start_min = input->start_min,
                     .duration_min = input->duration_min};
  answer_gated(app, std::move(call.reply), [draft = std::move(draft)](Gated& gated) { return checked(gated.db, draft); });
}

// Checks a move without making it. Unlike appointment_check it has to build its draft behind the
// gate, because part of it comes from the database.
void appointment_check_move(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto change = read_record_arg(call, "change", reschedule_from_json, RepeatedKeys::Refused);
  if (!change) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), change = std::move(*change)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 // A move names no patient, so the stored appointment supplies one; when it cannot
                 // be read, the call ends with that error and no check is run.
                 auto stored = vx::db::get_appointment_detail(gated.db, id);
                 VX_APP_CHECK(stored);
                 // May be empty, in which case the draft has no patient either. The appointment's
                 // own id goes in as exclude_id, because a 30-minute visit moved from 600 to 615
                 // would otherwise meet its own old slot, 600 to 630.
                 const auto& patient = stored->appointment.patient;
                 // The move's doctor and chair exactly as sent: "" is a doctor here.
                 BookingDraft draft{.date = change.date,
                                    .exclude_id = id,
                                    .patient_id = patient ? std::optional<std::string>(patient->id) : std::nullopt,
                                    .doctor_id = change.doctor_id,
                                    .chair_id = change.chair_id,
                                    .start_min = change.start_min,
                                    .duration_min = change.duration_min};
                 // The draft lives in this frame and is only borrowed, so the check has to finish
                 // before the lambda returns.
                 return checked(gated.db, draft);
               });
}

}  // namespace

// Joins each command name to its handler; the names are what the screens call, so renaming one
// here breaks its callers.
std::vector<CommandEntry> appointment_booking_commands() {
  return {{"appointment_create", CommandMode::Async, appointment_create},
          {"appointment_update", CommandMode::Async, appointment_update},
          {"appointment_check", CommandMode::Async, appointment_check},
          {"appointment_check_move", CommandMode::Async, appointment_check_move},
          {"appointment_reschedule", CommandMode::Async, appointment_reschedule}};
}

}  // namespace vx::app
