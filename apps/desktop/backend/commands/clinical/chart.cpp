// The dental chart: the tooth table, a patient's chart now or at the end of a
// day, and its history.

#include <nlohmann/json.hpp>

#include "commands/clinical/chart_json.hpp"
#include "commands/clinical/clinical_group.hpp"
#include "vx/db/clinical/dental_chart.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// Takes no arguments. The organisation's settings are loaded afresh on each call, and the one
// numbering found there goes both into the tooth table's building and into the reply.
void chart_meta(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto settings = vx::db::load_org_settings(g.db);
    VX_APP_CHECK(settings);
    return chart_meta_to_json(settings->tooth_numbering, vx::db::build_chart_meta(settings->tooth_numbering));
  });
}

void chart_get(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  auto as_of = read_optional_arg<std::string>(call, "asOf");
  // Two layers: the outer result says whether the argument could be read, the inner optional
  // whether a day was given. Only the outer failure ends the command; an empty inner value goes on
  // to `chart_findings` as it is.
  if (!as_of) return;
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient), as_of = std::move(*as_of)](Gated& g) -> Result {
    // The lock lives to the end of the callback, so it covers the query and the building of the
    // reply.
    auto conn = g.db.lock_reader();
    auto findings = vx::db::chart_findings(*conn, patient, as_of);
    VX_APP_CHECK(findings);
    // Starting from an array makes a chart without findings answer `[]`, not null.
    Json out = Json::array();
    for (const auto& f : *findings) out.push_back(serialize_tooth_finding(f));
    return out;
  });
}

void chart_history(App& app, Invocation& call) {
  auto patient = read_arg<std::string>(call, "patientId");
  if (!patient) return;
  // The id is moved into the callback, which therefore holds nothing that points into `call`.
  answer_gated(app, std::move(call.reply), [patient = std::move(*patient)](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto events = vx::db::chart_history(*conn, patient);
    VX_APP_CHECK(events);
    Json out = Json::array();
    for (const auto& e : *events) out.push_back(chart_event_to_json(e));
    return out;
  });
}

}  // namespace

std::vector<CommandEntry> chart_commands() {
  return {
      {"chart_meta", CommandMode::Async, chart_meta},
      {"chart_get", CommandMode::Async, chart_get},
      {"chart_history", CommandMode::Async, chart_history},
  };
}

}  // namespace vx::app
