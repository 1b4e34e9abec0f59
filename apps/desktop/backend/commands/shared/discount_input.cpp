/*
 * Decodes an optional discount from null, a two-element array or an object, and words the first
 * problem found. read_discount locates the two members and passes each to its own reader;
 * discount_from_json reduces the result to yes or no. Only types and the 64-bit range are checked
 * for the value, so a negative number or 250 with `percent` passes.
 */
#include "commands/shared/discount_input.hpp"

#include <cstdint>
#include <limits>

namespace vx::app {

namespace {

std::string found(const nlohmann::json& j) { return std::string(j.type_name()) + " " + j.dump(); }

std::expected<vx::core::DiscountKind, std::string> discount_kind_member(const nlohmann::json& j) {
  if (!j.is_string()) return std::unexpected("invalid type: " + found(j) + " at `kind`, expected `percent` or `amount`");
  auto kind = vx::core::discount_kind_from_text(j.get_ref<const std::string&>());
  if (!kind)
    return std::unexpected("unknown variant `" + j.get<std::string>() + "` at `kind`, expected `percent` or `amount`");
  return *kind;
}

// An integer in the signed 64-bit range: the parser keeps 7.0 and 7e0 as
// floats, so fractions and exponents are refused as another type.
std::expected<std::int64_t, std::string> discount_value_member(const nlohmann::json& j) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(v);
  } else if (j.is_number_integer()) {
    return j.get<std::int64_t>();
  }
  // An integer gets this far only when it is unsigned and above the signed maximum, so it is
  // reported as out of range; 7.5 or "7" gets the type message below.
  if (j.is_number_integer()) return std::unexpected("invalid value: " + j.dump() + " at `value`, expected i64");
  return std::unexpected("invalid type: " + found(j) + " at `value`, expected i64");
}

}  // namespace

std::expected<std::optional<vx::core::Discount>, std::string> read_discount(const nlohmann::json& j) {
  // Null is a success that holds no discount, distinct from an error.
  if (j.is_null()) return std::optional<vx::core::Discount>();
  const nlohmann::json* kind = nullptr;
  const nlohmann::json* value = nullptr;
  if (j.is_array()) {
    if (j.size() != 2)
      return std::unexpected("invalid length " + std::to_string(j.size()) + ", expected struct DiscountDto with 2 elements");
    kind = &j[0];
    value = &j[1];
  } else if (j.is_object()) {
    auto k = j.find("kind");
    auto v = j.find("value");
    // With both members missing, `kind` is the one reported; extra keys are ignored.
    if (k == j.end()) return std::unexpected(std::string("missing field `kind`"));
    if (v == j.end()) return std::unexpected(std::string("missing field `value`"));
    kind = &*k;
    value = &*v;
  } else {
    return std::unexpected("invalid type: " + found(j) + ", expected struct DiscountDto");
  }
  auto k = discount_kind_member(*kind);
  if (!k) return std::unexpected(k.error());
  auto v = discount_value_member(*value);
  if (!v) return std::unexpected(v.error());
  return vx::core::Discount{*k, *v};
}

bool discount_from_json(const nlohmann::json& j, std::optional<vx::core::Discount>& out) {
  // Cleared first, so a failed read leaves no earlier discount behind. Null also leaves `out`
  // empty but returns true.
  out.reset();
  auto read = read_discount(j);
  if (!read) return false;
  out = *read;
  return true;
}

}  // namespace vx::app
