// The procedure catalogue (procedures_list, procedure_save, procedure_delete),
// its categories (procedure_categories_list, procedure_category_save,
// procedure_category_delete) and the starter catalogue
// (procedures_load_starter): decode, gate, one call into the catalogue store,
// encode.

#include "commands/schedule_staff/schedule_staff_group.hpp"
#include "commands/shared/optional_json.hpp"
#include "vx/db/modules/procedure_catalog.hpp"
#include "vx/db/write_tx.hpp"

namespace vx::app {

namespace {

using nlohmann::ordered_json;

using optional_json::or_null;

ordered_json procedure_to_json(const vx::db::ProcedureRow& p) {
  return ordered_json{
      {"id", p.id},
      {"code", or_null(p.code)},
      {"nameAr", or_null(p.name_ar)},
      {"nameEn", or_null(p.name_en)},
      {"defaultDurationMin", p.default_duration_min ? ordered_json(*p.default_duration_min) : ordered_json(nullptr)},
      {"defaultPricePt", p.default_price_pt},
      {"categoryId", or_null(p.category_id)},
      {"scope", vx::db::procedure_scope_text(p.scope)},
      {"chartEffect", p.chart_effect ? ordered_json(vx::core::tooth_condition_text(*p.chart_effect)) : ordered_json(nullptr)},
      {"active", p.active},
      {"vatExempt", p.vat_exempt}};
}

void procedures_list(App& app, Invocation& call) {
  auto include_inactive = read_arg<bool>(call, "includeInactive");
  if (!include_inactive) return;
  answer_gated(app, std::move(call.reply), [all = *include_inactive](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto rows = vx::db::list_procedures(gated.db, all);
    if (!rows) return std::unexpected(AppError(std::move(rows.error())));
    ordered_json out = ordered_json::array();
    for (const auto& p : *rows) out.push_back(procedure_to_json(p));
    return out;
  });
}

void procedure_save(App& app, Invocation& call) {
  auto id = read_optional_arg<std::string>(call, "id");
  if (!id) return;
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  auto input = vx::db::procedure_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", input.error()));
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), input = std::move(*input)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 auto saved = vx::db::with_write_tx(gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                                                    [&](vx::db::WriteTx& tx) { return vx::db::save_procedure(tx, id, input); });
                 if (!saved) return std::unexpected(AppError(std::move(saved.error())));
                 return ordered_json(*saved);
               });
}

void procedure_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) {
    return delete_live_row(gated.db, gated.user.id, "procedures_catalog", id);
  });
}

ordered_json category_to_json(const vx::db::NamedRow& c) {
  return ordered_json{
      {"id", c.id}, {"nameAr", or_null(c.name_ar)}, {"nameEn", or_null(c.name_en)}, {"active", c.flag}};
}

void procedure_categories_list(App& app, Invocation& call) {
  auto include_inactive = read_arg<bool>(call, "includeInactive");
  if (!include_inactive) return;
  answer_gated(app, std::move(call.reply), [all = *include_inactive](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto rows = vx::db::list_procedure_categories(gated.db, all);
    if (!rows) return std::unexpected(AppError(std::move(rows.error())));
    ordered_json out = ordered_json::array();
    for (const auto& c : *rows) out.push_back(category_to_json(c));
    return out;
  });
}

// Why `v` is no category input, as the bridge's text names it.
std::string category_input_refusal(const nlohmann::json& v) {
  if (!v.is_object()) return "invalid type: " + json_type_text(v) + ", expected struct ProcedureCategoryInput";
  for (const char* key : {"nameAr", "nameEn"}) {
    if (auto it = v.find(key); it != v.end() && !it->is_null() && !it->is_string())
      return "`" + std::string(key) + "`: invalid type: " + json_type_text(*it) + ", expected a string";
  }
  auto active = v.find("active");
  if (active == v.end()) return "missing field `active`";
  return "`active`: invalid type: " + json_type_text(*active) + ", expected a boolean";
}

void procedure_category_save(App& app, Invocation& call) {
  auto id = read_optional_arg<std::string>(call, "id");
  if (!id) return;
  auto it = call.args.find("input");
  if (it == call.args.end()) return call.reply.reject_bridge(missing_key_text(call.command, "input"));
  auto input = vx::db::procedure_category_input_from_json(*it);
  if (!input) return call.reply.reject_bridge(invalid_args_text(call.command, "input", category_input_refusal(*it)));
  answer_gated(app, std::move(call.reply),
               [id = std::move(*id), input = std::move(*input)](Gated& gated) -> std::expected<ordered_json, AppError> {
                 auto saved = vx::db::with_write_tx(
                     gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                     [&](vx::db::WriteTx& tx) { return vx::db::save_procedure_category(tx, id, input); });
                 if (!saved) return std::unexpected(AppError(std::move(saved.error())));
                 return ordered_json(*saved);
               });
}

void procedure_category_delete(App& app, Invocation& call) {
  auto id = read_arg<std::string>(call, "id");
  if (!id) return;
  answer_gated(app, std::move(call.reply), [id = std::move(*id)](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto deleted = vx::db::with_write_tx(gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                                         [&](vx::db::WriteTx& tx) { return vx::db::delete_procedure_category(tx, id); });
    if (!deleted) return std::unexpected(AppError(std::move(deleted.error())));
    return nullptr;
  });
}

void procedures_load_starter(App& app, Invocation& call) {
  answer_gated(app, std::move(call.reply), [](Gated& gated) -> std::expected<ordered_json, AppError> {
    auto added = vx::db::with_write_tx(gated.db, vx::db::Actor{gated.user.id, vx::db::WriteSource::Ui},
                                       [](vx::db::WriteTx& tx) { return vx::db::load_starter_catalogue(tx); });
    if (!added) return std::unexpected(AppError(std::move(added.error())));
    return ordered_json(*added);
  });
}

}  // namespace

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
