// The visit queries of the visit screens; each holds the reading connection
// for its rows and their counts.

#include <nlohmann/json.hpp>

#include "commands/clinical/clinical_group.hpp"
#include "commands/clinical/visit_json.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/clinical/visit_queries.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Shared by the list queries. The check stands before the dereference, so a failed query becomes
// the error reply. No rows give an empty JSON array, not null, because `out` starts as an array.
Result visit_array(vx::db::DbResult<std::vector<vx::db::Visit>> visits) {
  VX_APP_CHECK(visits);
  Json out = Json::array();
  for (const auto& v : *visits) out.push_back(visit_to_json(v));
  return out;
}

// The argument is read before call.reply is moved into answer_gated. The lambda owns its copy of
// the id and so does not depend on this function's locals.
void visits_list(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    // `conn` is a local of the lambda, so the reader stays held until the rows are turned into
    // JSON.
    return visit_array(vx::db::visits_for_patient(*conn, patient));
  });
}

// Unlike visit_for_appointment, the query result holds the visit directly, with no optional
// inside, so null is not one of this command's answers.
void visit_get(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto visit = vx::db::visit_get_row(*conn, id);
    VX_APP_CHECK(visit);
    return visit_to_json(*visit);
  });
}

void visit_for_appointment(App& app, Invocation& call) {
  auto appointment = read_arg<std::string>(call, "appointmentId");
  if (!appointment) return;
  answer_gated(app, std::move(call.reply), [appointment = std::move(*appointment)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto visit = vx::db::visit_for_appointment(*conn, appointment);
    VX_APP_CHECK(visit);
    // Two layers are unpacked here: the check deals with a failed query, then an empty optional
    // means the appointment has no visit. That second case is a success whose JSON value is null.
    if (!*visit) return nullptr;
    return visit_to_json(**visit);
  });
}

void visits_current(App& app, Invocation& call) {
  auto doctor = read_arg<std::string>(call, "doctorId");
  if (!doctor) return;
  answer_gated(app, std::move(call.reply), [doctor = std::move(*doctor)](Gated& g) -> Result {
    // The same reading of the clock as the writes' stamps, so a visit opened
    // just before midnight is today's for both.
    const std::int64_t now = vx::db::db_now_ms(g.db);
    auto conn = g.db.lock_reader();
    return visit_array(vx::db::visits_current(*conn, doctor, now));
  });
}

}  // namespace

// The names must match their spelling in kNames of the command table, which is a separate list.
std::vector<CommandEntry> visit_query_commands() {
  return {
      {"visits_list", CommandMode::Async, visits_list},
      {"visit_get", CommandMode::Async, visit_get},
      {"visit_for_appointment", CommandMode::Async, visit_for_appointment},
      {"visits_current", CommandMode::Async, visits_current},
  };
}

}  // namespace vx::app
