/*
 * Encodes a patient category for the replies, with the keys in the order listed and the discount
 * left to the shared encoder.
 */
#include "commands/admin/category_json.hpp"

#include "commands/shared/discount_json.hpp"
#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json patient_category_to_json(const vx::db::PatientCategory& category) {
  // The list of key and value pairs becomes an object, not an array of arrays.
  return ordered_json{{"id", category.id},
                      {"nameAr", or_null(category.name_ar)},
                      {"nameEn", or_null(category.name_en)},
                      {"active", category.active},
                      {"defaultDiscount", discount_to_json(category.default_discount)},
                      {"updatedAt", category.updated_at}};
}

}  // namespace vx::app
