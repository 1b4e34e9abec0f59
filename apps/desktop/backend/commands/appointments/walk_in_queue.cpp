// Walk-ins and the waiting queue: registering one (walkin_add), today's queue
// (queue_list), reordering it (queue_reorder), giving an appointment its
// patient file (appointment_link_patient) and its doctor and chair
// (appointment_assign).

#include "commands/appointments/appointment_input.hpp"
#include "commands/appointments/appointment_json.hpp"
#include "commands/appointments/appointments_group.hpp"
#include "dispatch/gate.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/db/scheduling/appointment_writes.hpp"
#include "vx/db/scheduling/appointments.hpp"
#include "vx/db/scheduling/walk_ins.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

namespace {

using nlohmann::ordered_json;

// The encoder for writes that yield no value. It takes no argument, so if such a work began to
// return one, the call in appointment_write would no longer compile.
ordered_json null_answer() { return nullptr; }

void walkin_add(App& app, Invocation& call) {
  auto input = read_record_arg(call, "input", walk_in_input_from_json, RepeatedKeys::Refused);
  if (!input) return;
  answer_gated(app, std::move(call.reply), [input = std::move(*input)](Gated& gated) -> std::expected<ordered_json, AppError> {
    // Read before the write begins, on the reading connection.
    auto settings = vx::db::load_org_settings(gated.db);
    VX_APP_CHECK(settings);
    // The clinic's default goes along with the input, so add_walk_in need not load the settings
    // inside the transaction.
    const std::uint32_t default_duration = settings->default_duration_min;
    // The work yields the new appointment's id, and the encoder turns it into the reply, a plain
    // JSON string.
    return appointment_write(
        gated.db, gated.user.id, [&](vx::db::WriteTx& tx) { return vx::db::add_walk_in(tx, input, default_duration); },
        [](const std::string& id) { return ordered_json(id); });
  });
}

void queue_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& gated) {
    // The computer's own clock: the store's clock offset is no part of "today".
    return queue_list_work(gated.db, gated.state.clocks.wall_ms());
  });
}

// The ids go on in the order given. An empty list is not stopped here; what it means is up to
// reorder_queue.
void queue_reorder(App& app, Invocation& call) {
  auto ids = read_arg<std::vector<std::string>>(call, "ids");
  if (!ids) return;
  answer_gated(app, std::move(call.reply), [ids = std::move(*ids)](Gated& gated) {
    return appointment_write(
        gated.db, gated.user.id, [&](vx::db::WriteTx& tx) { return vx::db::reorder_queue(tx, ids); }, null_answer);
  });
}

void appointment_link_patient(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), patient = std::move(*patient)](Gated& gated) {
    // Both ids are owned by the outer closure, which outlives the transaction run inside this
    // call.
    return appointment_write(
        gated.db, gated.user.id,
        [&](vx::db::WriteTx& tx) { return vx::db::link_walk_in_to_patient(tx, id, patient); }, null_answer);
  });
}

void appointment_assign(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  // As with chairId below, the test catches a failed read, not an absent value: leaving out the
  // doctor still reaches assign_doctor_chair, with an empty optional.
  auto doctor = read_optional_arg<std::string>(call, "doctorId");
  if (!doctor) return;
  auto chair = read_optional_arg<std::string>(call, "chairId");
  if (!chair) return;
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), doctor = std::move(*doctor), chair = std::move(*chair)](Gated& gated) {
                 return appointment_write(
                     gated.db, gated.user.id,
                     [&](vx::db::WriteTx& tx) { return vx::db::assign_doctor_chair(tx, id, doctor, chair); },
                     null_answer);
               });
}

}  // namespace

// The time comes in as a parameter, so the clinic day follows from the arguments and the stored
// time zone, and a given moment can be tried without touching the clock.
std::expected<ordered_json, AppError> queue_list_work(vx::db::Db& db, std::int64_t now_ms) {
  std::vector<vx::db::AppointmentRow> rows;
  {
    // One connection serves both the time zone and the query, and is given back at the end of the
    // block, before the JSON is built.
    auto conn = db.lock_reader();
    const vx::core::TimeZone zone = vx::db::clinic_time_zone(*conn);
    // A clock set before 1970 counts as the epoch: -5 becomes 0, whose local date is then used.
    // The date is the clinic's, so late evening in UTC can already be the next day there.
    const auto today = vx::core::utc_ms_to_local_date_minute(zone, now_ms < 0 ? 0 : now_ms).date;
    // Bounds are worked out in the zone instead of adding 24 hours to the start, because a day on
    // which the clocks change is shorter or longer.
    auto bounds = vx::core::local_day_bounds_ms(zone, today);
    if (!bounds) return std::unexpected(AppError(vx::db::DbError::validation("invalid_date")));
    // The order matches ?1 and ?2. The range is half open: an arrival exactly at end_ms belongs to
    // the next day, so no arrival falls into two queues.
    const vx::db::SqlValue params[] = {bounds->start_ms, bounds->end_ms};
    // The comparison with 'in_chair' sorts as 0 or 1, so those waiting come first: an arrived
    // patient of rank 2 stands before one in the chair of rank 1. Equal ranks fall back to the
    // arrival time. Someone still marked as arrived from the day before is outside the range and
    // not listed.
    auto listed = vx::db::query_appointments(*conn,
                                             "a.status IN ('arrived','in_chair') AND a.arrived_at >= ?1 AND "
                                             "a.arrived_at < ?2 ORDER BY a.status = 'in_chair', a.queue_rank, "
                                             "a.arrived_at",
                                             params);
    VX_APP_CHECK(listed);
    rows = std::move(*listed);
  }
  ordered_json out = ordered_json::array();
  for (const auto& row : rows) out.push_back(appointment_row_to_json(row));
  return out;
}

// The names here are the ones callers use; a handler left out of this table would not be reachable
// through the group.
std::vector<CommandEntry> walk_in_queue_commands() {
  return {{"walkin_add", CommandMode::Async, walkin_add},
          {"queue_list", CommandMode::Async, queue_list},
          {"queue_reorder", CommandMode::Async, queue_reorder},
          {"appointment_link_patient", CommandMode::Async, appointment_link_patient},
          {"appointment_assign", CommandMode::Async, appointment_assign}};
}

}  // namespace vx::app
