/*
 * Decodes the JSON objects of the plan commands into the data layer's input records. Each decoder
 * first insists on an object, then reads the optional texts in a loop over key and field pairs,
 * and after that any numbers, returning at the first member that fails. The record is a local that
 * is handed out only at the end, so a caller never sees a half-filled one. Only types and number
 * ranges are checked here.
 */
#include "commands/plans/plan_input.hpp"

#include <optional>

#include "commands/shared/record_fields.hpp"
#include "dispatch/dispatcher.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::json;
using Refusal = std::unexpected<std::string>;
using fields::optional_number;
using fields::wrong_member;
using optional_json::read_text;
using fields::required_number;
using fields::wrong_type;

std::expected<void, std::string> ensure_object(const Json& input, std::string_view record) {
  if (input.is_object()) return {};
  return std::unexpected(wrong_type(input, "struct " + std::string(record)));
}

}  // namespace

std::expected<vx::db::PlanInput, std::string> plan_input_from_json(const Json& input) {
  if (auto o = ensure_object(input, "PlanInput"); !o) return Refusal(o.error());
  vx::db::PlanInput out;
  // Each pair ties a JSON key to the address of the field it fills, so a new optional text needs
  // just one more pair.
  for (auto [key, field] : {std::pair{"title", &out.title}, std::pair{"doctorId", &out.doctor_id},
                            std::pair{"notes", &out.notes}}) {
    auto v = read_text(input, key, wrong_member(key, "a string"));
    if (!v) return Refusal(v.error());
    *field = std::move(*v);
  }
  return out;
}

std::expected<vx::db::ItemInput, std::string> item_input_from_json(const Json& input) {
  if (auto o = ensure_object(input, "ItemInput"); !o) return Refusal(o.error());
  vx::db::ItemInput out;
  auto procedure = read_text(input, "procedureId", wrong_member("procedureId", "a string"));
  if (!procedure) return Refusal(procedure.error());
  // The outer optional result has passed by now, so this tests the inner one: a missing
  // procedureId and a null one are both refused as missing.
  if (!*procedure) return Refusal("missing field `procedureId`");
  out.procedure_id = std::move(**procedure);
  for (auto [key, field] : {std::pair{"phaseId", &out.phase_id}, std::pair{"surfaces", &out.surfaces},
                            std::pair{"arch", &out.arch}, std::pair{"description", &out.description}}) {
    auto v = read_text(input, key, wrong_member(key, "a string"));
    if (!v) return Refusal(v.error());
    *field = std::move(*v);
  }
  // The template type sets the range, so 300 is refused instead of wrapping to 44. Whether the
  // number is a real tooth is not decided here.
  auto tooth = optional_number<std::uint8_t>(input, "tooth");
  if (!tooth) return Refusal(tooth.error());
  out.tooth = *tooth;
  auto qty = optional_number<std::uint32_t>(input, "qty");
  if (!qty) return Refusal(qty.error());
  out.qty = *qty;
  auto price = optional_number<std::int64_t>(input, "unitPricePt");
  if (!price) return Refusal(price.error());
  out.unit_price_pt = *price;
  return out;
}

// A missing text and a null one both leave the field empty, so the data layer cannot tell "not
// sent" from "cleared"; callers should send each text they want kept. Keys such as tooth or arch
// are not read, and sending them has no effect.
std::expected<vx::db::ItemUpdate, std::string> item_update_from_json(const Json& input) {
  if (auto o = ensure_object(input, "ItemUpdate"); !o) return Refusal(o.error());
  vx::db::ItemUpdate out;
  for (auto [key, field] : {std::pair{"phaseId", &out.phase_id}, std::pair{"surfaces", &out.surfaces},
                            std::pair{"description", &out.description}}) {
    auto v = read_text(input, key, wrong_member(key, "a string"));
    if (!v) return Refusal(v.error());
    *field = std::move(*v);
  }
  // Unlike when adding an item, the quantity and price have no "left out" state here, so the
  // fields receive plain numbers.
  auto qty = required_number<std::uint32_t>(input, "qty");
  if (!qty) return Refusal(qty.error());
  out.qty = *qty;
  auto price = required_number<std::int64_t>(input, "unitPricePt");
  if (!price) return Refusal(price.error());
  out.unit_price_pt = *price;
  return out;
}

// The date is taken as any text; its format is not examined at this point.
std::expected<vx::db::DeclineInput, std::string> decline_input_from_json(const Json& input) {
  if (auto o = ensure_object(input, "DeclineInput"); !o) return Refusal(o.error());
  vx::db::DeclineInput out;
  for (auto [key, field] : {std::pair{"date", &out.date}, std::pair{"reason", &out.reason}}) {
    auto v = read_text(input, key, wrong_member(key, "a string"));
    if (!v) return Refusal(v.error());
    *field = std::move(*v);
  }
  return out;
}

}  // namespace vx::app
