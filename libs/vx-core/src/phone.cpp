/*
 * Turns a phone number as typed into E.164 and national forms and tells mobile, landline and
 * international numbers apart. Text is first reduced to ASCII digits with an optional leading
 * plus, then its prefix decides whether the Egyptian or the international rules apply.
 * International numbers with country code 20 are sent back to the Egyptian rules, so one number
 * gets the same result however its prefix was typed.
 */
#include "vx/core/phone.hpp"

#include "vx/core/digits.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::core {
namespace {

// Egyptian national significant numbers: mobiles have 10 digits, landlines
// 8 (Cairo, Alexandria) or 9; international numbers follow E.164's limit of
// 15 digits, and we refuse very short ones that no country uses.
constexpr std::size_t kMobileLength = 10;
constexpr std::size_t kLandlineMinLength = 8;
constexpr std::size_t kLandlineMaxLength = 9;
constexpr std::size_t kInternationalMinDigits = 8;
constexpr std::size_t kInternationalMaxDigits = 15;

constexpr UChar32 kInvalidScalar = -1;

// Decodes UTF-8; each ill-formed sequence becomes kInvalidScalar.
std::vector<UChar32> decode(std::string_view text) {
  std::vector<UChar32> out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // Ill-formed input keeps a place in the list instead of vanishing, so phone_digits can refuse
    // the text.
    out.push_back(c < 0 ? kInvalidScalar : c);
  }
  return out;
}

bool is_white_space(UChar32 c) { return c != kInvalidScalar && u_isUWhiteSpace(c); }

// These are dropped wherever they stand between digits. Other white space, such as a tab, is only
// trimmed at the ends and refused inside.
bool is_separator(UChar32 c) {
  switch (c) {
    case U' ': case U'(': case U')': case U'-': case U'.': case U'/': case 0x00A0:
      return true;
    default:
      return false;
  }
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// `nsn` is the number without country code or leading zero. The mobile and landline lengths don't
// overlap, so a number can't match both.
std::expected<PhoneNumber, PhoneError> egyptian(std::string_view nsn) {
  const bool mobile = nsn.size() == kMobileLength &&
                      (starts_with(nsn, "10") || starts_with(nsn, "11") || starts_with(nsn, "12") ||
                       starts_with(nsn, "15"));
  // The length tests come first, so front() is not reached for an empty `nsn`, as when only "0"
  // was typed.
  const bool landline = nsn.size() >= kLandlineMinLength && nsn.size() <= kLandlineMaxLength &&
                        nsn.front() >= '2' && nsn.front() <= '9';
  if (!mobile && !landline) return std::unexpected(PhoneError::Invalid);
  PhoneNumber number;
  // 1012345678 becomes +201012345678 and, nationally, 01012345678.
  number.e164 = "+20";
  number.e164 += nsn;
  number.national = "0";
  number.national += nsn;
  number.kind = mobile ? PhoneKind::Mobile : PhoneKind::Landline;
  return number;
}

std::expected<PhoneNumber, PhoneError> international(std::string_view digits) {
  // A zero kept after the country code, as in +20 010 1234 5678, leaves 11 digits and is refused
  // by egyptian().
  if (starts_with(digits, "20")) return egyptian(digits.substr(2));
  if (digits.size() < kInternationalMinDigits || digits.size() > kInternationalMaxDigits || digits.front() == '0') {
    return std::unexpected(PhoneError::Invalid);
  }
  PhoneNumber number;
  number.e164 = "+";
  number.e164 += digits;
  // There is no national form for these, so the field repeats the E.164 text.
  number.national = number.e164;
  number.kind = PhoneKind::International;
  return number;
}

}  // namespace

// Gives nullopt for a character that has no place in a phone number, but an empty string for blank
// text, which lets normalize_phone tell Invalid from Empty.
std::optional<std::string> phone_digits(std::string_view text) {
  const std::vector<UChar32> scalars = decode(text);
  std::size_t begin = 0;
  std::size_t end = scalars.size();
  while (begin < end && is_white_space(scalars[begin])) ++begin;
  while (end > begin && is_white_space(scalars[end - 1])) --end;

  std::string folded;
  folded.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const UChar32 c = scalars[i];
    if (const int d = digit_value(static_cast<char32_t>(c)); d >= 0) {
      folded.push_back(static_cast<char>('0' + d));
    } else if (is_separator(c)) {
      continue;
    } else if (c == U'+' && i == begin) {
      // A plus counts only as the first character after trimming, so "(+20" is refused.
      folded.push_back('+');
    } else {
      return std::nullopt;
    }
  }
  return folded;
}

std::expected<PhoneNumber, PhoneError> normalize_phone(std::string_view text) {
  const std::optional<std::string> digits_typed = phone_digits(text);
  if (!digits_typed) return std::unexpected(PhoneError::Invalid);
  const std::string& folded = *digits_typed;
  if (folded.empty() || folded == "+") return std::unexpected(PhoneError::Empty);
  const std::string_view digits = folded;
  if (digits.front() == '+') return international(digits.substr(1));
  // "00" must be tested before the single "0" below, which would match it too.
  if (starts_with(digits, "00")) return international(digits.substr(2));
  if (digits.front() == '0') return egyptian(digits.substr(1));
  // A mobile number typed without its leading zero, such as 1012345678.
  if (digits.size() == 10 && digits.front() == '1') return egyptian(digits);
  // A mobile number with the country code but no plus: 201012345678 leaves 1012345678.
  if (digits.size() == 12 && starts_with(digits, "201")) return egyptian(digits.substr(2));
  return std::unexpected(PhoneError::Invalid);
}

}  // namespace vx::core
