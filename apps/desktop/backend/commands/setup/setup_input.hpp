#pragma once
// SetupInput: everything the first-run wizard collected, as the command
// `setup_create_org` receives it under its argument `input`, and its decoding.
// Decoding only checks shapes and types; the clinic's rules are checked by the
// command afterwards. Plain value type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vx/core/dental.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/db/store/settings.hpp"

namespace vx::app {

struct SetupInput {
  std::optional<std::string> org_name_ar;
  std::optional<std::string> org_name_en;
  std::string device_name;
  vx::db::Lang language = vx::db::Lang::Ar;
  std::string timezone;
  vx::core::ToothNumbering tooth_numbering = vx::core::ToothNumbering::Fdi;
  std::uint8_t week_start = 0;
  std::vector<std::uint8_t> weekend_days;
  std::int64_t file_number_start = 0;
  vx::db::NewUser owner;
};

// The input of an object (by key; unknown keys ignored) or of an array of the
// ten values in declared order; none when a required value is missing or of
// the wrong type (a fraction, a text where a number belongs, a number out of
// its type's range, an unknown enumeration text).
std::optional<SetupInput> setup_input_from_json(const nlohmann::json& j);

// As above from JSON text, which additionally refuses a key repeated in any
// object.
std::optional<SetupInput> setup_input_from_text(std::string_view text);

}  // namespace vx::app
