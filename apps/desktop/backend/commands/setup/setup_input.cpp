/*
 * Turns the JSON argument of first-run setup into a SetupInput, or into nothing when any part does
 * not fit. Text is parsed first and then follows the same path as ready JSON. Object and array
 * forms both walk kKeys, whose index selects the reader in read_member. The readers fill their
 * target by reference and report only success or failure, and the first failure discards the
 * partly filled input.
 */
#include "commands/setup/setup_input.hpp"

#include <array>
#include <limits>

#include "commands/shared/user_input.hpp"
#include "commands/shared/value_read.hpp"
#include "app/optional_json.hpp"
#include "vx/core/strict_json.hpp"

namespace vx::app {

namespace {

using Json = nlohmann::json;

// An optional text; the caller words the refusal.
bool read_optional_text(const Json& v, std::optional<std::string>& out) {
  auto text = optional_json::read_text(&v, [](const Json&) { return std::string(); });
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// The parser keeps fractions and exponents as floats, so an integer here was
// written without them; a value built in code may hold a non-negative signed one.
bool read_u8(const Json& v, std::uint8_t& out) {
  // Booleans, texts and floats stop here.
  if (!v.is_number_integer()) return false;
  // The unsigned case is compared as unsigned, so a huge value cannot turn negative and slip under
  // the limit. 255 passes; 256 and -1 fail.
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > std::numeric_limits<std::uint8_t>::max()
                             : v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > std::numeric_limits<std::uint8_t>::max())
    return false;
  out = static_cast<std::uint8_t>(v.get<std::int64_t>());
  return true;
}

bool read_i64(const Json& v, std::int64_t& out) {
  // Tested first because is_number_integer is also true for unsigned values. 9223372036854775807
  // fits; one more is refused instead of wrapping to a negative number.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return true;
  }
  if (!v.is_number_integer()) return false;
  out = v.get<std::int64_t>();
  return true;
}

bool read_tooth_numbering(const Json& v, vx::core::ToothNumbering& out) {
  if (!v.is_string()) return false;
  auto numbering = vx::core::tooth_numbering_from_text(v.get_ref<const std::string&>());
  if (!numbering) return false;
  out = *numbering;
  return true;
}

// Appends to `out`, so it must start empty. Day numbers above 6 and repeated days pass here, since
// only the 8-bit range is checked.
bool read_days(const Json& v, std::vector<std::uint8_t>& out) {
  if (!v.is_array()) return false;
  for (const Json& day : v) {
    std::uint8_t d = 0;
    if (!read_u8(day, d)) return false;
    out.push_back(d);
  }
  return true;
}

bool read_owner(const Json& v, vx::db::NewUser& out) {
  auto owner = new_user_from_json(v);
  if (!owner) return false;
  out = std::move(*owner);
  return true;
}

// The ten members in their declared order; the first two may be missing.
constexpr std::array<const char*, 10> kKeys = {"orgNameAr",  "orgNameEn",      "deviceName",  "language",
                                                "timezone",   "toothNumbering", "weekStart",   "weekendDays",
                                                "fileNumberStart", "owner"};
// Counts from the front of kKeys, so optional keys must stay first in that array.
constexpr std::size_t kOptionalKeys = 2;

// The case numbers are positions in kKeys; reordering or adding a key means changing both
// together.
bool read_member(std::size_t index, const Json& v, SetupInput& in) {
  switch (index) {
    case 0: return read_optional_text(v, in.org_name_ar);
    case 1: return read_optional_text(v, in.org_name_en);
    case 2: return value_read::text(v, in.device_name);
    case 3: return read_language(v, in.language);
    case 4: return value_read::text(v, in.timezone);
    case 5: return read_tooth_numbering(v, in.tooth_numbering);
    case 6: return read_u8(v, in.week_start);
    case 7: return read_days(v, in.weekend_days);
    case 8: return read_i64(v, in.file_number_start);
    case 9: return read_owner(v, in.owner);
  }
  return false;
}

}  // namespace

std::optional<SetupInput> setup_input_from_json(const nlohmann::json& j) {
  SetupInput in;
  if (j.is_array()) {
    // An array has no names to tell what is missing, so even the two optional values need their
    // place.
    if (j.size() != kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      if (!read_member(i, j[i], in)) return std::nullopt;
    }
    return in;
  }
  if (!j.is_object()) return std::nullopt;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto it = j.find(kKeys[i]);
    if (it == j.end()) {
      // A missing name stays nullopt.
      if (i < kOptionalKeys) continue;
      return std::nullopt;
    }
    if (!read_member(i, *it, in)) return std::nullopt;
  }
  return in;
}

std::optional<SetupInput> setup_input_from_text(std::string_view text) {
  // Repeats have to be caught while parsing, because a parsed object keeps one value per key.
  auto j = vx::core::parse_json_refusing_repeats(text);
  if (!j) return std::nullopt;
  return setup_input_from_json(*j);
}

}  // namespace vx::app
