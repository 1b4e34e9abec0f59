#pragma once
// Phone numbers in one canonical E.164 form, so that the same number typed
// with or without trunk prefix, country code, separators or Arabic digits is
// stored, matched and searched alike. Egyptian numbering is understood;
// other countries' numbers are accepted only in international form.
// Pure functions: safe to call from any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vx::core {

enum class PhoneKind { Mobile, Landline, International };

enum class PhoneError {
  Empty,    // nothing but white space and separators was typed
  Invalid,  // something was typed, but it is not an acceptable number
};

struct PhoneNumber {
  std::string e164;      // "+" and digits; Egyptian numbers "+20" and the national significant number
  std::string national;  // display form: "0" and the national significant number, else e164
  PhoneKind kind = PhoneKind::Mobile;

  bool operator==(const PhoneNumber&) const = default;
};

// The canonical form of a typed (UTF-8) phone number; Empty when nothing
// was typed, Invalid when it is not a number we accept.
std::expected<PhoneNumber, PhoneError> normalize_phone(std::string_view text);

// The digits of a typed phone text, trimmed: Arabic-Indic digits made ASCII,
// the separators " ()-./" and the no-break space skipped, a "+" kept only as
// the first character; none when any other character is present.
std::optional<std::string> phone_digits(std::string_view text);

}  // namespace vx::core
