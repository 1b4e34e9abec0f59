/*
 * Encodes procedure and category rows as JSON objects. ordered_json keeps the keys in the order
 * written here, and optional columns pass through or_null, so a missing value still has its key in
 * the object.
 */
#include "commands/schedule_staff/catalog_json.hpp"

#include "app/optional_json.hpp"
#include "vx/core/dental.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

// transform() turns a set chart effect into its text and leaves an empty one empty, which or_null
// then handles like the other optional fields.
ordered_json procedure_to_json(const vx::db::ProcedureRow& p) {
  return ordered_json{
      {"id", p.id},
      {"code", or_null(p.code)},
      {"nameAr", or_null(p.name_ar)},
      {"nameEn", or_null(p.name_en)},
      {"defaultDurationMin", or_null(p.default_duration_min)},
      {"defaultPricePt", p.default_price_pt},
      {"categoryId", or_null(p.category_id)},
      {"scope", vx::db::procedure_scope_text(p.scope)},
      {"chartEffect", or_null(p.chart_effect.transform(vx::core::tooth_condition_text))},
      {"active", p.active},
      {"vatExempt", p.vat_exempt}};
}

// The row type is a general one: its `flag` is what goes out as `active`.
ordered_json procedure_category_to_json(const vx::db::NamedRow& c) {
  return ordered_json{
      {"id", c.id}, {"nameAr", or_null(c.name_ar)}, {"nameEn", or_null(c.name_en)}, {"active", c.flag}};
}

}  // namespace vx::app
