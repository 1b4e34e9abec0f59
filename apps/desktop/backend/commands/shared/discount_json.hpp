#pragma once
// A discount as reply JSON, as the category and invoice replies show it.

#include <optional>

#include <nlohmann/json.hpp>

#include "vx/core/billing.hpp"

namespace vx::app {

// {"kind": "percent"|"amount", "value": integer}, or null for none.
nlohmann::ordered_json discount_to_json(const std::optional<vx::core::Discount>& discount);

}  // namespace vx::app
