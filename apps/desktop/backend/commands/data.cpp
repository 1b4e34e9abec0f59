// Patient categories, the trash, the audit log and clinic administration.

#include <nlohmann/json.hpp>

#include "commands/groups.hpp"
#include "gate.hpp"
#include "vx/db/modules/patient_categories.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;

// Takes no arguments, so there is nothing to reject before the gate. The query gets the database
// itself, with no reader locked here.
void categories_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> std::expected<Json, AppError> {
    auto categories = vx::db::list_patient_categories(g.db);
    // The database error is moved into an AppError by hand, doing the work VX_APP_CHECK does
    // elsewhere.
    if (!categories) return std::unexpected(AppError(std::move(categories.error())));
    Json reply = Json::array();
    for (const auto& category : *categories) reply.push_back(vx::db::patient_category_to_json(category));
    return reply;
  });
}

}  // namespace

// Other category names in kNames have no entry here.
std::vector<CommandEntry> data_commands() {
  return {
      {"categories_list", CommandMode::Async, categories_list},
  };
}

}  // namespace vx::app
