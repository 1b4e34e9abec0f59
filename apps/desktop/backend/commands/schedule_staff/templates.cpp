// The clinic's message templates (templates_list, template_save,
// template_delete) and the built-in reminder texts (template_builtin_reminder).

#include <array>

#include "commands/schedule_staff/schedule_staff_group.hpp"
#include "app/optional_json.hpp"
#include "app/value_text.hpp"
#include "vx/core/templates.hpp"
#include "vx/db/scheduling/message_templates.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using vx::db::TemplateInput;
using vx::db::TemplatePurpose;

using optional_json::or_null;

ordered_json template_to_json(const vx::db::MessageTemplate& t) {
  // Custom is the one purpose tested for, so a further enum value would go out as "reminder" until
  // this line is changed.
  return ordered_json{{"id", t.id},
                      {"purpose", t.purpose == TemplatePurpose::Custom ? "custom" : "reminder"},
                      {"name", or_null(t.name)},
                      {"bodyAr", or_null(t.body_ar)},
                      {"bodyEn", or_null(t.body_en)},
                      {"isDefault", t.is_default}};
}

// A template input from an object (purpose and isDefault required, other
// keys ignored) or an array of its five fields in order; why not otherwise.
std::expected<TemplateInput, std::string> template_input_from_json(const json& v) {
  // The order is a contract: it gives the positions of the array form, and the code below reaches
  // the fields by index, 0 for purpose, 1 to 3 for the texts and 4 for isDefault.
  static constexpr std::array<const char*, 5> kFields = {"purpose", "name", "bodyAr", "bodyEn", "isDefault"};
  // These point into v and copy nothing; a null pointer means that the key was absent, which is
  // different from a key holding JSON null.
  std::array<const json*, 5> member{};
  if (v.is_array()) {
    if (v.size() != kFields.size()) {
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct TemplateInput with 5 elements");
    }
    for (std::size_t i = 0; i < kFields.size(); ++i) member[i] = &v[i];
  } else if (v.is_object()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (auto it = v.find(kFields[i]); it != v.end()) member[i] = &*it;
    }
    // With both required keys absent, purpose is the one reported. The array form needs neither
    // test, since its length check has already filled all five pointers.
    if (member[0] == nullptr) return std::unexpected(std::string("missing field `purpose`"));
    if (member[4] == nullptr) return std::unexpected(std::string("missing field `isDefault`"));
  } else {
    return std::unexpected("invalid type: " + json_type_text(v) + ", expected struct TemplateInput");
  }
  TemplateInput in;
  const json& purpose = *member[0];
  if (purpose == "reminder") {
    in.purpose = TemplatePurpose::Reminder;
  } else if (purpose == "custom") {
    in.purpose = TemplatePurpose::Custom;
  } else {
    return std::unexpected("`purpose`: invalid value: " + shown_value(purpose) + ", expected \"reminder\" or \"custom\"");
  }
  // Each target lines up with kFields one place further on: i = 1 is body_ar, read from member[2]
  // and named "bodyAr" in an error.
  std::array<std::optional<std::string>*, 3> texts = {&in.name, &in.body_ar, &in.body_en};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const json* text = member[i + 1];
    // An absent key and an explicit null both leave the optional empty. An empty string is kept as
    // a present text.
    if (text == nullptr || text->is_null()) continue;
    if (!text->is_string()) {
      return std::unexpected("`" + std::string(kFields[i + 1]) + "`: invalid type: " + json_type_text(*text) +
                             ", expected a string or null");
    }
    *texts[i] = text->get<std::string>();
  }
  // A null isDefault ends here too: its pointer is set, but JSON null is not a boolean.
  if (!member[4]->is_boolean()) {
    return std::unexpected("`isDefault`: invalid type: " + json_type_text(*member[4]) + ", expected a boolean");
  }
  in.is_default = member[4]->get<bool>();
  return in;
}

void templates_list(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto rows = vx::db::list_message_templates(gated.db);
    // Has to come before the loop, which dereferences rows.
    VX_APP_CHECK(rows);
    ordered_json out = ordered_json::array();
    for (const auto& t : *rows) out.push_back(template_to_json(t));
    return out;
  });
}

void template_save(App& app, Invocation& call) {
  // Two layers of optional: the outer one is empty when the argument could not be read, which ends
  // the command; the inner one is empty when no id was given, and goes on to the save as it is.
  auto id = read_optional_arg<std::string>(call, "id");
  if (!id) return;
  auto it = call.args.find("input");
  // Faults in the arguments are rejected on call.reply, so every such check has to come before
  // answer_gated, where the reply is moved away.
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  auto input = template_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), input = std::move(*input)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 // The write is made in the name of the signed-in user and marked as coming from
                 // the interface.
                 auto saved = vx::db::with_write_tx(gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                                                    [&](vx::db::WriteTx& tx) {
                                                      return vx::db::save_message_template(tx, id, input);
                                                    });
                 VX_APP_CHECK(saved);
                 // The reply is just the value that the save returned, not the whole template as
                 // in templates_list.
                 return ordered_json(*saved);
               });
}

void template_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) {
    // The row is found by table name through the shared delete helper, so the name has to match
    // the schema exactly.
    return delete_live_row(gated.db, gated.user.id, "message_templates", id);
  });
}

void template_builtin_reminder(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated&) -> std::expected<ordered_json, AppError> {
    // The reply has no keys, so position alone tells the two texts apart: the one for true comes
    // first, then the one for false. Swapping them would change the meaning for the interface.
    return ordered_json::array({vx::core::builtin_reminder_text(true), vx::core::builtin_reminder_text(false)});
  });
}

}  // namespace

std::vector<CommandEntry> template_commands() {
  return {{"templates_list", CommandMode::Async, templates_list},
          {"template_save", CommandMode::Async, template_save},
          {"template_delete", CommandMode::Async, template_delete},
          {"template_builtin_reminder", CommandMode::Async, template_builtin_reminder}};
}

}  // namespace vx::app
