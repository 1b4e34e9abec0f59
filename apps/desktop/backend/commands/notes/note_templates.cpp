// Note templates: the clinic's list, saving and deleting one, and the
// built-in starter set.

#include <nlohmann/json.hpp>

#include "commands/notes/notes_group.hpp"
#include "app/optional_json.hpp"
#include "commands/shared/user_write.hpp"
#include "vx/db/clinical/note_templates.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::ordered_json;
using Result = std::expected<Json, AppError>;

using optional_json::or_null;

// The optional texts and the procedure go through or_null, so their keys are present in the reply
// even when the template has no value for them.
Json note_template_to_json(const vx::db::NoteTemplate& t) {
  return Json{{"id", t.id},
              {"title", t.title},
              {"bodyAr", or_null(t.body_ar)},
              {"bodyEn", or_null(t.body_en)},
              {"procedureId", or_null(t.procedure_id)}};
}

// Only the title is required, and only its type is tested here: "" passes on to the data layer.
// The error text becomes the reason in the refusal of `input`.
std::expected<vx::db::NoteTemplateInput, std::string> template_input_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::unexpected("expected an object");
  vx::db::NoteTemplateInput input;
  auto title = j.find("title");
  if (title == j.end()) return std::unexpected("missing field `title`");
  if (!title->is_string()) return std::unexpected("`title` must be a string");
  input.title = title->get<std::string>();
  if (auto texts = optional_json::read_texts(
          j, {{"bodyAr", &input.body_ar}, {"bodyEn", &input.body_en}, {"procedureId", &input.procedure_id}},
          not_text_or_null);
      !texts)
    return std::unexpected(texts.error());
  return input;
}

void note_templates_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto templates = vx::db::list_note_templates(g.db);
    VX_APP_CHECK(templates);
    // Starts as an array because a default Json is null: a clinic without templates must get [],
    // not null.
    Json out = Json::array();
    for (const auto& t : *templates) out.push_back(note_template_to_json(t));
    return out;
  });
}

// Creates or changes a template, depending on whether an id was sent. The choice is left to
// save_note_template, which gets the optional id as it is, and its result is the reply.
void note_template_save(App& app, Invocation& call) {
  // An id of "" is a change of a template that does not exist, never a creation.
  auto id = read_optional_arg<std::string>(call, "id");
  // Two layers of optional: an empty outer one means the argument could not be read and ends the
  // command, while an empty inner one means no id was given and is passed on.
  if (!id) return;
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  auto input = template_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  // The lambda takes id and input by move because this function's locals do not last beyond it;
  // the inner write lambda only borrows them from there.
  answer_gated(app, std::move(call.reply), [id = std::move(*id), input = std::move(*input)](Gated& g) -> Result {
    auto saved =
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::save_note_template(tx, id, input); });
    VX_APP_CHECK(saved);
    return *saved;
  });
}

// Replies null on success. The row is addressed by table name and id, so the name given to
// soft_delete_row must be that of the templates' table.
void note_template_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& g) -> Result {
    auto done =
        write_as_user(g, [&](vx::db::WriteTx& tx) { return vx::db::soft_delete_row(tx, "note_templates", id); });
    VX_APP_CHECK(done);
    return nullptr;
  });
}

// Adds the built-in templates in one user write and replies with the count that
// load_starter_note_templates returns, not with the templates; the client needs
// note_templates_list to see them.
void note_templates_load_starter(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& g) -> Result {
    auto added = write_as_user(g, [](vx::db::WriteTx& tx) { return vx::db::load_starter_note_templates(tx); });
    VX_APP_CHECK(added);
    // The cast makes the reply an unsigned JSON integer whatever integer type the count has.
    return static_cast<std::uint64_t>(*added);
  });
}

}  // namespace

// The texts are the names the interface calls, so renaming one breaks its callers even though the
// code still compiles.
std::vector<CommandEntry> note_template_commands() {
  return {
      {"note_templates_list", CommandMode::Async, note_templates_list},
      {"note_template_save", CommandMode::Async, note_template_save},
      {"note_template_delete", CommandMode::Async, note_template_delete},
      {"note_templates_load_starter", CommandMode::Async, note_templates_load_starter},
  };
}

}  // namespace vx::app
