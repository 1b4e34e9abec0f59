/*
 * Builds the reply form of an optional discount, with ordered_json keeping the kind ahead of the
 * value in the output.
 */
#include "commands/shared/discount_json.hpp"

#include <string>

namespace vx::app {

nlohmann::ordered_json discount_to_json(const std::optional<vx::core::Discount>& discount) {
  if (!discount) return nullptr;
  return nlohmann::ordered_json{{"kind", std::string(vx::core::discount_kind_text(discount->kind))},
                                {"value", discount->value}};
}

}  // namespace vx::app
