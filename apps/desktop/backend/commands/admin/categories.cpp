// categories_list, categories_create, categories_update, categories_delete:
// open to every signed-in user. A deleted category stays on its patients'
// files; only new invoice drafts stop taking its discount.

#include <nlohmann/json.hpp>

#include "commands/admin/category_input.hpp"
#include "commands/admin/category_json.hpp"
#include "commands/admin/data_group.hpp"
#include "dispatch/gate.hpp"
#include "vx/core/strict_json.hpp"
#include "vx/db/patients/patient_categories.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using Answer = std::expected<nlohmann::ordered_json, AppError>;

// The user id is known only once the gate has let the call through, so this is called inside the
// gated lambdas.
vx::db::Actor actor_of(const Gated& g) { return vx::db::Actor{g.user.id, vx::db::WriteSource::Ui}; }

// Gives the decoded form, or none after the call has been rejected; a caller that gets none must
// return without answering again.
std::optional<vx::db::CategoryForm> read_form_arg(Invocation& call) {
  auto it = call.args.find("input");
  if (it == call.args.end()) {
    call.reply.reject_bridge(missing_key_text(call.command, "input"));
    return std::nullopt;
  }
  // The parsed arguments keep only the last of a repeated member.
  for (const auto& r : vx::core::repeated_members(call.body)) {
    // Looks at the raw body, and only at the discount's two keys:
    // {"kind":"percent","kind":"amount","value":10} would otherwise be read as an amount. Other
    // repeated keys, such as a second `active`, pass here and their last value counts.
    if (r.path == std::vector<std::string>{"input", "defaultDiscount"} && (r.key == "kind" || r.key == "value")) {
      call.reply.reject_bridge(invalid_args_text(call.command, "input", "duplicate field `" + r.key + "`"));
      return std::nullopt;
    }
  }
  auto form = category_form_from_json(*it);
  if (!form) {
    // The decoder gives no reason, so one text lists everything the form must hold.
    call.reply.reject_bridge(invalid_args_text(
        call.command, "input",
        "expected a category: `active` a boolean, names texts or null, `defaultDiscount` null, {kind: \"percent\" or "
        "\"amount\", value: an integer} or [kind, value]"));
  }
  // Serves both outcomes: after the rejection above the form is empty.
  return form;
}

void categories_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Answer {
    auto categories = vx::db::list_patient_categories(g.db);
    // Leaves with the error when the read failed; the loop below needs the list to be there.
    VX_APP_CHECK(categories);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& c : *categories) out.push_back(patient_category_to_json(c));
    return out;
  });
}

void categories_create(App& app, Invocation& call) {
  auto form = read_form_arg(call);
  if (!form) return;
  answer_gated(app, std::move(call.reply), [form = std::move(*form)](Gated& g) -> Answer {
    // The inner lambda borrows `form` from the outer one, which is alive until with_write_tx
    // returns.
    auto id = vx::db::with_write_tx(g.db, actor_of(g),
                                    [&](vx::db::WriteTx& tx) { return vx::db::create_category(tx, form); });
    VX_APP_CHECK(id);
    // Creating answers with the new category's id, while updating and deleting answer null.
    return *id;
  });
}

// The id is read before the form, so when both are bad the refusal is about the id and only one is
// sent.
void categories_update(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  auto form = read_form_arg(call);
  if (!form) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id), form = std::move(*form)](Gated& g) -> Answer {
    auto written = vx::db::with_write_tx(g.db, actor_of(g),
                                         [&](vx::db::WriteTx& tx) { return vx::db::update_category(tx, id, form); });
    VX_APP_CHECK(written);
    return nullptr;
  });
}

void categories_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Answer {
    // The table name is fixed here, so the caller picks only the row.
    auto written = vx::db::with_write_tx(g.db, actor_of(g), [&](vx::db::WriteTx& tx) {
      return vx::db::soft_delete_row(tx, "patient_categories", id);
    });
    VX_APP_CHECK(written);
    return nullptr;
  });
}

}  // namespace

// The handlers have internal linkage, so this table is the only way to reach them; a new handler
// needs a row here.
std::vector<CommandEntry> categories_commands() {
  return {
      {"categories_list", CommandMode::Async, categories_list},
      {"categories_create", CommandMode::Async, categories_create},
      {"categories_update", CommandMode::Async, categories_update},
      {"categories_delete", CommandMode::Async, categories_delete},
  };
}

}  // namespace vx::app
