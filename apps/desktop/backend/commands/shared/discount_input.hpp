#pragma once
// A discount decoded from a command's arguments, for the category form and
// the invoice drafts and lines.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vx/core/billing.hpp"

namespace vx::app {

// The discount of its JSON form: null gives none; otherwise an object with
// `kind` ("percent" or "amount") and an integer `value` (other keys ignored),
// or the array [kind, value]. Why it does not decode otherwise: a missing
// member, another kind, a fraction, exponent, text or value beyond 64 bits.
// A repeated member cannot be seen here: callers check the text as sent.
std::expected<std::optional<vx::core::Discount>, std::string> read_discount(const nlohmann::json& j);

// As read_discount, false when the value does not decode (`out` then none).
bool discount_from_json(const nlohmann::json& j, std::optional<vx::core::Discount>& out);

}  // namespace vx::app
