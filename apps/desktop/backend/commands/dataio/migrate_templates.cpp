// The saved column mappings of the migration: listing, saving under a name
// (titles taken from the migration's header row), deleting, and laying one
// over the mapping being edited. The list lives on this device only.

#include <mutex>

#include <nlohmann/json.hpp>

#include "commands/dataio/dataio_group.hpp"
#include "commands/dataio/migrate_json.hpp"
#include "dispatch/gate.hpp"
#include "vx/dataio/templates.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

// The listing, save and delete commands all end here, so each of them answers with the list of
// templates in the same JSON form. The dereference relies on VX_APP_CHECK having returned already
// when `list` holds an error.
Result list_answer(vx::db::DbResult<std::vector<vx::dataio::ImportTemplate>> list) {
  VX_APP_CHECK(list);
  return vx::dataio::import_templates_to_json(*list);
}

void migrate_templates(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) { return list_answer(vx::dataio::load_import_templates(g.db)); });
}

void migrate_template_save(App& app, Invocation& call) {
  auto name = read_arg<std::string>(call, "name");
  // An empty result means read_arg has already answered the call with a refusal, so the handler
  // leaves without touching the reply.
  if (!name) return;
  auto mapping = read_mapping_arg(call, "mapping");
  if (!mapping) return;
  answer_gated(app, std::move(call.reply), [name = std::move(*name), mapping = std::move(*mapping)](Gated& g) {
    // The migration is read out of the shared import session, which reimport_pick replaces and
    // reimport_apply resets under this same mutex. Holding it through the save keeps the session
    // alive while the template is built from it.
    std::lock_guard lock(g.state.import_session_mutex);
    return list_answer(vx::dataio::save_import_template(g.db, migration_in(g.state.import_session), name, mapping));
  });
}

void migrate_template_delete(App& app, Invocation& call) {
  auto name = read_arg<std::string>(call, "name");
  if (!name) return;
  // No session lock here: deleting needs only the name and the store.
  answer_gated(app, std::move(call.reply), [name = std::move(*name)](Gated& g) {
    return list_answer(vx::dataio::delete_import_template(g.db, name));
  });
}

void migrate_template_apply(App& app, Invocation& call) {
  auto name = read_arg<std::string>(call, "name");
  if (!name) return;
  auto base = read_mapping_arg(call, "base");
  if (!base) return;
  answer_gated(app, std::move(call.reply),
               [name = std::move(*name), base = std::move(*base)](Gated& g) -> Result {
                 // Held until the answer is built, for the same reason as in
                 // migrate_template_save. The resulting mapping only goes back to the caller; this
                 // handler puts it neither in the session nor in the template list.
                 std::lock_guard lock(g.state.import_session_mutex);
                 auto mapping = vx::dataio::apply_import_template(g.db, migration_in(g.state.import_session), name, base);
                 VX_APP_CHECK(mapping);
                 return mapping_to_json(*mapping);
               });
}

}  // namespace

std::vector<CommandEntry> migrate_template_commands() {
  return {
      {"migrate_templates", CommandMode::Async, migrate_templates},
      {"migrate_template_save", CommandMode::Async, migrate_template_save},
      {"migrate_template_delete", CommandMode::Async, migrate_template_delete},
      {"migrate_template_apply", CommandMode::Async, migrate_template_apply},
  };
}

}  // namespace vx::app
