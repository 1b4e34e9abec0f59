// Finding and reading patient files, moving one to the trash, and the state
// of the device that numbers new files.

#include <nlohmann/json.hpp>

#include "commands/patients/patient_json.hpp"
#include "commands/patients/patients_group.hpp"
#include "commands/shared/patient_brief_json.hpp"
#include "commands/shared/issuer_json.hpp"
#include "vx/db/clinic/file_number.hpp"
#include "vx/db/patients/patient_loading.hpp"
#include "vx/db/patients/patient_search.hpp"
#include "vx/db/patients/patients.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// A list shorter than a page asks for nothing the interface did not ask for.
constexpr std::uint32_t kDefaultSearchLimit = 50;

// The query is passed on as typed, an empty one included; what that finds is decided by
// search_patients.
void patients_search(App& app, Invocation& call) {
  auto query = read_arg<std::string>(call, "query");
  if (!query) return;
  // Empty outside means the argument was unreadable, empty inside means it was not sent. Only the
  // second takes the default: no limit gives 50, while 10 or 500 is passed on unchanged, with no
  // cap here.
  auto limit = read_optional_arg<std::uint32_t>(call, "limit");
  if (!limit) return;
  answer_gated(app, std::move(call.reply),
               [query = std::move(*query), limit = limit->value_or(kDefaultSearchLimit)](Gated& g) -> Result {
                 // The search is handed the database itself, so no reader is locked in this
                 // handler.
                 auto found = vx::db::search_patients(g.db, query, limit);
                 VX_APP_CHECK(found);
                 Json items = Json::array();
                 for (const auto& brief : found->items) items.push_back(patient_brief_to_json(brief));
                 Json reply = Json::object();
                 reply["items"] = std::move(items);
                 // The time comes from the search result, so it does not include building the JSON
                 // here.
                 reply["elapsedMs"] = found->elapsed_ms;
                 return reply;
               });
}

// Like the search, this passes the database and not a connection. An error from the lookup leaves
// through the check before the record is dereferenced.
void patients_get(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    auto record = vx::db::get_patient_locked(g.db, id);
    VX_APP_CHECK(record);
    return patient_record_to_json(*record);
  });
}

// Goes through write_as_user so the change is made in the signed-in user's name; success answers
// null.
void patients_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    auto done = write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::delete_patient(tx, id); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

// Only reads the issuer state; asking for it does not take a number.
void file_number_status(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto state = vx::db::read_issuer_state(g.db);
    VX_APP_CHECK(state);
    return issuer_state_to_json(*state);
  });
}

}  // namespace

// The first text of each entry is the name callers use, so renaming one here breaks them even
// though the handler still compiles.
std::vector<CommandEntry> patient_file_commands() {
  return {
      {"patients_search", CommandMode::Async, patients_search},
      {"patients_get", CommandMode::Async, patients_get},
      {"patients_delete", CommandMode::Async, patients_delete},
      {"file_number_status", CommandMode::Async, file_number_status},
  };
}

}  // namespace vx::app
