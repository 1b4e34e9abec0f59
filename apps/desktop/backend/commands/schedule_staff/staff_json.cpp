/*
 * Turns three kinds of staff record into reply objects, each by a plain copy of fields into an
 * ordered object, so the keys go out in the order written here. Optional fields pass through
 * or_null, which keeps an absent value in the reply as a key instead of dropping it.
 */
#include "commands/schedule_staff/staff_json.hpp"

#include "app/optional_json.hpp"

namespace vx::app {

using nlohmann::ordered_json;
using optional_json::or_null;

ordered_json doctor_to_json(const vx::db::Doctor& d) {
  return ordered_json{{"id", d.id},
                      {"nameAr", or_null(d.name_ar)},
                      {"nameEn", or_null(d.name_en)},
                      {"userId", or_null(d.user_id)},
                      {"color", d.color},
                      {"specialty", or_null(d.specialty)},
                      {"phone", or_null(d.phone)},
                      {"active", d.active}};
}

ordered_json branch_to_json(const vx::db::NamedRow& b) {
  // The row's general-purpose flag goes out as isDefault.
  return ordered_json{
      {"id", b.id}, {"nameAr", or_null(b.name_ar)}, {"nameEn", or_null(b.name_en)}, {"isDefault", b.flag}};
}

ordered_json chair_to_json(const vx::db::Chair& c) {
  return ordered_json{{"id", c.id},
                      {"nameAr", or_null(c.name_ar)},
                      {"nameEn", or_null(c.name_en)},
                      {"branchId", or_null(c.branch_id)},
                      {"active", c.active}};
}

}  // namespace vx::app
