/*
 * Decodes the category form all or nothing: names, then `active`, then the discount, and the first
 * that does not fit yields none.
 */
#include "commands/admin/category_input.hpp"

#include <string>

#include "commands/shared/discount_input.hpp"
#include "app/optional_json.hpp"

namespace vx::app {

std::optional<vx::db::CategoryForm> category_form_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  vx::db::CategoryForm form;
  // The reasons are not shown: the caller answers every refusal with one text.
  auto refused = [](const char*) { return [](const nlohmann::json&) { return std::string(); }; };
  // The names are written straight into `form` through the pointers.
  if (!optional_json::read_texts(j, {{"nameAr", &form.name_ar}, {"nameEn", &form.name_en}}, refused)) {
    return std::nullopt;
  }
  auto active = j.find("active");
  // There is no default: a missing, null or non-boolean `active` refuses the form.
  if (active == j.end() || !active->is_boolean()) return std::nullopt;
  form.active = active->get<bool>();
  auto discount = j.find("defaultDiscount");
  // A missing key leaves the discount as the form starts with it.
  if (discount != j.end() && !discount_from_json(*discount, form.default_discount)) return std::nullopt;
  return form;
}

}  // namespace vx::app
