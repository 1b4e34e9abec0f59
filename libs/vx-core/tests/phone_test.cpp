/*
 * Checks the two steps from typed text to a phone number. phone_digits trims the ends, folds
 * Arabic digits, drops separators and keeps one leading plus, or gives nullopt for a character it
 * does not take. normalize_phone yields the international form, the national form and the kind, or
 * says whether the text was empty or invalid. Numbers without a country code are read as belonging
 * to country code 20.
 */
#include "vx/core/phone.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vx::core {
namespace {

// For country code 20, national is the number with its trunk 0, as in 0223456789; for an
// International number it repeats e164, plus sign included.
struct Accepted {
  std::string text;
  std::string e164;
  std::string national;
  PhoneKind kind;
};

// The mobile number 010 0123 4567 written in Arabic-Indic and Extended Arabic-Indic digits.
const std::string kArabicMobile = "٠١٠٠١٢٣٤٥٦٧";
const std::string kExtendedMobile = "۰۱۰۰۱۲۳۴۵۶۷";

TEST(NormalizePhone, AcceptsEveryWayOfTypingOneMobile) {
  // The trunk 0, the 20, the plus and the 00 prefix are all optional for a mobile: 1001234567
  // alone already gives +201001234567. A tab or an ideographic space is accepted here because it
  // stands at the ends, where it is trimmed; the no-break space also counts as a separator inside.
  const std::vector<std::string> texts = {
      "01001234567",      "010 0123 4567",    "(010) 0123-4567", "010.0123.4567",    "1001234567",
      "201001234567",     "+201001234567",    "+20 100 123 4567", "00201001234567",  kArabicMobile,
      kExtendedMobile,    "+٢٠ ١٠٠ ١٢٣ ٤٥٦٧", "010/0123/4567",   "010\u00A00123\u00A04567",
      "\t01001234567\t",  "\u3000+201001234567\u2028",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto number = normalize_phone(text);
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(number->e164, "+201001234567");
    EXPECT_EQ(number->national, "01001234567");
    EXPECT_EQ(number->kind, PhoneKind::Mobile);
  }
}

TEST(NormalizePhone, RecognisesKinds) {
  // Once the trunk 0 or the country code is gone, length and prefix decide the kind. 011 2345 6789
  // leaves ten digits starting with 11, a mobile; 03 4567 890 leaves the eight digits 34567890, a
  // landline. Other country codes are held to a length of 8 to 15 digits.
  const std::vector<Accepted> cases = {
      {"02 2345 6789", "+20223456789", "0223456789", PhoneKind::Landline},
      {"0020 2 2345 6789", "+20223456789", "0223456789", PhoneKind::Landline},
      {"03 4567 890", "+2034567890", "034567890", PhoneKind::Landline},       // 8-digit landline
      {"011 2345 6789", "+201123456789", "01123456789", PhoneKind::Mobile},
      {"012 2345 6789", "+201223456789", "01223456789", PhoneKind::Mobile},
      {"015 2345 6789", "+201523456789", "01523456789", PhoneKind::Mobile},
      {"+44 20 7946 0958", "+442079460958", "+442079460958", PhoneKind::International},
      {"0044 20 7946 0958", "+442079460958", "+442079460958", PhoneKind::International},
      {"+1 234 5678", "+12345678", "+12345678", PhoneKind::International},                    // 8 digits
      {"+1 2345 6789", "+123456789", "+123456789", PhoneKind::International},                 // 9 digits
      {"+123456789012345", "+123456789012345", "+123456789012345", PhoneKind::International},  // 15 digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto number = normalize_phone(c.text);
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(*number, (PhoneNumber{c.e164, c.national, c.kind}));
  }
}

TEST(NormalizePhone, RefusesWithTheRightError) {
  // Empty means that no digit was typed, so a lone plus or bare separators count as empty while
  // "0" is Invalid. A landline needs its trunk 0 or country code: 2 2345 6789 is refused, although
  // a mobile may be typed bare. A plus is taken only as the first character after trimming, so one
  // behind an opening bracket fails.
  const std::vector<std::pair<std::string, PhoneError>> cases = {
      {"", PhoneError::Empty},
      {" \t \u00A0", PhoneError::Empty},
      {"+", PhoneError::Empty},
      {"()", PhoneError::Empty},
      {" - . / ", PhoneError::Empty},
      {"0", PhoneError::Invalid},
      {"00", PhoneError::Invalid},
      {"02 234 567", PhoneError::Invalid},           // 7 digits after the trunk prefix
      {"2 2345 6789", PhoneError::Invalid},          // bare landline
      {"+20 01001234567", PhoneError::Invalid},      // trunk 0 after the country code
      {"+20", PhoneError::Invalid},
      {"013 2345 6789", PhoneError::Invalid},        // 10 digits, no mobile prefix
      {"01 2345 6789", PhoneError::Invalid},         // landline starting with 1
      {"+44 123", PhoneError::Invalid},
      {"+1 234 567", PhoneError::Invalid},           // 7 digits after "+"
      {"001234567", PhoneError::Invalid},            // 7 digits after "00"
      {"+0123456789", PhoneError::Invalid},
      {"+1234567890123456", PhoneError::Invalid},    // 16 digits
      {"010 0123 4567 ext 5", PhoneError::Invalid},
      {"010+01234567", PhoneError::Invalid},
      {"(+20) 100 123 4567", PhoneError::Invalid},   // "+" after a dropped separator
      {"++201001234567", PhoneError::Invalid},
      {"010\t0123\t4567", PhoneError::Invalid},
      {"010,0123,4567", PhoneError::Invalid},
      {"+ a", PhoneError::Invalid},                  // a bad character is reported before emptiness
      {"0100123456\xFF", PhoneError::Invalid},       // ill-formed UTF-8
      {"\xC0\xAF", PhoneError::Invalid},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto number = normalize_phone(text);
    ASSERT_FALSE(number.has_value());
    EXPECT_EQ(number.error(), error);
  }
}

// Only characters are judged here, not length or prefix, so "+1" and "0100123" pass although
// neither is a whole number.
TEST(PhoneDigits, FoldsDigitsSkipsSeparatorsAndRefusesAnythingElse) {
  struct Case {
    std::string text;
    // nullopt marks a character that is not allowed. Text with nothing but separators gives an
    // empty string instead, so a caller can tell the two apart.
    std::optional<std::string> digits;
  };
  const std::vector<Case> cases = {
      {"0100 123", "0100123"},
      {"\u0660\u0661\u0669", "019"},   // Arabic-Indic
      {"\u06F0\u06F1\u06F9", "019"},   // Extended Arabic-Indic
      {"(01) 2-3.4/5\u00A06", "0123456"},
      {"  +20 100  ", "+20100"},
      {"\u3000+1\t", "+1"},             // trimmed before the first character is judged
      {"1+2", std::nullopt},
      {"++1", std::nullopt},
      {"012a", std::nullopt},
      {"01\t2", std::nullopt},           // a tab inside is no separator
      {"01_2", std::nullopt},
      {"", ""},
      {" - ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(phone_digits(c.text), c.digits);
  }
}

}  // namespace
}  // namespace vx::core
