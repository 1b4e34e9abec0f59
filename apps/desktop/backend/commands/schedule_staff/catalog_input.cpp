/*
 * Decodes the JSON of a procedure or a procedure category into the store's input record, or
 * returns one reason string. Both decoders fill a local record field by field and leave at the
 * first refusal, so a half-filled record does not get out and the order of the checks decides
 * which of several mistakes is reported. The procedure decoder proves its required keys present
 * before it looks at their types, and its later lookups rely on that. Nothing here touches the
 * database.
 */
#include "commands/schedule_staff/catalog_input.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

#include "app/optional_json.hpp"
#include "app/value_text.hpp"
#include "vx/core/dental.hpp"

namespace vx::app {

namespace {

using nlohmann::json;

// The value as the procedure form's reasons show it: a whole text, unlike the
// bridge's cut one.
std::string found_text(const json& v) {
  // Scalars show their value after the type, so 7.5 reads `number 7.5` and true reads `boolean
  // true`; null, arrays and objects show the type name alone, which keeps a large nested value out
  // of the reason.
  if (v.is_string() || v.is_number() || v.is_boolean()) return std::string(v.type_name()) + " " + v.dump();
  return v.type_name();
}

// For key `active` holding 1 and the expectation "a boolean" this gives "`active`: invalid type:
// number 1, expected a boolean".
std::string wrong(std::string_view key, const json& v, std::string_view expected) {
  return "`" + std::string(key) + "`: invalid type: " + found_text(v) + ", expected " + std::string(expected);
}

// The parser keeps 7.0 and 7e0 as floats and -1 as signed: an unsigned JSON
// number was written as a plain non-negative integer.
bool unsigned_within(const json& v, std::uint64_t max) { return v.is_number_unsigned() && v.get<std::uint64_t>() <= max; }

// The unsigned case has to be tested first, because is_number_integer() is true for unsigned
// numbers too and would let through values above the signed range. 9223372036854775807 passes,
// 9223372036854775808 does not, and a float such as 5.0 fails both tests.
bool signed_64(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  return v.is_number_integer();
}

}  // namespace

std::expected<vx::db::ProcedureInput, std::string> procedure_input_from_json(const json& j) {
  if (!j.is_object()) return std::unexpected("invalid type: " + found_text(j) + ", expected struct ProcedureInput");
  // Presence only: a null under one of these keys passes here and is refused by its own type check
  // further down. The at() calls below depend on this loop, since at() throws on an absent key.
  for (const char* key : {"defaultPricePt", "scope", "active"}) {
    if (!j.contains(key)) return std::unexpected("missing field `" + std::string(key) + "`");
  }
  vx::db::ProcedureInput in;
  // Builds the refusal for one key. The returned function keeps the bare pointer, which is enough
  // because the keys passed in are string literals.
  const auto text_or_null = [](const char* key) {
    return [key](const json& v) { return wrong(key, v, "a string or null"); };
  };
  if (auto texts = optional_json::read_texts(j, {{"code", &in.code}, {"nameAr", &in.name_ar}, {"nameEn", &in.name_en}},
                                             text_or_null);
      !texts)
    return std::unexpected(texts.error());
  // An absent or null duration leaves the record's field as it was constructed. Otherwise the
  // range is checked before the conversion, so 4294967295 is the largest value taken and get()
  // cannot truncate.
  if (const json* duration = optional_json::member(j, "defaultDurationMin"); duration && !duration->is_null()) {
    if (!unsigned_within(*duration, std::numeric_limits<std::uint32_t>::max()))
      return std::unexpected(wrong("defaultDurationMin", *duration, "an unsigned 32-bit integer or null"));
    in.default_duration_min = duration->get<std::uint32_t>();
  }
  const json& price = j.at("defaultPricePt");
  if (!signed_64(price)) return std::unexpected(wrong("defaultPricePt", price, "a 64-bit integer"));
  // The number is read in the signedness it was parsed with. signed_64 has already bounded the
  // unsigned case, so the cast keeps the value.
  in.default_price_pt = price.is_number_unsigned() ? static_cast<std::int64_t>(price.get<std::uint64_t>())
                                                   : price.get<std::int64_t>();
  auto category = optional_json::read_text(j, "categoryId", text_or_null("categoryId"));
  if (!category) return std::unexpected(category.error());
  in.category_id = std::move(*category);
  const auto& scope = j.at("scope");
  constexpr std::string_view kScopes = "one of `tooth`, `surface`, `arch`, `mouth`";
  if (!scope.is_string()) return std::unexpected(wrong("scope", scope, kScopes));
  const auto scope_text = scope.get<std::string>();
  // The result of parse_procedure_scope is stored without a failure test, so a word outside the
  // list must be stopped here. A new scope word has to be added both to this condition and to
  // kScopes.
  if (scope_text != "tooth" && scope_text != "surface" && scope_text != "arch" && scope_text != "mouth")
    return std::unexpected("`scope`: unknown variant `" + scope_text + "`, expected " + std::string(kScopes));
  in.scope = vx::db::parse_procedure_scope(scope_text);
  if (auto it = j.find("chartEffect"); it != j.end() && !it->is_null()) {
    // The word alone, or the word as the single key of an object whose value is null.
    const bool keyed = it->is_object() && it->size() == 1 && it->begin().value().is_null();
    // With a condition word w, both "w" and {"w": null} go on to the lookup, while {"w": 1}, {}
    // and a number are refused as a wrong type. Past this line the value is either keyed or a
    // string, which the next line relies on.
    if (!it->is_string() && !keyed) return std::unexpected(wrong("chartEffect", *it, "a tooth condition or null"));
    const std::string word = keyed ? it->begin().key() : it->get<std::string>();
    in.chart_effect = vx::db::parse_tooth_condition(word);
    if (!in.chart_effect)
      return std::unexpected("`chartEffect`: unknown variant `" + word + "`, expected a tooth condition");
  }
  const json& active = j.at("active");
  if (!active.is_boolean()) return std::unexpected(wrong("active", active, "a boolean"));
  in.active = active.get<bool>();
  // An absent key keeps the record's own default, but an explicit null is refused, unlike
  // `chartEffect`, where null counts as absent.
  if (auto it = j.find("vatExempt"); it != j.end()) {
    if (!it->is_boolean()) return std::unexpected(wrong("vatExempt", *it, "a boolean"));
    in.vat_exempt = it->get<bool>();
  }
  return in;
}

std::expected<vx::db::ProcedureCategoryInput, std::string> procedure_category_input_from_json(const json& v) {
  if (!v.is_object()) return std::unexpected("invalid type: " + json_type_text(v) + ", expected struct ProcedureCategoryInput");
  vx::db::ProcedureCategoryInput in;
  auto texts = optional_json::read_texts(v, {{"nameAr", &in.name_ar}, {"nameEn", &in.name_en}}, [](const char* key) {
    return optional_json::wrong_type_of(key, "a string");
  });
  if (!texts) return std::unexpected(std::move(texts.error()));
  // The names are judged before this key, so an object with a wrong `nameAr` and no `active` is
  // refused for the name.
  auto active = v.find("active");
  if (active == v.end()) return std::unexpected(std::string("missing field `active`"));
  if (!active->is_boolean()) return std::unexpected("`active`: invalid type: " + json_type_text(*active) + ", expected a boolean");
  in.active = active->get<bool>();
  return in;
}

}  // namespace vx::app
