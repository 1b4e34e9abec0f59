#pragma once
// Optional record members written into a reply: a present value as itself,
// an absent one as null.

#include <optional>

#include <nlohmann/json.hpp>

namespace vx::app::optional_json {

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace vx::app::optional_json
