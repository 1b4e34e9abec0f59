// The procedure catalogue (procedures_list, procedure_save, procedure_delete),
// its categories (procedure_categories_list, procedure_category_save,
// procedure_category_delete) and the starter catalogue
// (procedures_load_starter): decode, gate, one call into the catalogue store,
// encode.

#include "commands/schedule_staff/schedule_staff_group.hpp"
#include "commands/schedule_staff/catalog_input.hpp"
#include "commands/schedule_staff/catalog_json.hpp"
#include "vx/db/clinical/procedure_catalog.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using nlohmann::ordered_json;

// Serves the procedure catalogue and its categories with handlers that decode their arguments,
// then pass a lambda owning them to answer_gated. The lists read straight from the gated database
// and encode row by row, while saves, the category deletion and the starter load each make one
// store call inside with_write_tx, under the signed-in user's id. Deleting a procedure takes
// another path, through delete_live_row. Arguments are refused before answer_gated is called,
// because it takes over call.reply.
void procedures_list(App& app, Invocation& call) {
  auto include_inactive = read_arg<bool>(call, "includeInactive");
  if (!include_inactive) return;
  answer_gated(app, std::move(call.reply), [all = *include_inactive](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto rows = vx::db::list_procedures(gated.db, all);
    VX_APP_CHECK(rows);
    // Starts as an array on purpose: a default-made value would be null, so an empty catalogue
    // would answer null instead of [].
    ordered_json out = ordered_json::array();
    for (const auto& p : *rows) out.push_back(procedure_to_json(p));
    return out;
  });
}

// One command with an optional id, which is handed to save_procedure together with the input; this
// handler does not itself tell a new procedure from an existing one.
void procedure_save(App& app, Invocation& call) {
  auto id = read_optional_arg<std::string>(call, "id");
  // Tests whether the read succeeded, not whether an id was given. An id that was left out goes on
  // to the store as such.
  if (!id) return;
  auto it = call.args.find("input");
  // A missing key and a malformed value get different messages, which is why the key is looked up
  // before decoding.
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  auto input = procedure_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), input = std::move(*input)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 auto saved = vx::db::with_write_tx(gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                                                    [&](vx::db::WriteTx& tx) { return vx::db::save_procedure(tx, id, input); });
                 // Has to come before *saved, which holds a value only after a successful write.
                 VX_APP_CHECK(saved);
                 return ordered_json(*saved);
               });
}

void procedure_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) {
    // The table is named by a plain string, so renaming it in the database means changing it here
    // too. The lambda declares no result type and passes on what delete_live_row returns.
    return delete_live_row(gated.db, gated.user.id, "procedures_catalog", id);
  });
}

void procedure_categories_list(App& app, Invocation& call) {
  auto include_inactive = read_arg<bool>(call, "includeInactive");
  if (!include_inactive) return;
  // The flag is captured by value, as the decoded argument is local to this handler.
  answer_gated(app, std::move(call.reply), [all = *include_inactive](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto rows = vx::db::list_procedure_categories(gated.db, all);
    VX_APP_CHECK(rows);
    ordered_json out = ordered_json::array();
    for (const auto& c : *rows) out.push_back(procedure_category_to_json(c));
    return out;
  });
}

// Follows procedure_save step for step but with the category's own decoder and store call, so a
// change to how one treats its id or input usually concerns the other.
void procedure_category_save(App& app, Invocation& call) {
  auto id = read_optional_arg<std::string>(call, "id");
  if (!id) return;
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  auto input = procedure_category_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), input = std::move(*input)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 auto saved = vx::db::with_write_tx(
                     gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                     [&](vx::db::WriteTx& tx) { return vx::db::save_procedure_category(tx, id, input); });
                 VX_APP_CHECK(saved);
                 return ordered_json(*saved);
               });
}

void procedure_category_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) -> std::expected<ordered_json, AppError> {
    // Unlike procedure_delete, this uses a store function of its own, so any rule special to
    // removing a category belongs in delete_procedure_category, within this transaction.
    auto deleted = vx::db::with_write_tx(gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                                         [&](vx::db::WriteTx& tx) { return vx::db::delete_procedure_category(tx, id); });
    VX_APP_CHECK(deleted);
    // Becomes a JSON null inside a successful result, not an error.
    return nullptr;
  });
}

// Takes no arguments, so it goes straight to the gate. The whole starter catalogue is loaded in
// one transaction, and the answer is the value the store returns for it.
void procedures_load_starter(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto added = vx::db::with_write_tx(gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                                       [](vx::db::WriteTx& tx) { return vx::db::load_starter_catalogue(tx); });
    VX_APP_CHECK(added);
    return ordered_json(*added);
  });
}

}  // namespace

// Each name is what a caller sends and must match its handler by hand, since the handlers share
// one signature and a swapped pair would still compile.
std::vector<CommandEntry> catalog_commands() {
  return {{"procedures_list", CommandMode::Async, procedures_list},
          {"procedure_save", CommandMode::Async, procedure_save},
          {"procedure_delete", CommandMode::Async, procedure_delete},
          {"procedure_categories_list", CommandMode::Async, procedure_categories_list},
          {"procedure_category_save", CommandMode::Async, procedure_category_save},
          {"procedure_category_delete", CommandMode::Async, procedure_category_delete},
          {"procedures_load_starter", CommandMode::Async, procedures_load_starter}};
}

}  // namespace vx::app
