// The guard against keeping one person in two files: the look-alikes of a
// record as typed, the recorded pairs still open, and dismissing a pair.

#include <nlohmann/json.hpp>

#include "commands/patients/duplicate_json.hpp"
#include "commands/patients/patient_input.hpp"
#include "commands/patients/patients_group.hpp"
#include "vx/db/patients/duplicate_candidates.hpp"
#include "vx/db/patients/duplicate_detection.hpp"
#include "vx/db/patients/patients.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// The record goes through two stages: its shape is decoded here while the call can still be
// refused, and the patient rules are applied inside the gated step, which also needs the state's
// clock.
void patients_check_duplicates(App& app, Invocation& call) {
  auto input = read_patient_input_arg(call, "input");
  if (!input) return;
  // Two levels of optional: the outer one is empty when the argument could not be read, the inner
  // one when the caller named no record to leave out.
  auto exclude = read_optional_arg<std::string>(call, "excludeId");
  if (!exclude) return;
  // The reply is moved away here, so every argument must be read before this line, and the lambda
  // owns its copies.
  answer_gated(app, std::move(call.reply),
               [input = std::move(*input), exclude = std::move(*exclude)](Gated& g) -> Result {
                 // The record is checked before the reading connection is taken.
                 auto patient = vx::db::validate_patient_input(input, StateClock(g.state));
                 VX_APP_CHECK(patient);
                 auto conn = g.db.lock_reader();
                 auto matches = vx::db::find_duplicate_matches(*conn, vx::db::make_duplicate_probe(*patient), exclude);
                 VX_APP_CHECK(matches);
                 Json reply = Json::array();
                 // No look-alikes gives an empty array, not null.
                 for (const auto& match : *matches) reply.push_back(duplicate_match_to_json(match));
                 return reply;
               });
}

// Takes no arguments, so nothing can be refused before the gate. The reader stays locked until the
// reply is built.
void duplicates_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto conn = g.db.lock_reader();
    auto pairs = vx::db::list_duplicate_pairs(*conn);
    VX_APP_CHECK(pairs);
    Json reply = Json::array();
    for (const auto& pair : *pairs) reply.push_back(duplicate_pair_to_json(pair));
    return reply;
  });
}

void duplicates_dismiss(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    // The id is captured by reference because the write has finished by the time its result is
    // checked.
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::dismiss_duplicate(tx, id); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

}  // namespace

// The handlers are local to this file and are reached through this table alone.
std::vector<CommandEntry> duplicate_commands() {
  return {
      {"patients_check_duplicates", CommandMode::Async, patients_check_duplicates},
      {"duplicates_list", CommandMode::Async, duplicates_list},
      {"duplicates_dismiss", CommandMode::Async, duplicates_dismiss},
  };
}

}  // namespace vx::app
