/*
 * Reads a 14-digit national ID number into a birth date, gender and governorate. The text is first
 * folded to plain ASCII digits, and the fields are then read at fixed positions and checked from
 * left to right, so the first bad field decides which error is returned. The folded digits are
 * handed back with the result.
 */
#include "vx/core/national_id.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace vx::core {
namespace {

constexpr std::size_t kDigitCount = 14;

// Governorate codes issued by the civil registry; 88 is for those born abroad.
constexpr std::array<int, 28> kGovernorates = {1,  2,  3,  4,  11, 12, 13, 14, 15, 16, 17, 18, 19, 21,
                                               22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 88};

// Folds Latin, Arabic-Indic and Extended Arabic-Indic digits to ASCII and drops
// spaces and hyphens; false on any other character or on ill-formed UTF-8.
bool fold_digits(std::string_view text, std::string& out) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= '0' && c <= '9') {
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x0660 && c <= 0x0669) {
      out.push_back(static_cast<char>('0' + (c - 0x0660)));
    } else if (c >= 0x06F0 && c <= 0x06F9) {
      out.push_back(static_cast<char>('0' + (c - 0x06F0)));
    } else if (c == ' ' || c == '-') {
      continue;
    } else {
      return false;
    }
    // More than 14 digits can never pass; stop early on long input.
    if (out.size() > kDigitCount) return false;
  }
  return true;
}

// Needs ASCII digits at `at` and at + 1. The length check in parse_national_id ensures this before
// the first call.
int two_digits(std::string_view digits, std::size_t at) { return (digits[at] - '0') * 10 + (digits[at + 1] - '0'); }

}  // namespace

// For 29001150123456 the fields are 2 (1900s), 90, 01, 15, governorate 01 and, in the thirteenth
// digit, 5: a male born on 1990-01-15.
std::expected<NationalIdInfo, NationalIdError> parse_national_id(std::string_view text, const CivilDate& today) {
  std::string digits;
  digits.reserve(kDigitCount);
  // Folding already fails on more than 14 digits, so the size test is there for numbers that are
  // too short.
  if (!fold_digits(text, digits) || digits.size() != kDigitCount) return std::unexpected(NationalIdError::Format);

  int century = 0;
  switch (digits[0]) {
    case '2': century = 1900; break;
    case '3': century = 2000; break;
    default: return std::unexpected(NationalIdError::Century);
  }

  const int year = century + two_digits(digits, 1);
  const int month = two_digits(digits, 3);
  const int day = two_digits(digits, 5);
  // The month must be tested before days_in_month is called with it. The year is already the full
  // one, so 29 February passes only in leap years.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, static_cast<std::uint8_t>(month))) {
    return std::unexpected(NationalIdError::BirthDate);
  }
  const CivilDate birth{year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
  // A birth date equal to `today` is accepted.
  if (birth > today) {
    return std::unexpected(NationalIdError::FutureBirthDate);
  }

  const int governorate = two_digits(digits, 7);
  if (std::find(kGovernorates.begin(), kGovernorates.end(), governorate) == kGovernorates.end()) {
    return std::unexpected(NationalIdError::Governorate);
  }

  NationalIdInfo info;
  info.birth_date = date_to_text(birth);
  info.gender = (digits[12] - '0') % 2 == 1 ? Gender::Male : Gender::Female;
  info.governorate = static_cast<std::uint8_t>(governorate);
  // The move comes last because the gender is read from `digits` above.
  info.digits = std::move(digits);
  return info;
}

}  // namespace vx::core
