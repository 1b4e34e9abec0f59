#pragma once
// Egyptian national identity numbers: checks a 14-digit number as typed (Latin
// or Arabic digits, spaces and hyphens allowed) and reads what the number
// itself says about its holder. Pure functions: safe to call from any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vx/core/civil_date.hpp"

namespace vx::core {

enum class Gender { Male, Female };

// Why a number was refused, in the order the checks run. Callers report all
// of them alike ("invalid_national_id").
enum class NationalIdError { Format, Century, BirthDate, FutureBirthDate, Governorate };

struct NationalIdInfo {
  std::string digits;      // the 14 ASCII digits, nothing else; this is what is stored
  std::string birth_date;  // "YYYY-MM-DD"
  Gender gender = Gender::Female;
  std::uint8_t governorate = 0;  // the two-digit governorate code, 1 to 88

  bool operator==(const NationalIdInfo&) const = default;
};

// The normalised number and what it says; fails when the text is not a
// well-formed number or its date of birth lies after `today`.
std::expected<NationalIdInfo, NationalIdError> parse_national_id(std::string_view text, const CivilDate& today);

}  // namespace vx::core
